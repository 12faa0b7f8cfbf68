#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessary {

// The two text foldings by which applications are compared: identifiers in
// lower case, application names with spaces removed and in lower case. Both
// use Unicode case mapping (root locale), so that names outside ASCII fold
// the same way on both sides of a comparison.
namespace AppText {

[[nodiscard]] std::string lower(std::string_view text);

// Removes every U+0020 space (and no other white space), then lower-cases.
[[nodiscard]] std::string normalizedName(std::string_view name);

// The number of user-perceived characters (grapheme clusters).
[[nodiscard]] std::size_t characterCount(std::string_view text);

// Lower-case comparison: both folded, then compared exactly.
[[nodiscard]] bool equalsLower(std::string_view a, std::string_view b);

}  // namespace AppText
}  // namespace tessary
