#include "core/repair/RepairTranscoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "core/media/MediaAsset.h"
#include "core/media/ScratchSpace.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"

namespace tessary::RepairTranscoder {
namespace fs = std::filesystem;
namespace {

// Until the in-process tolerant re-encoder of the media layer is in place,
// the repair runs Debian's ffmpeg with its decoder told to go on past broken
// samples. Argument vector only, "file:" absolute paths (a name starting
// with "-" never reads as an option), the file protocol alone, a deadline.
constexpr std::string_view kEncoderParams = "log-level=error:pools=2:frame-threads=1:bframes=0";

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isExecutableFile(const fs::path& p) {
    struct stat st {};
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::string fileArgument(const fs::path& file) { return "file:" + Paths::standardize(fs::absolute(file).string()); }

struct SourceFacts {
    int width = 0;
    int height = 0;
    double frameRate = 30;
    double duration = 0;
    int audioChannels = 0;
    std::int64_t videoSamples = 0;
};

std::optional<SourceFacts> factsOf(const fs::path& source) {
    auto asset = MediaAsset::open(source, MediaInput::Options{.rawSamples = true});
    if (!asset || asset->videoTracks().size() != 1) return std::nullopt;
    const VideoTrack& track = asset->videoTracks().front();
    SourceFacts facts;
    facts.width = track.width;
    facts.height = track.height;
    if (std::isfinite(track.nominalFrameRate) && track.nominalFrameRate > 0) facts.frameRate = track.nominalFrameRate;
    for (const auto& s : asset->input().streams()) {
        if (s.duration && s.timeBase.isPositive()) {
            facts.duration = std::max(facts.duration, static_cast<double>(*s.duration) * s.timeBase.value());
        }
        if (s.kind == MediaKind::audio && facts.audioChannels == 0) facts.audioChannels = s.channels;
    }
    asset->input().selectStreams({track.streamIndex});
    MediaPacket packet;
    while (asset->input().readPacket(packet) == MediaInput::ReadResult::packet) {
        if (packet.streamIndex() == track.streamIndex && !packet.data().empty()) ++facts.videoSamples;
    }
    return facts;
}

// What the tolerant re-encode aims at: the preset's rate, and with the
// source's size kept at least 0.07 bit per pixel and frame.
std::int64_t bitRate(const SourceFacts& facts, VideoQuality quality, bool preserveResolution) {
    const auto preset = static_cast<double>(targetBitrate(quality));
    if (!preserveResolution) return static_cast<std::int64_t>(preset);
    const double perPixel = static_cast<double>(facts.width) * facts.height * facts.frameRate * 0.07;
    return static_cast<std::int64_t>(std::max(preset, perPixel));
}

// The last "frame=N" line of ffmpeg's progress output.
std::int64_t lastFrameCount(std::string_view progress) {
    std::int64_t frames = 0;
    std::size_t at = 0;
    while ((at = progress.find("frame=", at)) != std::string_view::npos) {
        if (at == 0 || progress[at - 1] == '\n') {
            std::int64_t value = 0;
            std::size_t i = at + 6;
            bool any = false;
            while (i < progress.size() && std::isdigit(static_cast<unsigned char>(progress[i])) != 0 &&
                   value < (std::int64_t{1} << 50)) {
                value = value * 10 + (progress[i] - '0');
                any = true;
                ++i;
            }
            if (any) frames = value;
        }
        at += 6;
    }
    return frames;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::expected<Outcome, Failure> runCommandLine(const fs::path& ffmpeg, const fs::path& source, VideoQuality quality,
                                               const fs::path& scratchDir, bool preserveResolution,
                                               const Progress& onProgress) {
    if (!isExecutableFile(ffmpeg)) return std::unexpected(Failure{Failure::Kind::unavailable, 0, "no ffmpeg"});
    const auto facts = factsOf(source);
    if (!facts || facts->videoSamples == 0) {
        return std::unexpected(Failure{Failure::Kind::unsupportedFormat, 0, "no single video track"});
    }
    struct stat st {};
    const std::int64_t size = ::stat(source.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    if (!ScratchSpace::hasRoom(size, scratchDir)) {
        return std::unexpected(Failure{Failure::Kind::outOfSpace, ScratchSpace::requiredBytes(size), {}});
    }
    const std::string ext = outputExtension(source);
    const fs::path output = scratchDir / (ScratchSpace::tempName() + "." + ext);

    std::vector<std::string> args{"-nostdin",     "-hide_banner",
                                  "-nostats",     "-loglevel",
                                  "error",        "-protocol_whitelist",
                                  "file",         "-noautorotate",
                                  "-err_detect",  "ignore_err",
                                  "-i",           fileArgument(source),
                                  "-map",         "0:v:0",
                                  "-map",         "0:a:0?",
                                  "-fps_mode",    "passthrough",
                                  "-c:v",         "libx265",
                                  "-tag:v",       "hvc1",
                                  "-pix_fmt",     "yuv420p",
                                  "-preset",      "fast",
                                  "-x265-params", std::string(kEncoderParams),
                                  "-b:v",         std::to_string(bitRate(*facts, quality, preserveResolution))};
    if (!preserveResolution) {
        // The short side down to the preset's, never up, both sides even.
        const std::string factor = "min(1," + std::to_string(shortSide(quality)) + "/min(iw,ih))";
        args.insert(args.end(), {"-vf", "scale=trunc(iw*" + factor + "/2)*2:trunc(ih*" + factor + "/2)*2"});
    }
    args.insert(args.end(), {"-c:a", "aac", "-b:a", "128k"});
    if (facts->audioChannels > 2) args.insert(args.end(), {"-ac", "2"});
    args.insert(args.end(), {"-progress", "pipe:1", "-f", ext == "mp4" ? "mp4" : "mov", fileArgument(output)});

    ProcessRunner::Request request;
    request.executable = ffmpeg;
    request.arguments = std::move(args);
    request.timeout = std::chrono::seconds(120) + std::chrono::seconds(static_cast<long>(facts->duration * 20));
    request.setEnvironment = {{"LC_ALL", "C"}};
    const auto removeOutput = [&output] { (void)::unlink(output.c_str()); };
    auto result = ProcessRunner::run(request);
    if (!result) {
        removeOutput();
        return std::unexpected(Failure{Failure::Kind::unavailable, 0, result.error().describe()});
    }
    if (!result->succeeded()) {
        removeOutput();
        return std::unexpected(Failure{Failure::Kind::encodeFailed, 0, firstLine(result->standardError)});
    }
    const std::int64_t decoded = lastFrameCount(result->standardOutput);
    if (decoded <= 0) {
        removeOutput();
        return std::unexpected(Failure{Failure::Kind::tooDamagedToRecover, 0, {}});
    }
    if (onProgress) onProgress(1.0);
    return Outcome{output, decoded, std::max<std::int64_t>(0, facts->videoSamples - decoded)};
}

}  // namespace

std::string outputExtension(const fs::path& source) {
    const std::string ext = lower(Paths::extension(source.filename().string()));
    return ext == "mp4" || ext == "m4v" || ext == "avi" ? "mp4" : "mov";
}

Transcode standard(const Environment& environment) {
    return
        [ffmpeg = environment.tool("ffmpeg")](const fs::path& source, VideoQuality quality, const fs::path& scratchDir,
                                              bool preserveResolution, const Progress& onProgress) {
            return runCommandLine(ffmpeg, source, quality, scratchDir, preserveResolution, onProgress);
        };
}

}  // namespace tessary::RepairTranscoder
