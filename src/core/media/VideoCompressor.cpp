/*
 * Converts one video in a single pass, with exportResult setting up each step and naming the one
 * that failed. It opens the source, creates the output, opens the decoders and track writers,
 * starts the output and hands them to a Conversion. There decodePackets routes packets to the
 * decoders, whose sinks pass pictures through held_ to the video writer and samples to the sound
 * writer. finishTracks must follow, because decoders and held_ may still have frames to give, and
 * only then is the output finished. Both phases share failure_, which stops further work once set.
 */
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
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The encoder's time base: the source stream's own when it is a plain
// 1/N, so that times pass through exactly; else 1/90000.
MediaRational encoderTimeBase(const MediaRational& source) {
    // A base of 1/30000 is kept, while 1001/30000 becomes 1/90000, where one source tick is
    // exactly 3003 units. The upper limit is the largest signed 32-bit number.
    if (source.num == 1 && source.den > 0 && source.den <= 2'147'483'647) return source;
    return {1, 90000};
}

VideoEncoderSettings exportEncoderSettings(int width, int height, VideoQuality quality,
                                           const MediaStreamInfo& videoInfo, const EncoderLane& lane) {
    VideoEncoderSettings settings;
    settings.codec = VideoEncoderSettings::Codec::hevc;
    settings.width = width;
    settings.height = height;
    settings.bitRate = targetBitrate(quality);
    settings.timeBase = encoderTimeBase(videoInfo.timeBase);
    // The average rate comes first; the stream's real rate steps in when the average is zero or
    // otherwise not positive.
    settings.frameRate = videoInfo.averageFrameRate.isPositive() ? videoInfo.averageFrameRate : videoInfo.realFrameRate;
    settings.threads = std::max(1, lane.threads);
    settings.speed = lane.speed;
    return settings;
}

// The source's first sound track on its way into the copy as AAC.
struct Sound {
    int index = 0;
    MediaRational timeBase;
    AudioDecoder decoder;
    AudioTrackWriter writer;
};

// None for a source without sound; the line to log when its sound cannot be
// decoded or encoded.
std::expected<std::optional<Sound>, std::string> openSound(MediaAsset& asset, MediaOutput& output) {
    // An empty optional is a success here: the caller goes on without sound. Only the unexpected
    // string ends the export.
    if (asset.audioStreams().empty()) return std::nullopt;
    MediaInput& input = asset.input();
    const int index = asset.audioStreams().front();
    auto decoder = AudioDecoder::open(input, index);
    // The decoder is opened before the writer, so sound that cannot be decoded fails before an
    // audio writer is opened on the output.
    if (!decoder) return std::unexpected("FAIL@canAdd(audioOut): " + decoder.error().describe());
    auto writer = AudioTrackWriter::open(output, {kAudioRate, kAudioChannels, kAudioBitRate});
    if (!writer) return std::unexpected("FAIL@canAdd(audioIn): " + writer.error().describe());
    return Sound{index, input.streams()[static_cast<std::size_t>(index)].timeBase, std::move(*decoder),
                 std::move(*writer)};
}

// Decodes the source's pictures and sound and writes them into the started
// output. The first failure wins; everything after it only winds down.
class Conversion {
public:
    // The input, decoder, video writer and sound are kept by reference, so the caller's objects
    // must outlive the Conversion. The callback given to held_ is the one way pictures reach the
    // video writer, each with its start and the time it lasts until.
    Conversion(MediaInput& input, const VideoTrack& track, VideoDecoder& decoder, VideoTrackWriter& video,
               std::optional<Sound>& sound, const std::function<void(double)>& onProgress, std::stop_token stop)
        : input_(input),
          stop_(std::move(stop)),
          videoStream_(track.streamIndex),
          videoBase_(input.streams()[static_cast<std::size_t>(track.streamIndex)].timeBase),
          decoder_(decoder),
          video_(video),
          sound_(sound),
          held_(track, [&video](MediaFrame& picture, const MediaTime& time, const MediaTime& until) {
              return video.write(picture, time, until);
          }) {
        // A source without a known duration gives a total of 0, with which the reporter passes
        // nothing on.
        if (onProgress) reporter_.emplace(input.durationSeconds().value_or(0), onProgress);
    }
    // onPicture_ and onAudio_ capture this, so a copy's sinks would feed the object it was copied
    // from.
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    // Decodes the packets of the video and sound tracks until the end of the
    // source or a failure.
    void decodePackets() {
        std::vector<int> wanted{videoStream_};
        if (sound_) wanted.push_back(sound_->index);
        input_.selectStreams(wanted);
        MediaPacket packet;
        while (!failure_) {
            // The stop is polled before each read and nowhere else, so one raised after the loop
            // has ended no longer stops the export.
            if (stop_.stop_requested()) {
                failWith(FailureStage::readerFinish);
                break;
            }
            const auto read = input_.readPacket(packet);
            if (read == MediaInput::ReadResult::end) break;
            if (read == MediaInput::ReadResult::error) {
                failWith(FailureStage::readerFinish);
                break;
            }
            if (packet.streamIndex() == videoStream_) {
                // When takePicture fails inside decode, failure_ already holds appendVideo and
                // this later readerFinish is ignored. The reading stage therefore sticks only when
                // the decoder itself fails. The sound branch works the same way with appendAudio.
                if (!decoder_.decode(packet, onPicture_)) failWith(FailureStage::readerFinish);
            } else if (sound_ && packet.streamIndex() == sound_->index) {
                if (!sound_->decoder.decode(packet, onAudio_)) failWith(FailureStage::readerFinish);
            }
        }
    }

    // Drains the decoders and ends the tracks, each unless a failure came
    // first.
    void finishTracks() {
        // Draining the decoder can still send pictures through takePicture into held_, so it has
        // to come before held_.finish().
        if (!failure_ && !decoder_.finish(onPicture_)) failWith(FailureStage::readerFinish);
        // This must run before the video writer is finished and its written count tested, since
        // held_ may write its remaining picture only now.
        if (!failure_ && !held_.finish()) failWith(FailureStage::appendVideo);
        // A stream that gave no picture at all is no export.
        if (!failure_ && (video_.written() == 0 || !video_.finish())) failWith(FailureStage::appendVideo);
        // The sound follows the same order: the decoder's last samples are appended before the
        // writer is ended.
        if (!failure_ && sound_ && !sound_->decoder.finish(onAudio_)) failWith(FailureStage::readerFinish);
        if (!failure_ && sound_ && !sound_->writer.finish()) failWith(FailureStage::appendAudio);
    }

    const std::optional<FailureStage>& failure() const { return failure_; }

private:
    // Returns false so that a sink can record its stage and report failure to its caller in one
    // expression.
    bool failWith(FailureStage stage) {
        if (!failure_) failure_ = stage;
        return false;
    }

    bool takePicture(MediaFrame&& picture) {
        const auto pts = picture.pts();
        const MediaTime time = pts ? MediaTime::fromUnits(*pts, videoBase_.num, videoBase_.den) : MediaTime::invalid();
        // A picture that held_ does not keep is skipped without error if its time is numeric, and
        // decoding goes on. A time that is not numeric, as for a picture without a timestamp,
        // fails the export instead.
        if (!held_.keeps(time)) return time.isNumeric() || failWith(FailureStage::appendVideo);
        if (!held_.add(std::move(picture), time)) return failWith(FailureStage::appendVideo);
        // Only pictures that held_ accepted move the progress; sound does not.
        if (reporter_) reporter_->report(time);
        return true;
    }

    bool takeSamples(MediaFrame&& samples) {
        std::optional<double> start;
        // The start stays empty when the samples have no timestamp or the track's time base is not
        // positive. Otherwise it is in seconds: 88200 units of 1/44100 give 2.0.
        if (const auto pts = samples.pts(); pts && sound_->timeBase.isPositive())
            start = static_cast<double>(*pts) * sound_->timeBase.value();
        return sound_->writer.append(samples, start).has_value() || failWith(FailureStage::appendAudio);
    }

    MediaInput& input_;
    const std::stop_token stop_;
    const int videoStream_;
    const MediaRational videoBase_;
    VideoDecoder& decoder_;
    VideoTrackWriter& video_;
    std::optional<Sound>& sound_;
    std::optional<ProgressReporter> reporter_;
    std::optional<FailureStage> failure_;
    // The constructor's initializers run in the order of these declarations, not in the order they
    // are written there, so a member that uses another must stay below it.
    HeldFrames<MediaFrame> held_;
    const FrameSink onPicture_ = [this](MediaFrame&& picture) { return takePicture(std::move(picture)); };
    const FrameSink onAudio_ = [this](MediaFrame&& samples) { return takeSamples(std::move(samples)); };
};
}  // namespace

