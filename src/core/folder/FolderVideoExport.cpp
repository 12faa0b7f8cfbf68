/*
 * Converts one video into a smaller file in a scratch folder, picking the converter by probing the
 * source. exportForFolderResult asks the AVI reader first, then whether the shown track decodes as
 * it stands, then for the hev1 tag, and last the strict transcoder; the order matters because each
 * test assumes the earlier ones said no. Only AVI has a second try: when the native conversion
 * fails, the media tool runs and preferredAVIResult picks which answer to report. Failures travel
 * back as values naming a kind or a stage, and the intermediate files made for AVI and hev1
 * sources are removed here before returning.
 */
#include "core/folder/FolderVideoExport.h"

#include <strings.h>

#include <string>
#include <system_error>

#include "core/folder/FolderOutputChecks.h"
#include "core/media/Hev1Remuxer.h"
#include "core/media/MediaAsset.h"
#include "core/media/ScratchSpace.h"
#include "core/media/TolerantVideoTranscoder.h"
#include "core/media/VideoCompressor.h"
#include "core/media/VideoFrameTiming.h"
#include "core/media/VideoStreamIntegrity.h"
#include "core/support/Environment.h"
#include "core/support/Uuid.h"
#include "platform/Paths.h"

namespace tessary::FolderCleaner {
namespace {

namespace fs = std::filesystem;
using Stage = VideoCompressor::FailureStage;
using Kind = FolderExportFailure::Kind;

constexpr std::string_view kExportCategory = "FolderClean";

std::unexpected<FolderExportFailure> failure(Kind kind) { return std::unexpected(FolderExportFailure::of(kind)); }
std::unexpected<FolderExportFailure> encodeFailed(Stage stage) {
    return std::unexpected(FolderExportFailure::encodeFailed(stage));
}

// The sink may be empty, and calling an empty std::function would throw.
void logError(const VideoExportContext& context, const std::string& line) {
    if (context.log) context.log(LogLevel::error, kExportCategory, line);
}

// The error_code overload reports failure without throwing, which matters because a destructor
// calls this during cleanup. A file that is already gone is not an error.
void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

VideoCompressor::ExportOptions exportOptions(VideoCompressor::FileType type, const fs::path& scratch,
                                             const ProgressHandler& onProgress, const VideoExportContext& context) {
    VideoCompressor::ExportOptions options;
    options.fileType = type;
    options.scratchDir = scratch;
    options.onProgress = onProgress;
    options.lane = context.lane;
    options.log = context.log;
    return options;
}

// The ordinary re-encode; a failed one is told apart by whether `judged`
// (the file whose stream is examined) is damaged.
ExportResult reencode(const fs::path& source, const fs::path& judged, VideoCompressor::FileType type,
                      VideoQuality quality, const fs::path& scratch, const ProgressHandler& onProgress,
                      const VideoExportContext& context) {
    auto exported = VideoCompressor::exportResult(source, quality, exportOptions(type, scratch, onProgress, context));
    if (exported) return *exported;
    // The stream is examined only after a failed encode, so a successful one never pays for it.
    // Any verdict other than corrupted keeps the encoder's own stage.
    if (VideoStreamIntegrity::probe(judged, context.stop) == VideoStreamIntegrity::Verdict::corrupted)
        return failure(Kind::corruptedStream);
    return encodeFailed(exported.error().stage);
}

ExportResult mediaToolTranscode(const fs::path& url, VideoQuality quality, const fs::path& scratch,
                                const ProgressHandler& onProgress, const VideoExportContext& context) {
    auto converted = FFmpegAVITranscoder::transcode(url, quality, scratch, context.tools, onProgress, context.stop);
    if (converted) return *converted;
    using ToolKind = FFmpegAVITranscoder::Failure::Kind;
    switch (converted.error().kind) {
        case ToolKind::transcodeFailed:
            return encodeFailed(converted.error().stage.value_or(Stage::aviTranscode));
        case ToolKind::unavailable:
        case ToolKind::unreadable:
            return failure(Kind::unsupportedFormat);
        // A cancelled run leaves the switch and is reported like a transcode that failed without
        // naming a stage, so only the stop token tells the two apart.
        case ToolKind::cancelled:
            break;
    }
    return encodeFailed(Stage::aviTranscode);
}

// The media tool's answer for an AVI file: unsupported when the tool is
// missing or its probe finds nothing usable.
ExportResult mediaToolResult(const fs::path& url, VideoQuality quality, const fs::path& scratch,
                             const ProgressHandler& onProgress, const VideoExportContext& context) {
    // Both refusals use unsupportedFormat, the one kind that makes preferredAVIResult keep the
    // native failure instead.
    if (!FFmpegAVITranscoder::isAvailable(context.tools)) return failure(Kind::unsupportedFormat);
    if (!FFmpegAVITranscoder::probe(url, context.tools, context.stop)) return failure(Kind::unsupportedFormat);
    return mediaToolTranscode(url, quality, scratch, onProgress, context);
}

// The hev1 tag fix: a copy tagged hvc1 beside the source, re-encoded like
// any other file and removed on every way out.
ExportResult exportHev1(const fs::path& url, const Hev1Remuxer::Probe& probe, VideoCompressor::FileType type,
                        VideoQuality quality, const fs::path& scratch, const ProgressHandler& onProgress,
                        const VideoExportContext& context) {
    const std::string sourceExt = Paths::extension(url.filename().string());
    // The random part keeps exports that share a scratch folder from writing to the same copy. The
    // source's extension is kept, with mp4 standing in when it has none.
    const fs::path copy = scratch / (std::string(ScratchSpace::prefix) + "remux-" + Uuid::random().text() + "." +
                                     (sourceExt.empty() ? std::string("mp4") : sourceExt));
    // Set up before the remux starts, so a partly written copy is removed when remuxing fails too.
    // It refers to `copy`, which is declared earlier and therefore outlives it; the re-encode has
    // finished by the time it runs.
    struct RemoveCopy {
        const fs::path& path;
        ~RemoveCopy() { removeQuietly(path); }
    } removeCopy{copy};
    if (auto copied = Hev1Remuxer::remuxCopy(url, copy, probe); !copied) {
        logError(context, "remuxCopy[" + url.filename().string() + "] 失败: " + copied.error().error.describe());
        return failure(Kind::unsupportedFormat);
    }
    return reencode(copy, copy, type, quality, scratch, onProgress, context);
}

}  // namespace

// Fills in the tools only: lane and log keep their defaults, and the stop token is one that never
// fires until the caller sets its own.
VideoExportContext VideoExportContext::fromMachine() {
    VideoExportContext context;
    context.tools = FFmpegAVITranscoder::Tools::from(Environment::fromMachine());
    return context;
}

bool hasDecodableVideo(const fs::path& url) {
    auto asset = MediaAsset::open(url);
    if (!asset) return false;
    const auto track = VideoFrameTiming::shownVideoTrack(*asset);
    // Refusing hev1 here is what lets exportForFolderResult go on to the tag fix; accepting it
    // would send the file to the ordinary re-encode.
    if (!track || track->oversized || track->codecTag == "hev1") return false;
    const MediaStreamInfo& info = asset->input().streams()[static_cast<std::size_t>(track->streamIndex)];
    if (!info.hasDecoder) return false;
    if (track->codecName == "h264" || track->codecName == "hevc") {
        // A length-prefixed stream needs its parameter sets before the first
        // picture; without them only the tolerant path can decode it.
        return TolerantVideoTranscoder::configurationIsComplete(track->codecName, track->configuration);
    }
    return true;
}

ExportResult preferredAVIResult(ExportResult native, ExportResult fallback) {
    // Testing `fallback` first guards the call to error(), which is undefined on a result that
    // holds a file. For example, a native aviMJPEG failure with no media tool installed stays the
    // aviMJPEG failure.
    if (!native && (fallback || fallback.error().kind != Kind::unsupportedFormat)) return fallback;
    return native;
}

ExportResult exportAvi(const fs::path& url, const AviRemuxer::Probe& probe, VideoQuality quality,
                       const fs::path& scratch, const ProgressHandler& onProgress, const VideoExportContext& context) {
    const std::string name = url.filename().string();
    fs::path output;
    if (probe.video.isMotionJPEG()) {
        auto converted =
            AviRemuxer::transcodeMotionJPEG(url, probe, quality, scratch, {.lane = context.lane, .log = context.log});
        if (!converted) {
            logError(context, "aviMJPEG[" + name + "] 转码失败");
            return encodeFailed(Stage::aviMJPEG);
        }
        output = *converted;
    } else {
        auto remuxed = AviRemuxer::remux(url, probe, scratch);
        if (!remuxed) {
            logError(context, "aviRemux[" + name + "] 失败: " + remuxed.error().describe());
            return failure(Kind::unsupportedFormat);
        }
        const auto joined = AviRemuxer::composition(*remuxed, scratch);
        // Stays as the answer when no composition can be made, so that case still passes through
        // the cleanup below.
        ExportResult exported = failure(Kind::unsupportedFormat);
        if (joined) {
            auto result = VideoCompressor::exportResult(
                *joined, quality, exportOptions(VideoCompressor::FileType::mpeg4, scratch, onProgress, context));
            exported = result ? ExportResult(*result) : encodeFailed(result.error().stage);
            // The composition can be the remuxed video itself, which is left to the discard below;
            // only a separate joined file is removed here.
            if (*joined != remuxed->video) removeQuietly(*joined);
        }
        // Must follow the export, which may still be reading the remuxed video, and precede the
        // error return, so both outcomes discard it.
        AviRemuxer::discard(*remuxed);
        if (!exported) return exported;
        output = *exported;
    }
    // Checked only when the source had audio, so a silent AVI passes. The output is deleted
    // because the caller gets a failure and no path to clean up.
    if (probe.audio && !canDecodeFirstAudioSample(output)) {
        removeQuietly(output);
        return encodeFailed(Stage::aviAudioValidation);
    }
    return output;
}

ExportResult exportForFolderResult(const fs::path& url, VideoQuality quality, const ProgressHandler& onProgress,
                                   const VideoExportContext& context) {
    // Taken from the source, and used for the hev1 copy as well; the native AVI path ignores it
    // and writes MPEG-4.
    const auto type = videoFileType(url);
    const fs::path scratch = ScratchSpace::directory(url);

    if (const auto probe = AviRemuxer::probe(url)) {
        ExportResult native = exportAvi(url, *probe, quality, scratch, onProgress, context);
        if (native) return native;
        return preferredAVIResult(std::move(native), mediaToolResult(url, quality, scratch, onProgress, context));
    }
    // Reached when the AVI reader refused the file. The comparison ignores case, so CLIP.AVI
    // matches too, and the media tool's answer is final: none of the converters below is tried.
    if (::strcasecmp(Paths::extension(url.filename().string()).c_str(), "avi") == 0)
        return mediaToolResult(url, quality, scratch, onProgress, context);

    if (hasDecodableVideo(url)) return reencode(url, url, type, quality, scratch, onProgress, context);
    if (const auto probe = Hev1Remuxer::probe(url))
        return exportHev1(url, *probe, type, quality, scratch, onProgress, context);
    // Asked first so that a file this decoder cannot take counts as unsupported, while a failure
    // during the transcode keeps its own reason.
    if (!TolerantVideoTranscoder::canDecode(url)) return failure(Kind::unsupportedFormat);
    auto strict =
        TolerantVideoTranscoder::transcodeStrict(url, quality, scratch, {.lane = context.lane, .log = context.log});
    if (!strict) return std::unexpected(strict.error());
    return strict->url;
}

// Passes an empty progress handler and drops the reason, so a cancelled, unsupported or damaged
// file all look the same to the caller.
std::optional<fs::path> exportForFolder(const fs::path& url, VideoQuality quality, const VideoExportContext& context) {
    auto result = exportForFolderResult(url, quality, {}, context);
    if (!result) return std::nullopt;
    return *result;
}

}  // namespace tessary::FolderCleaner
