#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/media/RandomAccessFile.h"

namespace tessary {

// Rewrites MP4 and QuickTime files whose only HEVC sample entry is "hev1"
// (parameter sets allowed in band) into copies tagged "hvc1", the form the
// rest of the media layer and the players accept. Four bytes of the copy
// change; no sample is touched. Reads only box headers, the sample
// descriptions and one hvcC, each by a positioned read. Stateless;
// synchronous on the caller's thread.
namespace Hev1Remuxer {

// Where the file's only HEVC sample entry keeps its type field.
struct Probe {
    std::uint64_t fourCCOffset = 0;
    bool operator==(const Probe&) const = default;
};

struct SampleEntry {
    std::string type;          // "hev1" or "hvc1"
    std::uint64_t offset = 0;  // of the type field
    bool operator==(const SampleEntry&) const = default;
};

// Why remuxCopy failed, by the step that failed.
struct RemuxError {
    enum class Step : std::uint8_t { remove, copy, open, seek, write, notHev1 };
    Step step = Step::copy;
    Error error;
};

// The file's single HEVC sample entry; none when it has none or several, or
// cannot be opened or sized.
[[nodiscard]] std::optional<SampleEntry> videoSampleEntry(const std::filesystem::path& path);

// A probe when the single HEVC entry is "hev1" and its hvcC carries VPS, SPS
// and PPS arrays each with at least one unit; none otherwise.
[[nodiscard]] std::optional<Probe> probe(const std::filesystem::path& path);

// Copies `source` to `destination` (replacing a file there) and writes
// "hvc1" at the probe's offset of the copy, after checking that the copy
// reads "hev1" there. On any failure after the old destination was removed,
// no destination file is left.
[[nodiscard]] std::expected<void, RemuxError> remuxCopy(const std::filesystem::path& source,
                                                        const std::filesystem::path& destination, const Probe& probe);

// The HEVC entries of [start, end), appended in file order. Descends the
// container boxes no deeper than the media layer's box-depth cap.
void collectVideoSampleEntries(const RandomAccessFile& file, std::uint64_t start, std::uint64_t end,
                               std::vector<SampleEntry>& into);

}  // namespace Hev1Remuxer
}  // namespace tessary
