#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tessary {

// Where a line of text may end, by the Unicode line-breaking rules as ICU
// tailors them for a language: no line starts with a closing mark ("。",
// "、", "）", "」"), a small kana or a hyphen's right side, and a word of a
// Latin script is never split. Offsets count UTF-16 units, as the screens'
// strings do. Pure functions, callable from any thread.
namespace LineBreaks {

struct Opportunity {
    std::size_t offset = 0;  // the line may end before this unit
    bool mandatory = false;  // a line separator ends the line here
    bool operator==(const Opportunity&) const = default;
};

// Every place a line may end, ascending, the text's end last (nothing for an
// empty text). `languageCode` is one of ours ("ja", "de", "zh-Hans").
std::vector<Opportunity> opportunities(std::u16string_view text, std::string_view languageCode);

// The ends of the text's user-perceived characters, ascending.
std::vector<std::size_t> characterEnds(std::u16string_view text);

// Where a piece wider than a whole line is cut: the character ends before a
// character that may begin a line (not a closing mark, a small kana, "!"
// or "?"), so that even a forced cut leaves no line starting badly.
std::vector<std::size_t> cutPoints(std::u16string_view text);

}  // namespace LineBreaks
}  // namespace tessary
