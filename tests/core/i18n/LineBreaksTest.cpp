#include "core/i18n/LineBreaks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessary {
namespace LineBreaksTest {

// The texts as lines broken at every opportunity: each piece is as short
// as the rules allow.
std::vector<std::u16string> pieces(std::u16string_view text, std::string_view language) {
    std::vector<std::u16string> out;
    std::size_t start = 0;
    for (const auto& o : LineBreaks::opportunities(text, language)) {
        out.emplace_back(text.substr(start, o.offset - start));
        start = o.offset;
    }
    return out;
}

TEST(LineBreaks, EachLanguageBreaksOnlyWhereItsRulesAllow) {
    struct Case {
        const char* language;
        std::u16string text;
        std::vector<std::u16string> pieces;
    };
    const Case cases[] = {
        // Closing marks, small kana and the prolonged sound mark stay with
        // what comes before them.
        {"ja",
         u"見つけます。「テスト」（注）ちょっと",
         {u"見", u"つ", u"け", u"ま", u"す。", u"「テ", u"ス", u"ト」", u"（注）", u"ちょっ", u"と"}},
        {"ja", u"コピー、ファイル", {u"コ", u"ピー、", u"ファ", u"イ", u"ル"}},
        // Words stay whole; a hyphen ends a piece.
        {"de", u"Der Papierkorb-Ordner (leer).", {u"Der ", u"Papierkorb-", u"Ordner ", u"(leer)."}},
        {"en", u"a\nb c", {u"a\n", u"b ", u"c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(pieces(c.text, c.language), c.pieces);
    }
    const auto hard = LineBreaks::opportunities(u"a\nb", "en");
    ASSERT_EQ(hard.size(), 2u);
    EXPECT_EQ(hard[0], (LineBreaks::Opportunity{2, true}));
    EXPECT_EQ(hard[1], (LineBreaks::Opportunity{3, false}));
    EXPECT_TRUE(LineBreaks::opportunities(u"", "ja").empty());
}

TEST(LineBreaks, ForcedCutsKeepCharactersWholeAndNeverStartALineBadly) {
    // A surrogate pair, a letter with a combining accent, a flag.
    EXPECT_EQ(LineBreaks::characterEnds(u"a\U0001F600e\u0301\U0001F1EF\U0001F1F5"),
              (std::vector<std::size_t>{1, 3, 5, 9}));
    EXPECT_EQ(LineBreaks::cutPoints(u"a\U0001F600e\u0301\U0001F1EF\U0001F1F5"), (std::vector<std::size_t>{1, 3, 5, 9}));
    // Not before the prolonged sound mark, a closing bracket, a small kana or "!".
    EXPECT_EQ(LineBreaks::cutPoints(u"ピー）はちょっと!x"), (std::vector<std::size_t>{3, 4, 7, 9, 10}));
}

}  // namespace LineBreaksTest
}  // namespace tessary
