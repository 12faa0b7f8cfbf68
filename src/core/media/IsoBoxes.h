#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/media/RandomAccessFile.h"

namespace tessary {

// Reading the box structure of MP4 and QuickTime files in place: every
// header is a positioned read, offsets are 64-bit and checked against the
// enclosing range before any arithmetic, so a lying size never reads outside
// its parent or wraps around.
namespace IsoBoxes {

struct BoxHeader {
    std::uint64_t offset = 0;      // of the box's first byte
    std::uint64_t size = 0;        // the whole box, header included
    std::uint32_t headerSize = 8;  // 8, or 16 with a 64-bit size
    std::string type;              // four ASCII characters

    std::uint64_t payload() const { return offset + headerSize; }
    std::uint64_t end() const { return offset + size; }
};

// Four bytes at `offset` as ASCII text; none on a short read or a byte of
// 0x80 or above.
[[nodiscard]] std::optional<std::string> readFourCC(const RandomAccessFile& file, std::uint64_t offset);

// The box starting at `p` inside [p, end): a size field of 0 runs to `end`,
// 1 announces a 64-bit size after the type. None when the header cannot be
// read, the size is below its header or the box runs past `end`.
[[nodiscard]] std::optional<BoxHeader> readHeader(const RandomAccessFile& file, std::uint64_t p, std::uint64_t end);

// Calls `visit` for each box of [start, end) in order, stopping at the first
// malformed header (boxes before it stay visited). `visit` returns false to
// stop early.
void forEachBox(const RandomAccessFile& file, std::uint64_t start, std::uint64_t end,
                const std::function<bool(const BoxHeader&)>& visit);

}  // namespace IsoBoxes
}  // namespace tessary
