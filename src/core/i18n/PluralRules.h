#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tessary {

// The plural categories the string tables distinguish. The rules are our own
// small table rather than the full CLDR rules, so that every language picks
// exactly the entries its table was written for.
namespace PluralRules {

// "one", "few", "many" or "other" for a count in the language of `code`
// (only its first two letters count: "zh-Hant" is "zh").
std::string_view category(std::string_view code, std::int64_t count);

// The categories a language can produce, in the order one, few, many, other.
std::vector<std::string_view> categories(std::string_view code);

// The suffix of a plural-family key (".one" gives "one"), or empty.
std::string_view suffixCategory(std::string_view key);

}  // namespace PluralRules
}  // namespace tessary