FileType videoFileType(const fs::path& source) {
    const std::string ext = lower(source.extension().string());
    // The extension includes its dot and is lowered first, so "clip.AVI" gives MPEG-4; a name
    // without an extension gives QuickTime.
    return ext == ".mp4" || ext == ".m4v" || ext == ".avi" ? FileType::mpeg4 : FileType::quickTimeMovie;
}

const char* fileExtension(FileType type) { return type == FileType::mpeg4 ? ".mp4" : ".mov"; }

void ProgressReporter::report(const MediaTime& time) { report(time.seconds()); }

void ProgressReporter::report(double seconds) {
    // Written as a negated comparison so that a total that is not a number is turned away along
    // with zero and negative ones.
    if (!(totalSeconds_ > 0) || !onProgress_) return;
    double fraction = seconds / totalSeconds_;
    if (std::isnan(fraction) || fraction < 0) fraction = 0;
    if (fraction > 1) fraction = 1;
    // After 0.50 was passed on, 0.505 is held back and 0.52 goes through. A time that moves
    // backwards gives a negative difference and is held back too. Starting from -1 lets even a
    // first fraction of 0 pass.
    if (fraction - lastReported_ >= 0.01) {
        lastReported_ = fraction;
        onProgress_(fraction);
    }
}

std::pair<int, int> outputSize(int width, int height, VideoQuality quality) {
    // targetSize is thus given only nonzero sides, and the absolute values below make negative
    // ones positive.
    if (width == 0 || height == 0) return {shortSide(quality), shortSide(quality)};
    return AviRemuxer::targetSize(std::abs(width), std::abs(height), quality);
}

