#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
namespace Base64 {
std::string encode(std::string_view bytes);
// Strict: a length that is not a multiple of four, a character outside the
// alphabet, misplaced padding or non-zero pad bits give nothing.
std::optional<std::string> decode(std::string_view text);
}  // namespace Base64

}  // namespace tessary
