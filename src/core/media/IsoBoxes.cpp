/*
 * Steps through the sibling boxes of a byte range in a file. forEachBox has readHeader decode and
 * check the box at its position, hands it to the visitor and jumps to the box's end. To go down a
 * level, the visitor starts a new walk over the box's payload.
 */
#include "core/media/IsoBoxes.h"

#include <array>

namespace tessary::IsoBoxes {

std::optional<std::string> readFourCC(const RandomAccessFile& file, std::uint64_t offset) {
    std::array<std::uint8_t, 4> bytes{};
    auto got = file.readAt(offset, bytes);
    if (!got || *got != bytes.size()) return std::nullopt;
    std::string text;
    for (std::uint8_t b : bytes) {
        if (b >= 0x80) return std::nullopt;
        text.push_back(static_cast<char>(b));
    }
    return text;
}

std::optional<BoxHeader> readHeader(const RandomAccessFile& file, std::uint64_t p, std::uint64_t end) {
    if (p > end || end - p < 8) return std::nullopt;
    const auto sizeField = file.readBigEndian(p, 4);
    auto type = readFourCC(file, p + 4);
    if (!sizeField || !type) return std::nullopt;
    BoxHeader box{p, *sizeField, 8, std::move(*type)};
    if (*sizeField == 0) {
        box.size = end - p;
    } else if (*sizeField == 1) {
        const auto large = end - p >= 16 ? file.readBigEndian(p + 8, 8) : std::nullopt;
        if (!large || *large < 16) return std::nullopt;
        box.size = *large;
        box.headerSize = 16;
    }
    // A size of at least the header makes every step of forEachBox move forward, and one that fits
    // in end - p keeps box.end() inside the range. At p = 100 with end = 150, a size of 60 is
    // refused.
    if (box.size < box.headerSize || box.size > end - p) return std::nullopt;
    return box;
}

void forEachBox(const RandomAccessFile& file, std::uint64_t start, std::uint64_t end,
                const std::function<bool(const BoxHeader&)>& visit) {
    std::uint64_t p = start;
    while (p <= end && end - p >= 8) {
        const auto box = readHeader(file, p, end);
        if (!box || !visit(*box)) return;
        p = box->end();
    }
}

}  // namespace tessary::IsoBoxes
