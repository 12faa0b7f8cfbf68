#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/folder/FolderCleanOutcome.h"
#include "core/folder/FolderContentType.h"
#include "core/folder/FolderModels.h"
#include "core/folder/FolderPlace.h"
#include "core/folder/FolderTrashing.h"
#include "platform/Error.h"

namespace tessary::FolderCleaner {

// Photos are decoded no larger than this on their long side.
inline constexpr int photoMaxPixel = 4032;
inline constexpr double photoQuality = 0.7;

// Parallel encodings for a machine of `processors`: 2 below 4, half of them
// below 8, else 4.
[[nodiscard]] int photoConcurrency(unsigned processors);
[[nodiscard]] int defaultPhotoConcurrency();

// The photo at `path` decoded upright (at most photoMaxPixel on its long
// side) and encoded again: as JPEG at quality 0.7 when it is a JPEG, else as
// HEIC at 0.7. The EXIF block travels with it, its orientation reset to
// upright because the pixels now are, and so does the ICC profile. A lossy
// re-encode; none when the photo cannot be read, decoded or encoded.
[[nodiscard]] std::optional<std::string> compressedData(const std::filesystem::path& path,
                                                        std::optional<FolderContentType> contentType);

using PhotoCompressor = std::function<std::optional<std::string>(const FolderMediaFile&)>;

struct ReplaceOptions {
    TrashOperation trash;  // default: the user's Trash
    // Where the swap is noted until the old file is in the Trash; default:
    // FolderReplacementJournal::defaultPath().
    std::optional<std::filesystem::path> journal;
};

// Puts `replacement` (a file in the original's folder) in the place of
// `original` and the original in the Trash, reaching the original again
// below the folder the scan listed it under and only while it is the file
// the scan saw (checked again just before it leaves its name; a change, or
// a link or a mount on its way, fails with FolderPlace::changed). Without
// `newExtension` the two are exchanged in one step under the original's
// name, and only then does the old file go to the Trash (under its own
// name): a Trash that refuses exchanges them back, so the photo is never
// only in the Trash. With `newExtension` the replacement first takes the
// first free name with that extension beside the original, then the
// original goes to the Trash; a refusal moves the replacement back. The
// replacement takes the original's file times and mode first. Gives
// the replacement's final path, or the failed step's error with everything
// as it was.
[[nodiscard]] std::expected<std::filesystem::path, Error> replace(const FolderPlace& place,
                                                                  const FolderMediaFile& original,
                                                                  const std::filesystem::path& replacement,
                                                                  const std::optional<std::string>& newExtension,
                                                                  const ReplaceOptions& options = {});
[[nodiscard]] std::expected<std::filesystem::path, Error> replace(const FolderMediaFile& original,
                                                                  const std::filesystem::path& replacement,
                                                                  const std::optional<std::string>& newExtension,
                                                                  const ReplaceOptions& options = {});
// The same for a file known only by its path, as it is now.
[[nodiscard]] std::expected<std::filesystem::path, Error> replace(const std::filesystem::path& original,
                                                                  const std::filesystem::path& replacement,
                                                                  const std::optional<std::string>& newExtension,
                                                                  const ReplaceOptions& options = {});

// Re-encodes the chosen photos, up to max(1, maxConcurrent) at a time, and
// replaces each photo whose new encoding is smaller, decodes, and whose
// original is unchanged since the scan (reached again as replace() does; the
// default encoder reads it that way too). Results are handled one at a time in
// completion order; `onItemDone` gets every photo's name, never two calls at
// once. The temporary file of each photo lies in the photo's own folder and
// is gone on every path.
[[nodiscard]] FolderCleanOutcome compressPhotos(const std::vector<FolderMediaFile>& photos,
                                                int maxConcurrent = defaultPhotoConcurrency(),
                                                const PhotoCompressor& compressor = {}, const ItemDone& onItemDone = {},
                                                const ReplaceOptions& options = {});

}  // namespace tessary::FolderCleaner
