#include "core/media/VideoCompressor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/media/AudioTrackWriter.h"
#include "core/media/AviRemuxer.h"
#include "core/media/HeldFrames.h"
#include "core/media/MediaAsset.h"
#include "core/media/ScratchSpace.h"
#include "core/media/VideoFrameTiming.h"
#include "core/media/VideoTrackWriter.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/VideoDecoder.h"

namespace tessary::VideoCompressor {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCategory = "VideoExport";
constexpr int kAudioRate = 44100;
constexpr int kAudioChannels = 2;
constexpr std::int64_t kAudioBitRate = 128000;

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The encoder's time base: the source stream's own when it is a plain
// 1/N, so that times pass through exactly; else 1/90000.
MediaRational encoderTimeBase(const MediaRational& source) {
    if (source.num == 1 && source.den > 0 && source.den <= 2'147'483'647) return source;
    return {1, 90000};
}

}  // namespace

FileType videoFileType(const fs::path& source) {
    const std::string ext = lower(source.extension().string());
    return ext == ".mp4" || ext == ".m4v" || ext == ".avi" ? FileType::mpeg4 : FileType::quickTimeMovie;
}

const char* fileExtension(FileType type) { return type == FileType::mpeg4 ? ".mp4" : ".mov"; }

void ProgressReporter::report(const MediaTime& time) { report(time.seconds()); }

void ProgressReporter::report(double seconds) {
    if (!(totalSeconds_ > 0) || !onProgress_) return;
    double fraction = seconds / totalSeconds_;
    if (std::isnan(fraction) || fraction < 0) fraction = 0;
    if (fraction > 1) fraction = 1;
    if (fraction - lastReported_ >= 0.01) {
        lastReported_ = fraction;
        onProgress_(fraction);
    }
}

std::pair<int, int> outputSize(int width, int height, VideoQuality quality) {
    if (width == 0 || height == 0) return {shortSide(quality), shortSide(quality)};
    return AviRemuxer::targetSize(std::abs(width), std::abs(height), quality);
}

std::expected<fs::path, ExportError> exportResult(const fs::path& source, VideoQuality quality,
                                                  const ExportOptions& options) {
    const std::string name = source.filename().string();
    auto log = [&](const std::string& line) {
        if (options.log) options.log(LogLevel::error, kCategory, "export[" + name + "] " + line);
    };
    auto fail = [&](FailureStage stage, const std::string& line) {
        log(line);
        return std::unexpected(ExportError{stage});
    };

    auto asset = MediaAsset::open(source);
    const auto track = asset ? VideoFrameTiming::shownVideoTrack(*asset) : std::nullopt;
    if (!track) return fail(FailureStage::tracks, "FAIL@tracks: 无视频轨");
    MediaInput& input = asset->input();
    const MediaStreamInfo& videoInfo = input.streams()[static_cast<std::size_t>(track->streamIndex)];

    std::error_code ec;
    const fs::path folder = options.scratchDir ? *options.scratchDir : fs::temp_directory_path(ec);
    const fs::path target = folder / (ScratchSpace::tempName() + fileExtension(options.fileType));
    // From here the output removes itself on every way out but success.
    auto output = MediaOutput::create(
        target, options.fileType == FileType::mpeg4 ? MediaOutput::Container::mp4 : MediaOutput::Container::mov);
    if (!output) return fail(FailureStage::writerSetup, "FAIL@writerSetup: " + output.error().describe());

    const int threads = std::max(1, options.lane.threads);
    auto decoder =
        VideoDecoder::open(input, track->streamIndex, options.lane.decoderThreads(track->width, track->height));
    if (!decoder) return fail(FailureStage::videoOutputSetup, "FAIL@canAdd(videoOut)");

    const auto [width, height] = outputSize(track->width, track->height, quality);
    VideoEncoderSettings settings;
    settings.codec = VideoEncoderSettings::Codec::hevc;
    settings.width = width;
    settings.height = height;
    settings.bitRate = targetBitrate(quality);
    settings.timeBase = encoderTimeBase(videoInfo.timeBase);
    settings.frameRate = videoInfo.averageFrameRate.isPositive() ? videoInfo.averageFrameRate : videoInfo.realFrameRate;
    settings.threads = threads;
    settings.speed = options.lane.speed;
    auto video = VideoTrackWriter::open(*output, settings, "hvc1", track->rotationDegrees);
    if (!video) {
        return fail(FailureStage::videoInputSetup,
                    "FAIL@canAdd(videoIn) " + std::to_string(width) + "x" + std::to_string(height));
    }

    // A source with sound must not turn into a silent copy reported as a
    // success: an audio track that cannot be decoded or encoded fails the
    // export.
    std::optional<int> audioIndex;
    std::optional<AudioDecoder> audioDecoder;
    std::optional<AudioTrackWriter> audio;
    if (!asset->audioStreams().empty()) {
        audioIndex = asset->audioStreams().front();
        auto opened = AudioDecoder::open(input, *audioIndex);
        if (!opened) return fail(FailureStage::appendAudio, "FAIL@canAdd(audioOut): " + opened.error().describe());
        audioDecoder.emplace(std::move(*opened));
        auto writer = AudioTrackWriter::open(*output, {kAudioRate, kAudioChannels, kAudioBitRate});
        if (!writer) return fail(FailureStage::appendAudio, "FAIL@canAdd(audioIn): " + writer.error().describe());
        audio.emplace(std::move(*writer));
    }

    if (auto started = output->start(); !started)
        return fail(FailureStage::writerStart, "FAIL@startWriting: " + started.error().describe());

    std::optional<ProgressReporter> reporter;
    if (options.onProgress) reporter.emplace(input.durationSeconds().value_or(0), options.onProgress);

    std::optional<FailureStage> failure;
    auto failWith = [&](FailureStage stage) {
        if (!failure) failure = stage;
        return false;
    };
    HeldFrames<MediaFrame> held(*track, [&](MediaFrame& picture, const MediaTime& time, const MediaTime& until) {
        return video->write(picture, time, until);
    });
    const MediaRational videoBase = videoInfo.timeBase;
    const FrameSink onPicture = [&](MediaFrame&& picture) {
        const auto pts = picture.pts();
        const MediaTime time = pts ? MediaTime::fromUnits(*pts, videoBase.num, videoBase.den) : MediaTime::invalid();
        if (!held.keeps(time)) return time.isNumeric() || failWith(FailureStage::appendVideo);
        if (!held.add(std::move(picture), time)) return failWith(FailureStage::appendVideo);
        if (reporter) reporter->report(time);
        return true;
    };
    MediaRational audioBase;
    if (audioIndex) audioBase = input.streams()[static_cast<std::size_t>(*audioIndex)].timeBase;
    const FrameSink onAudio = [&](MediaFrame&& samples) {
        std::optional<double> start;
        if (const auto pts = samples.pts(); pts && audioBase.isPositive())
            start = static_cast<double>(*pts) * audioBase.value();
        return audio->append(samples, start).has_value() || failWith(FailureStage::appendAudio);
    };

    std::vector<int> wanted{track->streamIndex};
    if (audioIndex) wanted.push_back(*audioIndex);
    input.selectStreams(wanted);
    MediaPacket packet;
    while (!failure) {
        const auto read = input.readPacket(packet);
        if (read == MediaInput::ReadResult::end) break;
        if (read == MediaInput::ReadResult::error) {
            failWith(FailureStage::readerFinish);
            break;
        }
        if (packet.streamIndex() == track->streamIndex) {
            if (!decoder->decode(packet, onPicture)) failWith(FailureStage::readerFinish);
        } else if (audioIndex && packet.streamIndex() == *audioIndex) {
            if (!audioDecoder->decode(packet, onAudio)) failWith(FailureStage::readerFinish);
        }
    }
    if (!failure && !decoder->finish(onPicture)) failWith(FailureStage::readerFinish);
    if (!failure && !held.finish()) failWith(FailureStage::appendVideo);
    // A stream that gave no picture at all is no export.
    if (!failure && (video->written() == 0 || !video->finish())) failWith(FailureStage::appendVideo);
    if (!failure && audioDecoder && !audioDecoder->finish(onAudio)) failWith(FailureStage::readerFinish);
    if (!failure && audio && !audio->finish()) failWith(FailureStage::appendAudio);
    if (failure) return fail(*failure, "FAIL@" + std::string(rawValue(*failure)));

    if (auto finished = output->finish(); !finished)
        return fail(FailureStage::writerFinish, "FAIL@finishWriting status=3: " + finished.error().describe());
    return target;
}

std::optional<fs::path> exportFile(const fs::path& source, VideoQuality quality, const ExportOptions& options) {
    auto result = exportResult(source, quality, options);
    if (!result) return std::nullopt;
    return *result;
}

}  // namespace tessary::VideoCompressor