std::expected<fs::path, ExportError> exportResult(const fs::path& source, VideoQuality quality,
                                                  const ExportOptions& options) {
    const std::string name = source.filename().string();
    auto log = [&](const std::string& line) {
        if (options.log) options.log(LogLevel::error, kCategory, "export[" + name + "] " + line);
    };
    // Logs the line and wraps the stage, so a failing step can return directly. The caller sees
    // only the stage; the detail goes to the log.
    auto fail = [&](FailureStage stage, const std::string& line) {
        log(line);
        return std::unexpected(ExportError{stage});
    };

    auto asset = MediaAsset::open(source);
    // A file that cannot be opened and one without a shown video track both end as the tracks
    // stage.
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

    auto decoder =
        VideoDecoder::open(input, track->streamIndex, options.lane.decoderThreads(track->width, track->height));
    if (!decoder) return fail(FailureStage::videoOutputSetup, "FAIL@canAdd(videoOut)");

    // The sides are those before rotation; the track's rotation is handed to the writer
    // separately, so width and height must not be swapped here as well.
    const auto [width, height] = outputSize(track->width, track->height, quality);
    auto video = VideoTrackWriter::open(*output, exportEncoderSettings(width, height, quality, videoInfo, options.lane),
                                        "hvc1", track->rotationDegrees);
    if (!video) {
        return fail(FailureStage::videoInputSetup,
                    "FAIL@canAdd(videoIn) " + std::to_string(width) + "x" + std::to_string(height));
    }

    // A source with sound must not turn into a silent copy reported as a
    // success: an audio track that cannot be decoded or encoded fails the
    // export.
    auto sound = openSound(*asset, *output);
    if (!sound) return fail(FailureStage::appendAudio, sound.error());

    // The copy keeps the container's tags: its capture time and place are
    // the user's, whatever file it replaces.
    output->setMetadata(input.metadata());
    // Both track writers are open and the tags set before the output starts; the first picture or
    // sample is written only after this.
    if (auto started = output->start(); !started)
        return fail(FailureStage::writerStart, "FAIL@startWriting: " + started.error().describe());

    Conversion conversion(input, *track, *decoder, *video, *sound, options.onProgress, options.stop);
    conversion.decodePackets();
    conversion.finishTracks();
    // Returning here skips output->finish(), so the unfinished file is removed when output goes
    // out of scope.
    if (const auto failure = conversion.failure()) return fail(*failure, "FAIL@" + std::string(rawValue(*failure)));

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
