#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessary {

// The text rules of what the AI client sends: hiding the user's home folder
// and cutting texts to a number of user-perceived characters. Pure functions
// of their arguments, safe on any thread. Text is UTF-8; invalid sequences
// count as ordinary characters and are kept.
namespace InsightsText {

// `path` with the home folder written as "~": first the home folder itself
// when the path lies inside it, then every "/Users/<name>" and
// "/home/<name>" piece (a name runs up to the next "/").
[[nodiscard]] std::string hideHomeInPath(std::string_view path, const std::filesystem::path& home);

// The same for free text, where a name also ends at white space: every
// "/Users/<name>" and "/home/<name>" piece becomes "~", and so does the home
// folder's own path when it stands as a whole path component.
[[nodiscard]] std::string hideHomeInText(std::string_view text, const std::filesystem::path& home);

// The first `count` extended grapheme clusters of `text`.
[[nodiscard]] std::string prefixCharacters(std::string_view text, std::size_t count);

// The length of `text` in UTF-16 code units.
[[nodiscard]] std::size_t utf16Length(std::string_view text);

// Whether `text` holds nothing but white space and line breaks (Unicode
// White_Space); true for the empty text.
[[nodiscard]] bool isBlank(std::string_view text);

}  // namespace InsightsText
}  // namespace tessary
