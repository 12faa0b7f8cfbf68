#include "core/media/TolerantVideoTranscoder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/media/AudioPump.h"
#include "core/media/AviRemuxer.h"
#include "core/media/HEVCParameterSets.h"
#include "core/media/HeldFrames.h"
#include "core/media/Hev1Remuxer.h"
#include "core/media/MediaAsset.h"
#include "core/media/ScratchSpace.h"
#include "core/media/VideoCompressor.h"
#include "core/media/VideoFrameTiming.h"
#include "core/media/VideoStreamIntegrity.h"
#include "core/media/VideoTrackWriter.h"
#include "platform/media/MediaOutput.h"
#include "platform/media/StreamDecodeCheck.h"
#include "platform/media/VideoDecoder.h"

namespace tessary::TolerantVideoTranscoder {
namespace {

namespace fs = std::filesystem;
using Stage = VideoCompressor::FailureStage;
using Kind = FolderExportFailure::Kind;

constexpr std::string_view kCategory = "TolerantTranscode";
// The reorder window: decoded pictures waiting to be written in
// presentation order.
constexpr std::size_t kWindowFrames = 16;
constexpr std::int64_t kWindowBytes = 256LL * 1024 * 1024;
constexpr int kRebuildSamples = 32;

// Pictures a rescue may keep fewer than a plain decode: one, or one in a
// hundred of a long video (a decoder may hold back its last picture).
std::int64_t allowedShortfall(std::int64_t frames) { return std::max<std::int64_t>(1, frames / 100); }

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

// Moves `at` past `count` units of a configuration record, each behind a
// 16-bit length; false when one is empty or runs past the end.
bool skipUnits(std::span<const std::uint8_t> r, std::size_t& at, int count) {
    for (int i = 0; i < count; ++i) {
        if (at + 2 > r.size()) return false;
        const std::size_t length = be16(r, at);
        at += 2;
        if (length == 0 || at + length > r.size()) return false;
        at += length;
    }
    return true;
}

// Opens a decoder for `configuration` when it is complete and the decoder
// parses it; logs the refusal otherwise.
std::optional<VideoDecoder> makeSession(const std::string& codec, std::span<const std::uint8_t> configuration,
                                        MediaRational timeBase, int threads, const LogSink& log) {
    if (!configurationIsComplete(codec, configuration)) {
        if (log) log(LogLevel::error, kCategory, "VTDecompressionSessionCreate 失败: -12910");
        return std::nullopt;
    }
    auto decoder = VideoDecoder::open(codec, configuration, timeBase, threads);
    if (!decoder) {
        if (log) {
            log(LogLevel::error, kCategory,
                "VTDecompressionSessionCreate 失败: " +
                    std::to_string(decoder.error().code != 0 ? decoder.error().code : -12911));
        }
        return std::nullopt;
    }
    return std::move(*decoder);
}

struct Pending {
    MediaTime time;
    MediaFrame frame;
};

// Receives decoded pictures in decode order and writes them in
// presentation order through a bounded window.
class Sink {
public:
    Sink(const VideoTrack& track, VideoTrackWriter& writer)
        : timing_(track, [&writer](MediaFrame& picture, const MediaTime& time,
                                   const MediaTime& until) { return writer.write(picture, time, until); }),
          writer_(writer) {}

    void take(MediaFrame&& frame, const MediaTime& time) {
        if (!time.isNumeric()) return;
        const std::int64_t bytes = frame.byteSize();
        const auto at = std::ranges::upper_bound(pending_, time, {}, &Pending::time);
        pending_.insert(at, Pending{time, std::move(frame)});
        pendingBytes_ += bytes;
        while (!pending_.empty() && (pending_.size() > kWindowFrames || pendingBytes_ > kWindowBytes)) emitFirst();
    }

    void finish(bool toTrackEnd) {
        while (!pending_.empty()) emitFirst();
        timing_.finish(toTrackEnd);
    }

