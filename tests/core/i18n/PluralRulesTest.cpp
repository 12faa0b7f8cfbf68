/*
 * Pins down which plural category a count takes in each language, and how the category is read
 * back from the end of a key. The first test runs a table of code, count and expected category,
 * then one extreme count by itself. The rules are called directly with a code, so no language has
 * to be installed.
 */
#include "core/i18n/PluralRules.h"

#include <gtest/gtest.h>

#include <limits>

namespace tessary {
namespace PluralRulesTest {

// The count is signed because the sign matters in some languages: -1 is "one" in French but
// "other" in English.
struct Case {
    const char* code;
    std::int64_t count;
    const char* category;
};

TEST(PluralRules, CategoriesOfEveryLanguage) {
    const Case cases[] = {
        // Russian: one / few / many by the last digits; the sign does not count.
        {"ru", 1, "one"},
        {"ru", 21, "one"},
        {"ru", 101, "one"},
        {"ru", -21, "one"},
        {"ru", 2, "few"},
        {"ru", 3, "few"},
        {"ru", 4, "few"},
        {"ru", 22, "few"},
        {"ru", 104, "few"},
        {"ru", 0, "many"},
        {"ru", 5, "many"},
        {"ru", 11, "many"},
        {"ru", 12, "many"},
        {"ru", 13, "many"},
        {"ru", 14, "many"},
        {"ru", 111, "many"},
        {"ru", 112, "many"},
        // French and Portuguese: below two is singular, -1 included.
        {"fr", 0, "one"},
        {"fr", 1, "one"},
        {"fr", -1, "one"},
        {"fr", 2, "other"},
        {"pt", 0, "one"},
        {"pt", 1, "one"},
        {"pt", -1, "one"},
        {"pt", 2, "other"},
        // No plural in East Asian languages, whatever the script subtag.
        {"ja", 1, "other"},
        {"ko", 1, "other"},
        {"zh-Hans", 1, "other"},
        {"zh-Hant", 0, "other"},
        // English and the rest: exactly 1.
        {"en", 1, "one"},
        {"en", 0, "other"},
        {"en", 2, "other"},
        {"en", -1, "other"},
        {"de", 1, "one"},
        {"de", 2, "other"},
        {"es", 1, "one"},
        {"es", -1, "other"},
        {"it", 1, "one"},
        {"EN", 1, "one"},
        {"RU-ru", 2, "few"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PluralRules::category(c.code, c.count), c.category) << c.code << " " << c.count;
    }
    // The magnitude of the smallest 64-bit value, 9223372036854775808, does not fit the signed
    // type, so plain negation would overflow. It ends in 8, which makes it "many".
    EXPECT_EQ(PluralRules::category("ru", std::numeric_limits<std::int64_t>::min()), "many");
}

// A category counts only as a whole last part after a dot, with something before it: "someone"
// merely ends in the letters, and ".other" has no family name.
TEST(PluralRules, SuffixOfFamilyKeys) {
    EXPECT_EQ(PluralRules::suffixCategory("scan.files.one"), "one");
    EXPECT_EQ(PluralRules::suffixCategory("scan.files.many"), "many");
    EXPECT_EQ(PluralRules::suffixCategory("scan.files"), "");
    EXPECT_EQ(PluralRules::suffixCategory("scan.someone"), "");
    EXPECT_EQ(PluralRules::suffixCategory(".other"), "");
}

}  // namespace PluralRulesTest
}  // namespace tessary
