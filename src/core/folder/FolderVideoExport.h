#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

#include "core/media/AviRemuxer.h"
#include "core/media/EncoderLane.h"
#include "core/media/FFmpegAVITranscoder.h"
#include "core/media/FolderExportFailure.h"
#include "core/model/VideoQuality.h"
#include "core/support/SystemLog.h"

namespace tessary {

// The folder cleaner's video exporter: one video of the user's folder made
// into a smaller copy in a scratch folder, by whichever converter can take
// it, or the reason none could. Stateless; every operation blocks the
// calling thread and keeps nothing between calls.
namespace FolderCleaner {

// Lanes of the video compression that callers ask for by default.
inline constexpr int defaultVideoConcurrency = 3;

// A re-encoded copy in a scratch folder (the caller's to move or delete),
// or why there is none.
using ExportResult = std::expected<std::filesystem::path, FolderExportFailure>;
using ProgressHandler = std::function<void(double)>;

// What one export needs besides the file: where the media tools are, its
// share of the cores, where its diagnostic lines go and when to stop. The
// stop reaches the media tool; the other converters run to their end and
// the caller looks at the token afterwards.
struct VideoExportContext {
    // None by default, which leaves AVI files the native reader refuses
    // unsupported; fromMachine() finds the machine's.
    FFmpegAVITranscoder::Tools tools;
    EncoderLane lane = EncoderLane::share(defaultVideoConcurrency);
    // Receives the "FolderClean" lines and the converters' own.
    LogSink log = SystemLog::sink();
    std::stop_token stop;

    // The media tools where the machine has them.
    static VideoExportContext fromMachine();
};

// Turns one video of the user's folder into a smaller copy in its scratch
// folder, whatever its container and codec, choosing between the native
// AVI conversion, the media tool for AVI, the ordinary re-encode, the
// re-encode after the hev1 tag fix and the strict frame-by-frame re-encode.
// Never touches the source. `onProgress` may be called from the calling
// thread with fractions from 0 to 1.
[[nodiscard]] ExportResult exportForFolderResult(const std::filesystem::path& url, VideoQuality quality,
                                                 const ProgressHandler& onProgress, const VideoExportContext& context);
// The same, reduced to the copy or nothing.
[[nodiscard]] std::optional<std::filesystem::path> exportForFolder(const std::filesystem::path& url,
                                                                   VideoQuality quality,
                                                                   const VideoExportContext& context);

// The native conversion of an AVI file the AVI reader accepted, into
// `scratch`.
[[nodiscard]] ExportResult exportAvi(const std::filesystem::path& url, const AviRemuxer::Probe& probe,
                                     VideoQuality quality, const std::filesystem::path& scratch,
                                     const ProgressHandler& onProgress, const VideoExportContext& context);
// The media tool's result wins only over a failed native conversion, and
// only when it is a file or a failure more telling than "unsupported".
[[nodiscard]] ExportResult preferredAVIResult(ExportResult native, ExportResult fallback);

// Whether the shown video track of `url` can be decoded as it stands: a
// decoder exists, the picture is within the media layer's limits, its
// sample entry is not hev1 (the tag the rest of the media layer and the
// players refuse) and an H.264 or HEVC configuration holds every parameter
// set. False when the file cannot be opened or has no video.
[[nodiscard]] bool hasDecodableVideo(const std::filesystem::path& url);

}  // namespace FolderCleaner
}  // namespace tessary