    std::int64_t decoded() const { return writer_.written(); }
    const MediaTime& writtenUntil() const { return timing_.writtenUntil(); }

private:
    void emitFirst() {
        Pending first = std::move(pending_.front());
        pending_.erase(pending_.begin());
        pendingBytes_ -= first.frame.byteSize();
        // A picture that arrives after a later one was already written is
        // dropped.
        if (lastPTS_.isNumeric() && first.time <= lastPTS_) return;
        lastPTS_ = first.time;
        timing_.add(std::move(first.frame), first.time);
    }

    HeldFrames<MediaFrame> timing_;
    VideoTrackWriter& writer_;
    std::vector<Pending> pending_;
    std::int64_t pendingBytes_ = 0;
    MediaTime lastPTS_ = MediaTime::invalid();
};

// The encoded picture size and bit rate: the preset's, or the source's size
// (made even) with a bit rate that suits it. None when the source's size is
// not a usable picture size.
struct EncodeSize {
    int width = 0;
    int height = 0;
    double bitRate = 0;
};

std::optional<EncodeSize> encodeSize(const VideoTrack& track, const MediaStreamInfo& info, VideoQuality quality,
                                     bool preserveResolution) {
    const double naturalWidth = std::abs(static_cast<double>(track.width));
    const double naturalHeight = std::abs(static_cast<double>(track.height));
    auto usable = [](double side) { return std::isfinite(side) && side >= 2 && side <= 32768; };
    if (!usable(naturalWidth) || !usable(naturalHeight)) return std::nullopt;
    EncodeSize size;
    size.bitRate = static_cast<double>(targetBitrate(quality));
    if (preserveResolution) {
        size.width = static_cast<int>(naturalWidth) & ~1;
        size.height = static_cast<int>(naturalHeight) & ~1;
        const double fps = track.nominalFrameRate > 0 && std::isfinite(track.nominalFrameRate)
                               ? static_cast<double>(track.nominalFrameRate)
                               : 30.0;
        size.bitRate =
            std::max({size.bitRate, static_cast<double>(info.bitRate), size.width * size.height * fps * 0.07});
    } else {
        std::tie(size.width, size.height) = AviRemuxer::targetSize(
            static_cast<int>(std::lround(naturalWidth)), static_cast<int>(std::lround(naturalHeight)), quality);
    }
    return size;
}

VideoEncoderSettings encoderSettings(const EncodeSize& size, const MediaStreamInfo& info, const EncoderLane& lane) {
    VideoEncoderSettings settings;
    settings.codec = VideoEncoderSettings::Codec::hevc;
    settings.width = size.width;
    settings.height = size.height;
    settings.bitRate = static_cast<std::int64_t>(size.bitRate);
    settings.timeBase = info.timeBase.num == 1 && info.timeBase.den > 0 && info.timeBase.den <= 2'147'483'647
                            ? info.timeBase
                            : MediaRational{1, 90000};
    settings.frameRate = info.averageFrameRate.isPositive() ? info.averageFrameRate : info.realFrameRate;
    settings.threads = std::max(1, lane.threads);
    settings.speed = lane.speed;
    return settings;
}

// What the read loop saw of the compressed samples.
struct SampleCounts {
    std::int64_t read = 0;
    std::int64_t skipped = 0;  // broken NAL length chain
    std::int64_t lost = 0;     // no decoder would open for their configuration
    // The read ended with an error or with a sample broken off by the end
    // of the file: the file is cut short.
    bool cut = false;
};

// A decoder for the stream's current configuration; for HEVC whose
// configuration is refused, one rebuilt from the parameter sets seen in band.
std::optional<VideoDecoder> openSession(const VideoTrack& track, std::span<const std::uint8_t> streamFormat,
                                        const HEVCParameterSets& parameterSets, int lengthSize, MediaRational base,
                                        int threads, const LogSink& log) {
    auto session = makeSession(track.codecName, streamFormat, base, threads, log);
    if (!session && track.codecName == "hevc" && parameterSets.isComplete()) {
        if (const auto rebuilt = parameterSets.makeFormatDescription(lengthSize))
            session = makeSession(track.codecName, rebuilt->hvcC, base, threads, log);
    }
    return session;
}

// Reads the track's samples and decodes those whose NAL length chain holds
// into `sink`, carrying the audio along; the decoder is reopened whenever
// the stream announces a new configuration, and drained at the end.
SampleCounts decodeSamples(MediaInput& input, const VideoTrack& track, int decoderThreads, Sink& sink,
                           std::optional<AudioPump>& audio, const std::function<void(double)>& onProgress,
                           const LogSink& log) {
    std::optional<VideoCompressor::ProgressReporter> reporter;
    if (onProgress) reporter.emplace(input.durationSeconds().value_or(0), onProgress);
    const int lengthSize = VideoStreamIntegrity::nalLengthSize(track);
    HEVCParameterSets parameterSets;
    const bool hevc = track.codecName == "hevc";

    SampleCounts counts;
    std::optional<VideoDecoder> session;
    std::vector<std::uint8_t> sessionFormat;
    std::vector<std::uint8_t> streamFormat = track.configuration;
    const MediaRational base = input.streams()[static_cast<std::size_t>(track.streamIndex)].timeBase;

    MediaTime sampleTime;
    const FrameSink toSink = [&](MediaFrame&& picture) {
        const auto pts = picture.pts();
        const MediaTime time = pts ? MediaTime::fromUnits(*pts, base.num, base.den) : sampleTime;
        sink.take(std::move(picture), time);
        if (audio && time.isNumeric()) audio->pumpUntil(time.seconds());
        return true;
    };
    auto closeSession = [&] {
        if (session) (void)session->finish(toSink);
        session.reset();
    };

    input.selectStreams({track.streamIndex});
    MediaPacket packet;
    bool lastSkipped = false;
    MediaInput::ReadResult result = MediaInput::ReadResult::end;
    while ((result = input.readPacket(packet)) == MediaInput::ReadResult::packet) {
        if (packet.streamIndex() != track.streamIndex) continue;
        lastSkipped = false;
        sampleTime = packet.pts() ? MediaTime::fromUnits(*packet.pts(), base.num, base.den) : MediaTime::invalid();
        if (reporter) reporter->report(sampleTime);
        const auto bytes = packet.data();
        if (bytes.empty()) continue;
        ++counts.read;
        if (hevc && !session && !parameterSets.isComplete()) parameterSets.absorb(bytes, lengthSize);
        if (const auto announced = packet.newConfiguration(); !announced.empty())
            streamFormat.assign(announced.begin(), announced.end());
        if (!VideoStreamIntegrity::nalChainIsValid(bytes, lengthSize)) {
            ++counts.skipped;
            lastSkipped = true;
            continue;
        }
        if (session && sessionFormat != streamFormat) closeSession();
        if (!session) {
            session = openSession(track, streamFormat, parameterSets, lengthSize, base, decoderThreads, log);
            if (!session) {
                ++counts.lost;
                continue;
            }
            sessionFormat = streamFormat;
        }
        // A picture the decoder refuses only lowers the count of frames
        // written; the accept rule judges the run once.
        (void)session->decode(packet, toSink);
    }
    closeSession();
    counts.cut = result == MediaInput::ReadResult::error || lastSkipped;
    return counts;
}

// Why the run's frames are not accepted, if they are not: a strict run may
// lose no sample, and every run must have written at least one frame.
std::optional<FolderExportFailure> refusal(const SampleCounts& counts, std::int64_t decoded, bool allowsFrameDrops,
                                           const std::string& name, const LogSink& log) {
    if (!allowsFrameDrops && (counts.skipped != 0 || counts.lost != 0 || decoded != counts.read))
        return FolderExportFailure::of(Kind::corruptedStream);
    if (decoded <= 0) {
        if (log) {
            log(LogLevel::error, kCategory,
                "容错转码放弃[" + name + "]：" + std::to_string(counts.read) + " 个 sample 一帧都没解出");
        }
        return FolderExportFailure::of(Kind::tooDamagedToRecover);
    }
    return std::nullopt;
}

// A copy that keeps visibly fewer pictures than a plain decode of the
// source would is a fault of the rescue, not of the source: refused. The
// plain decode runs only when the copy has fewer pictures than the source
// has intact samples.
std::optional<FolderExportFailure> shortOfPlainDecode(const fs::path& src, const VideoTrack& track,
                                                      const SampleCounts& counts, std::int64_t decoded, int threads,
                                                      const std::string& name, const LogSink& log) {
    const std::int64_t intact = counts.read - counts.skipped - counts.lost;
    if (decoded + allowedShortfall(intact) >= intact) return std::nullopt;
    const auto plain = StreamDecodeCheck::plainFrameCount(src, track.streamIndex, {}, threads);
    if (!plain || decoded + allowedShortfall(*plain) >= *plain) return std::nullopt;
    if (log) {
        log(LogLevel::error, kCategory,
            "容错转码放弃[" + name + "]：写入 " + std::to_string(decoded) + " 帧，直接解码得 " +
                std::to_string(*plain) + " 帧");
    }
    return FolderExportFailure::encodeFailed(Stage::tolerantFinish);
}

// Ends the video track and the file; a file that cannot be finished is
// discarded.
std::expected<void, FolderExportFailure> finishOutput(VideoTrackWriter& writer, MediaOutput& output,
                                                      const std::string& name, const LogSink& log) {
    auto finished = writer.finish();
    if (finished) finished = output.finish();
    if (!finished) {
        if (log)
            log(LogLevel::error, kCategory, "容错转码写入失败[" + name + "]：status=3 " + finished.error().describe());
        output.discard();
        return std::unexpected(FolderExportFailure::encodeFailed(Stage::tolerantFinish));
    }
    return {};
}

std::expected<Outcome, FolderExportFailure> run(const fs::path& src, VideoQuality quality, const fs::path& scratchDir,
                                                bool allowsFrameDrops, bool preserveResolution,
                                                const std::function<void(double)>& onProgress, const Options& options) {
    const auto unsupported = std::unexpected(FolderExportFailure::of(Kind::unsupportedFormat));
    auto asset = MediaAsset::open(src, {.rawSamples = true});
    if (!asset) return unsupported;
    const auto track = VideoFrameTiming::shownVideoTrack(*asset);
    if (!track || !accepts(*track)) return unsupported;
    MediaInput& input = asset->input();
    const MediaStreamInfo& info = input.streams()[static_cast<std::size_t>(track->streamIndex)];
    const std::string name = src.filename().string();

    const auto type = VideoCompressor::videoFileType(src);
    const fs::path target = scratchDir / (ScratchSpace::tempName() + VideoCompressor::fileExtension(type));
    // From here the output removes itself on every way out but success.
    auto output = MediaOutput::create(
        target, type == VideoCompressor::FileType::mpeg4 ? MediaOutput::Container::mp4 : MediaOutput::Container::mov);
    if (!output) return std::unexpected(FolderExportFailure::encodeFailed(Stage::tolerantSetup));

    const auto size = encodeSize(*track, info, quality, preserveResolution);
    if (!size) return unsupported;
    auto writer =
        VideoTrackWriter::open(*output, encoderSettings(*size, info, options.lane), "hvc1", track->rotationDegrees);
    if (!writer) return std::unexpected(FolderExportFailure::encodeFailed(Stage::tolerantSetup));

    auto pump = AudioPump::make(src, *output);
    if (!pump) return std::unexpected(FolderExportFailure::encodeFailed(Stage::tolerantSetup));
    // A rescued copy takes the original's place: it keeps the container's
    // tags (capture time and place) as every other re-encode does.
    output->setMetadata(input.metadata());
    if (!output->start()) return std::unexpected(FolderExportFailure::encodeFailed(Stage::tolerantStart));

    Sink sink(*track, *writer);
    const int decoderThreads = options.lane.decoderThreads(track->width, track->height);
    const SampleCounts counts = decodeSamples(input, *track, decoderThreads, sink, *pump, onProgress, options.log);
    // A copy of a source cut short ends with the last picture it holds.
    sink.finish(!counts.cut);
    if (*pump) (*pump)->finish();

    const std::int64_t decoded = sink.decoded();
    if (const auto refused = refusal(counts, decoded, allowsFrameDrops, name, options.log))
        return std::unexpected(*refused);
    if (const auto shortfall = shortOfPlainDecode(src, *track, counts, decoded, decoderThreads, name, options.log))
        return std::unexpected(*shortfall);
    if (auto finished = finishOutput(*writer, *output, name, options.log); !finished)
        return std::unexpected(finished.error());
    if (options.log) {
        options.log(
            LogLevel::info, kCategory,
            "容错转码[" + name + "]：写入 " + std::to_string(decoded) + "/" + std::to_string(counts.read) + " 帧");
    }
    // The samples a cut file's index lists beyond its end are lost too.
    const std::int64_t missing = counts.cut ? std::max<std::int64_t>(0, info.frameCount - counts.read) : 0;
    std::optional<double> heldSeconds;
    if (counts.cut && sink.writtenUntil().isNumeric()) heldSeconds = sink.writtenUntil().seconds();
    return Outcome{target, decoded, counts.read + missing - decoded, heldSeconds};
}

}  // namespace

bool accepts(const VideoTrack& track) {
    return (track.codecName == "h264" || track.codecName == "hevc") && !track.configuration.empty() &&
           VideoStreamIntegrity::isLengthPrefixed(track);
}

bool configurationIsComplete(const std::string& codecName, std::span<const std::uint8_t> r) {
    if (codecName == "hevc") {
        if (r.size() < 23) return false;
        bool vps = false;
        bool sps = false;
        bool pps = false;
        std::size_t at = 23;
        for (int array = 0; array < r[22]; ++array) {
            if (at + 3 > r.size()) return false;
            const int type = r[at] & 0x3F;
            const int count = be16(r, at + 1);
            at += 3;
            if (!skipUnits(r, at, count)) return false;
            const bool some = count > 0;
            vps = vps || (some && type == HEVCParameterSets::vpsType);
            sps = sps || (some && type == HEVCParameterSets::spsType);
            pps = pps || (some && type == HEVCParameterSets::ppsType);
        }
        return vps && sps && pps;
    }
    if (codecName == "h264") {
        if (r.size() < 7 || r[0] != 1) return false;
        std::size_t at = 5;
        int found[2] = {0, 0};
        for (int kind = 0; kind < 2; ++kind) {
            if (at >= r.size()) return false;
            const int count = kind == 0 ? (r[at] & 0x1F) : r[at];
            ++at;
            if (!skipUnits(r, at, count)) return false;
            found[kind] = count;
        }
        return found[0] > 0 && found[1] > 0;
    }
    return false;
}

std::expected<Outcome, FolderExportFailure> transcode(const fs::path& from, VideoQuality quality,
                                                      const fs::path& scratchDir, bool preserveResolution,
                                                      const std::function<void(double)>& onProgress,
                                                      const Options& options) {
    return run(from, quality, scratchDir, true, preserveResolution, onProgress, options);
}

std::expected<Outcome, FolderExportFailure> transcodeStrict(const fs::path& from, VideoQuality quality,
                                                            const fs::path& scratchDir, const Options& options) {
    return run(from, quality, scratchDir, false, false, {}, options);
}

bool canDecode(const fs::path& url) {
    const auto entry = Hev1Remuxer::videoSampleEntry(url);
    if (!entry || entry->type != "hev1") return false;
    auto asset = MediaAsset::open(url, {.rawSamples = true});
    if (!asset) return false;
    const auto track = VideoFrameTiming::shownVideoTrack(*asset);
    if (!track || track->configuration.empty()) return false;
    const MediaRational base = asset->input().streams()[static_cast<std::size_t>(track->streamIndex)].timeBase;
    if (makeSession("hevc", track->configuration, base, 1, {})) return true;
    // Rebuild the configuration from the parameter sets of the first samples.
    const int lengthSize = VideoStreamIntegrity::nalLengthSize(*track);
    HEVCParameterSets sets;
    asset->input().selectStreams({track->streamIndex});
    MediaPacket packet;
    for (int n = 0; n < kRebuildSamples && !sets.isComplete() &&
                    asset->input().readPacket(packet) == MediaInput::ReadResult::packet;) {
        if (packet.streamIndex() != track->streamIndex) continue;
        ++n;
        if (!packet.data().empty()) sets.absorb(packet.data(), lengthSize);
    }
    const auto rebuilt = sets.makeFormatDescription(lengthSize);
    return rebuilt && makeSession("hevc", rebuilt->hvcC, base, 1, {});
}

}  // namespace tessary::TolerantVideoTranscoder
