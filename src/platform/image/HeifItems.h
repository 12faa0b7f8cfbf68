#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// A reader of the item boxes of a HEIF file (where each item's data lies and
// which items an item is derived from), for what the decoder does not tell:
// how many bytes of coded data really stand behind a picture. A grid that
// names one small tile hundreds of times declares a huge picture over a few
// hundred bytes; counted here, that tile counts once. The bytes come from the
// user's files: every read is bounds-checked. Pure functions, any thread.
namespace HeifItems {

struct Coded {
    // The bytes of data the item is made of: its own and those of every
    // item it is derived from (a grid's tiles, an overlay's layers, an
    // identity's source), each item counted once however often it is
    // named, each extent only as far as the file holds it.
    std::uint64_t bytes = 0;
    // Of every HEVC item in the file (the picture's tiles, and the
    // thumbnails, alpha and depth planes the decoder may take with it), the
    // largest frame that one's decoder configuration declares, and the most
    // pixels such a frame declares for each byte of its item's own data
    // (rounded up). The decoder allocates that frame whatever size the item
    // says it has; 0 when none declares.
    std::uint64_t largestFrame = 0;
    std::uint64_t densestFrame = 0;
};

// What stands behind `item`; none when the item boxes (or a decoder
// configuration among them) cannot be read, or do not know the item.
[[nodiscard]] std::optional<Coded> coded(std::string_view file, std::uint32_t item);

// An HEVC NAL unit's bytes with the emulation prevention bytes (the 3 of
// every 0 0 3) taken out: what its fields are read from.
[[nodiscard]] std::string unescapedNal(std::string_view nal);

}  // namespace HeifItems
}  // namespace tessary
