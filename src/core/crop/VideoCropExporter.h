#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "core/crop/VideoCropError.h"
#include "core/crop/VideoCropInsets.h"
#include "core/media/EncoderLane.h"

namespace tessary {

// Writes a cropped copy of a video beside the place it is asked for: checks
// the source and the destination, plans the crop on the shown picture,
// re-encodes the video (H.264 High; HEVC for an hvc1 source; HEVC Main 10
// for HLG or PQ, keeping the transfer) into a hidden private scratch folder
// in the destination's folder, copies AAC sound packet for packet (other
// sound becomes AAC), puts the index before the media data so that the copy
// plays while it streams, reads the copy back to check it, makes sure the
// source did not change meanwhile and moves the copy into place. The source
// is never written, an existing destination is never replaced, and every
// way out removes the scratch folder.
//
// Stateless; an export blocks the calling thread (the sessions run it on
// their pool) and any number may run at once, each with its lane's share of
// the cores. The stop token is polled per packet while encoding and while
// checking; a stop ends the export with the `cancelled` kind. Progress is
// reported on the calling thread.
namespace VideoCropExporter {

// Scratch folders begin with this, and so do the files inside them.
inline constexpr std::string_view kScratchPrefix = ".morvanta-crop-";
// The largest difference between the copy's and the source's durations.
inline constexpr double kDurationTolerance = 0.25;

using Progress = std::function<void(double)>;

struct Options {
    // Encoder and decoder threads and the encoder's speed preset.
    EncoderLane lane = EncoderLane::share(1);
    // Scratch files of earlier exports older than this are purged from the
    // destination's folder before the export starts.
    std::chrono::seconds staleScratchAge{3600};
    // The replacement journal whose names that purge spares
    // (ScratchSpace::defaultJournalPath() when none).
    std::optional<std::filesystem::path> replacementJournal{};
};

// Writes the part of `source` that `insets` keep (fractions of the shown
// picture) as a new MPEG-4 file at `destination`, whatever its extension.
// Fails with destinationExists when anything is at the destination or it is
// the source itself (links resolved), unsupported for insets without a crop,
// a source that is not a regular file, has not exactly one video track, no
// positive duration, no usable crop or sound it cannot carry, validation
// when the copy does not check out, sourceChanged when the source changed
// meanwhile, cancelled on a stop, and failed with the media or file-system
// error otherwise (a destination name too long for its file system among
// them: that is no existing file). Nothing is written before the checks
// pass. Progress: the encoding's share of the source's duration scaled to
// 0.9 (in steps of at least 0.01), then 0.92 once encoding has ended, then
// 1.0 once the copy is in place; nothing after a failure.
[[nodiscard]] std::expected<void, VideoCropError> exportCrop(const std::filesystem::path& source,
                                                             const std::filesystem::path& destination,
                                                             const VideoCropInsets& insets,
                                                             const Progress& onProgress = {}, std::stop_token stop = {},
                                                             const Options& options = {});

}  // namespace VideoCropExporter
}  // namespace tessary
