#pragma once

#include <cstdint>
#include <expected>

#include "platform/Error.h"
#include "platform/media/RandomAccessFile.h"

namespace tessary {

// Looks at the sample tables of an MP4 or QuickTime file before FFmpeg's
// demuxer does. The demuxer builds its whole sample index while it opens a
// file, sized by what the tables declare: an edit list of a million entries
// in a 12 MB file made it copy the same samples a million times (minutes of
// work and gigabytes), and a fragment run can declare millions of samples in
// twenty bytes. The check walks the boxes the way the demuxer reads them (a
// size that runs past its parent is cut to the parent, tables count wherever
// the demuxer would take them, even inside a sample description) and
// estimates, from above, how many index entries the demuxer would hold.
//
// Stateless; reads through the caller's file with positioned reads, holds a
// small window of it and a track's edit list, and blocks for one pass over
// the tables. Files that are no MP4 cost one read.
namespace MovieIndexCheck {

// Most entries one table may declare (stts, stsc, stco, stsz, ...): the
// samples of about 38 hours at 60 frames a second.
inline constexpr std::uint64_t maxTableEntries = std::uint64_t{1} << 23;
// Most entries one edit list may declare. Edited movies have a handful.
inline constexpr std::uint64_t maxEditEntries = std::uint64_t{1} << 16;
// Most bytes of one sample description box.
inline constexpr std::uint64_t maxSampleDescriptionBytes = std::uint64_t{4} << 20;

// The most index entries the demuxer may build for a file of `fileSize`
// bytes: one for every 16 bytes of the file (a real sample takes far more),
// at least 65,536 and at most maxTableEntries.
[[nodiscard]] std::uint64_t indexBudget(std::uint64_t fileSize);

// Fails with EFBIG, naming the table, when a table declares more entries
// than the limits or than the rest of the file can hold, when the tables
// together declare more bytes than the file holds (each one read on past
// its box over the same bytes), when the estimated
// index exceeds indexBudget(), or when the file carries a compressed movie
// box (its tables could not be looked at before the demuxer inflates them).
[[nodiscard]] std::expected<void, Error> check(const RandomAccessFile& file);

// Whether the sample tables place bytes of a sample beyond the end of the
// file, as a download or a copy cut short inside its media data leaves
// them. One pass over the tables, no sample read: the cheap form of what a
// read of every sample would find. False for a file without a movie box
// and for one whose movie box places no chunk (a fragmented movie keeps
// its samples in fragments). Fails as check() does when the tables are
// beyond its limits.
[[nodiscard]] std::expected<bool, Error> samplesRunPastTheEnd(const RandomAccessFile& file);

// Whether a picture track's sample description carries a clean aperture
// (a clap box): the part of the picture meant to be shown, which the
// demuxer does not pass on. False for a file without a movie box. Fails as
// check() does when the tables are beyond its limits.
[[nodiscard]] std::expected<bool, Error> hasCleanAperture(const RandomAccessFile& file);

}  // namespace MovieIndexCheck
}  // namespace tessary
