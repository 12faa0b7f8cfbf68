#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/model/VideoQuality.h"
#include "core/photos/PhotoCleaner.h"
#include "core/photos/PhotoLibraryChanging.h"
#include "core/photos/PhotoVideoLibrary.h"

namespace tessary {

// Replaces videos of the photo library by smaller HEVC copies: each chosen
// video is exported at a quality preset (up to three at once, a failed
// export retried once after the others), a copy is kept only when it is
// smaller than the original and passes the output validation, and all kept
// copies enter the library in one all-or-nothing change that creates a new
// video asset per copy (under the original's name, in its folder, with its
// file times, container tags, creation date, place and favourite mark) and
// moves the originals to the Trash, where they stay recoverable. The copies
// are written to a private temporary folder that is removed on every way out.
//
// Blocks the calling thread. A stop keeps further videos from starting;
// exports already running finish, and what was prepared is still applied.
// Videos never started count as failed, so that replaced plus failed is
// always the number of identifiers.
namespace PhotoVideoCompression {

inline constexpr int defaultConcurrency = 3;

// Whether `copy` may take the place of `original`: it decodes, its duration
// matches and it keeps the original's audio. The application passes the
// folder cleanup's output validation, FolderVideoReplacement::validates.
using Validator =
    std::function<bool(const std::filesystem::path& original, const std::filesystem::path& copy, std::stop_token)>;

// One export of a library file into `scratchDir`; the real one is
// VideoCompressor::exportFile as a QuickTime movie.
using Exporter = std::function<std::optional<std::filesystem::path>(
    const std::filesystem::path& source, VideoQuality quality, const std::filesystem::path& scratchDir)>;

struct Params {
    std::vector<std::string> ids;
    VideoQuality quality = VideoQuality::hd720;
    // Raised to 1 and capped at 3.
    int maxConcurrent = defaultConcurrency;
    // (done, total) on the calling thread, in order; total is ids.size().
    std::function<void(int done, int total)> onProgress;
    // Required: without a validator no original is replaced.
    Validator validate;
    Exporter exporter;                 // default: the export engine
    std::filesystem::path tempParent;  // default: $TMPDIR or /tmp
};

[[nodiscard]] PhotoCleanOutcome compress(PhotoLibraryChanging& library, PhotoVideoLibrary& videos, const Params& params,
                                         std::stop_token stop = {});

}  // namespace PhotoVideoCompression
}  // namespace tessary
