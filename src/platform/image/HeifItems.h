#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessary {

// A reader of the item boxes of a HEIF file (where each item's data lies and
// which items an item is derived from), for what the decoder does not tell:
// how many bytes of coded data really stand behind a picture. A grid that
// names one small tile hundreds of times declares a huge picture over a few
// hundred bytes; counted here, that tile counts once. The bytes come from the
// user's files: every read is bounds-checked. Pure functions, any thread.
namespace HeifItems {

// The bytes of data `item` is made of: its own and those of every item it is
// derived from (a grid's tiles, an overlay's layers, an identity's source),
// each item counted once however often it is named, each extent only as far
// as the file holds it. None when the item boxes cannot be read or do not
// know the item.
[[nodiscard]] std::optional<std::uint64_t> codedBytes(std::string_view file, std::uint32_t item);

}  // namespace HeifItems
}  // namespace tessary
