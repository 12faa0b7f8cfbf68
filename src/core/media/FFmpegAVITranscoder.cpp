/*
 * Runs ffprobe and ffmpeg as child processes to inspect AVI files and convert them to MP4. Both
 * tools go through `runTool`, which reduces the ways a run can break off to an `InspectError`,
 * while a tool's own failing exit is left for the caller to judge. Inspection asks ffprobe for
 * JSON and `parseProbe` turns it into a `Probe`, or nothing if the document is not usable.
 * `transcode` inspects twice: the source before encoding, then the finished output, whose audio
 * track count must match. No state is kept between calls apart from one cached C locale.
 */
#include "core/media/FFmpegAVITranscoder.h"

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include <string>

#include "core/media/ScratchSpace.h"
#include "core/support/Json.h"
#include "nlohmann/json.hpp"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"

namespace tessary::FFmpegAVITranscoder {
namespace {

using nlohmann::json;

// Applies to the single-frame decode in `probe` only; the inspection before it has its own
// deadline, so with the default 15 s a probe may wait up to 15 + 20 = 35 s.
constexpr auto kDecodeTimeout = std::chrono::seconds(20);
// Conversions run alongside others; each encoder gets a fixed share of the
// cores instead of one thread per core.
constexpr const char* kEncoderThreads = "2";

bool hasAviExtension(const std::filesystem::path& file) {
    std::string extension = Paths::extension(file.string());
    // `std::tolower` is undefined for negative values, which plain `char` bytes of non-ASCII names
    // can be, hence the cast to unsigned char.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "avi";
}

bool isExecutableFile(const std::filesystem::path& p) {
    struct stat st {};
    // `stat` follows symbolic links, so a link to a tool qualifies. The regular-file test matters
    // because directories usually pass the X_OK check too.
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// "file:" keeps a name that starts with "-" from reading as an option and a
// name with a colon from reading as another protocol.
std::string fileArgument(const std::filesystem::path& file) {
    // Normalizing works on the text alone: the file need not exist yet, as with the output of a
    // conversion, and links are not resolved.
    return "file:" + std::filesystem::absolute(file).lexically_normal().string();
}

// The error side means the tool did not run to its end. A run that ended with a failing exit
// status still comes back as a result, so callers must check `succeeded()`. Cancellation is tested
// before the timeout and wins if both are flagged.
std::expected<ProcessRunner::Result, InspectError> runTool(const std::filesystem::path& tool,
                                                           std::vector<std::string> arguments,
                                                           std::chrono::milliseconds timeout, std::stop_token stop) {
    ProcessRunner::Request request;
    request.executable = tool;
    request.arguments = std::move(arguments);
    request.timeout = timeout;
    request.setEnvironment = {{"LC_ALL", "C"}};
    auto result = ProcessRunner::run(request, stop);
    if (!result) return std::unexpected(InspectError::launch);
    if (result->cancelled) return std::unexpected(InspectError::cancelled);
    if (result->timedOut) return std::unexpected(InspectError::timedOut);
    return *result;
}

// Optional fields: absent or null is absent; any other type than the one
// asked for makes the document unreadable (thrown, caught by the caller).
std::optional<std::string> optionalText(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw std::invalid_argument(key);
    return it->get<std::string>();
}

std::optional<std::int64_t> optionalInteger(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_number_integer()) throw std::invalid_argument(key);
    return it->get<std::int64_t>();
}

// Text that is present but not a number, such as "N/A", counts as absent here; only a wrong JSON
// type makes the document unreadable.
std::optional<double> numberOf(const std::optional<std::string>& text) {
    return text ? numberText(*text) : std::nullopt;
}

}  // namespace

Tools Tools::from(const Environment& environment) { return {environment.tool("ffmpeg"), environment.tool("ffprobe")}; }

bool isAvailable(const Tools& tools) { return isExecutableFile(tools.ffmpeg) && isExecutableFile(tools.ffprobe); }

std::optional<double> numberText(std::string_view text) {
    // For empty text `strtod_l` would consume nothing, the end check below would hold and the
    // result would be 0.
    if (text.empty()) return std::nullopt;
    const char first = text.front();
    // `strtod_l` skips leading white space by itself, so it has to be refused beforehand.
    if (first == ' ' || first == '\t' || first == '\n' || first == '\v' || first == '\f' || first == '\r') {
        return std::nullopt;
    }
    // Created on first use and kept for the life of the process. Under a locale with a decimal
    // comma, "12.5" would stop parsing after "12".
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // A string_view need not end in a null character, which `strtod_l` relies on.
    const std::string copy(text);
    char* end = nullptr;
    const double value = ::strtod_l(copy.c_str(), &end, cLocale);
    // "12abc" leaves characters over and "1e999" overflows to infinity; both are refused.
    if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<Probe> parseProbe(std::string_view text) {
    try {
        const auto parsed = Json::parseText(text);
        if (!parsed) return std::nullopt;
        const json& doc = *parsed;
        if (!doc.is_object() || !doc.contains("streams") || !doc["streams"].is_array()) return std::nullopt;
        std::optional<double> formatDuration;
        std::optional<double> formatBitrate;
        // A missing or null "format" is tolerated, since duration can come from the video stream
        // and bit rates may stay unknown.
        if (const auto it = doc.find("format"); it != doc.end() && !it->is_null()) {
            if (!it->is_object()) return std::nullopt;
            formatDuration = numberOf(optionalText(*it, "duration"));
            formatBitrate = numberOf(optionalText(*it, "bit_rate"));
        }
        // Points into `parsed`, which outlives every use below.
        const json* video = nullptr;
        int videoCount = 0;
        int audioCount = 0;
        double audioBitrate = 0;
        for (const json& s : doc["streams"]) {
            if (!s.is_object()) return std::nullopt;
            const auto type = optionalText(s, "codec_type");
            // Read every field so that a wrongly typed one makes the document
            // unreadable wherever it stands.
            (void)optionalInteger(s, "width");
            (void)optionalInteger(s, "height");
            const auto bitrate = numberOf(optionalText(s, "bit_rate"));
            (void)optionalText(s, "duration");
            // Streams of another type, or with none, are not counted, though their fields were
            // still checked above.
            if (type == "video") {
                ++videoCount;
                video = &s;
            } else if (type == "audio") {
                ++audioCount;
                audioBitrate += bitrate.value_or(0.0);
            }
        }
        if (videoCount != 1) return std::nullopt;
        const auto width = optionalInteger(*video, "width");
        const auto height = optionalInteger(*video, "height");
        if (!width || !height || *width < 1 || *height < 1) return std::nullopt;
        std::optional<double> duration = formatDuration;
        // The stream's duration is consulted only if the container gives none. A container
        // duration of "0" is not replaced and fails the next check.
        if (!duration) duration = numberOf(optionalText(*video, "duration"));
        if (!duration || *duration <= 0) return std::nullopt;
        const double videoBitrate = numberOf(optionalText(*video, "bit_rate")).value_or(0.0);
        // When no audio stream states a rate, audio is estimated as the rest of the container's
        // rate: 1,200,000 overall with 1,000,000 of video gives 200,000.
        if (audioBitrate == 0 && formatBitrate && *formatBitrate > videoBitrate) {
            audioBitrate = *formatBitrate - videoBitrate;
        }
        // 1920x1080 and 1080x1920 both give 1080. The minimum is taken in 64 bits and capped
        // before it is narrowed to int.
        const std::int64_t shortSide = std::min(*width, *height);
        return Probe{*duration, videoBitrate, audioBitrate,
                     static_cast<int>(std::min<std::int64_t>(shortSide, std::numeric_limits<int>::max())), audioCount};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The result has two layers: an error when the tool could not be run to its end, and an empty
// optional when it ran but the file is not usable. Callers test both before reading the `Probe`.
std::expected<std::optional<Probe>, InspectError> inspect(const std::filesystem::path& file, const Tools& tools,
                                                          std::stop_token stop) {
    if (!isExecutableFile(tools.ffprobe)) return std::unexpected(InspectError::unavailable);
    auto result = runTool(tools.ffprobe,
                          {"-v", "error", "-protocol_whitelist", "file", "-show_entries",
                           "stream=codec_type,width,height,bit_rate,duration:format=duration,bit_rate", "-of", "json",
                           fileArgument(file)},
                          tools.inspectDeadline, stop);
    if (!result) return std::unexpected(result.error());
    if (!result->succeeded()) return std::optional<Probe>();
    return parseProbe(result->standardOutput);
}

std::optional<Probe> probe(const std::filesystem::path& file, const Tools& tools, std::stop_token stop) {
    if (!hasAviExtension(file) || !isExecutableFile(tools.ffmpeg)) return std::nullopt;
    auto inspected = inspect(file, tools, stop);
    if (!inspected || !*inspected) return std::nullopt;
    // Decodes one video frame and discards it through the null muxer, because readable headers do
    // not prove that the picture data decodes. With `-xerror` a decoding error ends in a failing
    // exit.
    auto decoded = runTool(tools.ffmpeg,
                           {"-v", "error", "-nostdin", "-xerror", "-protocol_whitelist", "file", "-i",
                            fileArgument(file), "-map", "0:v:0", "-frames:v", "1", "-f", "null", "-"},
                           kDecodeTimeout, stop);
    if (!decoded || !decoded->succeeded()) return std::nullopt;
    return **inspected;
}

std::string scaleFilter(VideoQuality quality) {
    const std::string side = std::to_string(shortSide(quality));
    // With a side of 720, 1920x1080 takes h=min(1080,720)=720 and w=-2, which FFmpeg computes from
    // the aspect ratio as an even 1280. A 480x480 picture takes the second branch of both
    // expressions and stays 480x480. The single quotes keep the commas inside the expressions from
    // separating filters.
    return "scale=w='if(gt(iw,ih),-2,min(iw," + side + "))':h='if(gt(iw,ih),min(ih," + side + "),-2)',format=nv12";
}

namespace {

// One pass: the first video track scaled to the quality's short side and
// encoded with libx264 (in place of the platform's hardware H.264 encoder),
// every audio track as stereo AAC, metadata kept, chapters, subtitles and
// data tracks dropped, the index at the front.
std::vector<std::string> encodeArguments(const std::filesystem::path& source, VideoQuality quality,
                                         const std::filesystem::path& output) {
    // clang-format off
    return {"-v", "error", "-nostdin", "-xerror", "-y", "-protocol_whitelist", "file", "-hwaccel", "auto",
            "-i", fileArgument(source),
            "-map", "0:v:0", "-map", "0:a?", "-map_metadata", "0", "-map_chapters", "-1", "-sn", "-dn",
            "-vf", scaleFilter(quality),
            "-c:v", "libx264", "-threads", kEncoderThreads, "-b:v", std::to_string(targetBitrate(quality)),
            "-pix_fmt", "nv12", "-tag:v", "avc1",
            "-c:a", "aac", "-b:a", "128k", "-ar", "44100", "-ac", "2",
            "-max_muxing_queue_size", "4096", "-movflags", "+faststart",
            fileArgument(output)};
    // clang-format on
}

}  // namespace

std::expected<std::filesystem::path, Failure> transcode(const std::filesystem::path& source, VideoQuality quality,
                                                        const std::filesystem::path& scratchDir, const Tools& tools,
                                                        const std::function<void(double)>& onProgress,
                                                        std::stop_token stop) {
    using Stage = VideoCompressor::FailureStage;
    using Kind = Failure::Kind;
    if (!hasAviExtension(source) || !isExecutableFile(tools.ffmpeg))
        return std::unexpected(Failure{Kind::unavailable, std::nullopt});
    if (stop.stop_requested()) return std::unexpected(Failure{Kind::cancelled, std::nullopt});
    const auto sourceProbe = inspect(source, tools, stop);
    // Split off first so that a stop is not reported as a bad file; every other inspection error
    // becomes `unreadable` below.
    if (!sourceProbe && sourceProbe.error() == InspectError::cancelled) {
        return std::unexpected(Failure{Kind::cancelled, std::nullopt});
    }
    if (!sourceProbe || !*sourceProbe) return std::unexpected(Failure{Kind::unreadable, std::nullopt});
    const int audioTracks = (*sourceProbe)->audioTrackCount;

    const std::filesystem::path output =
        std::filesystem::absolute(scratchDir / (ScratchSpace::tempName() + ".mp4")).lexically_normal();
    std::error_code ec;
    // ffmpeg is started with `-y` and would overwrite whatever is here. This returns directly
    // instead of through `fail`, which would delete a file this call did not create.
    if (output == std::filesystem::absolute(source).lexically_normal() || std::filesystem::exists(output, ec)) {
        return std::unexpected(Failure{Kind::transcodeFailed, Stage::aviHelperValidation});
    }
    // From here on each failure leaves through this lambda, so no partial output stays behind.
    // Removing a file that was never created is harmless.
    auto fail = [&output](Failure failure) -> std::expected<std::filesystem::path, Failure> {
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
        return std::unexpected(failure);
    };

    if (onProgress) onProgress(0.02);
    auto run = runTool(tools.ffmpeg, encodeArguments(source, quality, output), std::chrono::milliseconds(0), stop);
    if (!run && run.error() == InspectError::cancelled) return fail(Failure{Kind::cancelled, std::nullopt});
    if (!run) return fail(Failure{Kind::transcodeFailed, Stage::aviHelperLaunch});
    // Catches a stop that arrived as the tool was finishing; even a complete output is then
    // discarded.
    if (stop.stop_requested()) return fail(Failure{Kind::cancelled, std::nullopt});
    if (!run->succeeded()) return fail(Failure{Kind::transcodeFailed, Stage::aviHelperEncode});

    const auto size = std::filesystem::file_size(output, ec);
    if (ec || size == 0) return fail(Failure{Kind::transcodeFailed, Stage::aviHelperValidation});
    // A clean exit is not enough: the output must also parse as one video stream with a size and a
    // positive duration, and a source with two audio tracks must yield two.
    const auto result = inspect(output, tools, stop);
    if (!result || !*result || (*result)->audioTrackCount != audioTracks) {
        return fail(Failure{Kind::transcodeFailed, Stage::aviHelperValidation});
    }
    if (onProgress) onProgress(1.0);
    return output;
}

}  // namespace tessary::FFmpegAVITranscoder
