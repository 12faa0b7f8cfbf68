/*
 * Checks that a text already rendered in one language can be rendered again in another. The text
 * is matched against the source language's entries and templates, its arguments are read back and
 * translated in turn, and the target's template is filled with them. The tests cover whole texts
 * first, then plural families and the result cache, and last the matching and number reading
 * underneath. The tables come from ScopedLocalization, while the cache outlives a single call.
 */
#include "core/i18n/ScanTextRelocalizer.h"

#include <gtest/gtest.h>

#include "LocalizationTestSupport.h"
#include "core/i18n/Localization.h"

namespace tessary {
namespace ScanTextRelocalizerTest {

using namespace ScanTextRelocalizer;
using test::ScopedLocalization;

// German differs visibly from English in these entries, so a text left untranslated shows up.
// Russian and Japanese are incomplete, and "it" has no table at all, which the fallback checks
// need.
std::map<std::string, StringTable, std::less<>> tables() {
    return {
        {"en",
         {{"item.section.logs", "Logs"},
          {"item.section.caches", "Caches"},
          {"item.name.appCacheFmt", "%@ cache"},
          {"item.detail.pairFmt", "%@ in %@"},
          {"item.detail.backupFmt", "Backup of %@ (%d files)"},
          {"item.detail.swapFmt", "%2$@ for %1$@"},
          {"item.detail.wrapFmt", "[%@]"},
          {"item.files.one", "%@ file"},
          {"item.files.other", "%@ files"},
          {"item.percentFmt", "%d%% of %@"},
          {"time.minutesFmt", "%d min"},
          {"scan.step.readingFmt", "Reading %@"}}},
        {"de",
         {{"item.section.logs", "Protokolle"},
          {"item.section.caches", "Caches (de)"},
          {"item.name.appCacheFmt", "%@-Cache"},
          {"item.detail.pairFmt", "%@ in %@ (de)"},
          {"item.detail.backupFmt", "Backup von %@ (%d Dateien)"},
          {"item.detail.swapFmt", "%1$@ <- %2$@"},
          {"item.detail.wrapFmt", "{%@}"},
          {"item.files.one", "%@ Datei"},
          {"item.files.other", "%@ Dateien"},
          {"item.percentFmt", "%d %% von %@"},
          {"time.minutesFmt", "%d Min."},
          {"scan.step.readingFmt", "Lese %@"}}},
        {"ru",
         {{"item.files.one", "%@ файл"},
          {"item.files.few", "%@ файла"},
          {"item.files.many", "%@ файлов"},
          {"item.section.logs", "Журналы"}}},
        {"ja", {{"item.section.logs", "ログ"}}},
    };
}

TEST(ScanTextRelocalizer, ReRendersPlainEntriesTemplatesAndNestedArguments) {
    ScopedLocalization scope(tables(), "en");
    // Arguments are translated before they are placed: in "Logs in Caches" the second becomes
    // "Caches (de)", and the German template adds its own " (de)". A "%d" argument is read as a
    // number and written without grouping, so "1,234" becomes 1234, and text that is no number
    // becomes 0.
    const std::pair<const char*, const char*> cases[] = {
        {"Logs", "Protokolle"},
        {"Xcode cache", "Xcode-Cache"},                        // free-text argument stays
        {"Logs in Caches", "Protokolle in Caches (de) (de)"},  // both arguments translated
        {"Backup of iPhone (1,234 files)", "Backup von iPhone (1234 Dateien)"},
        {"Backup of iPhone (many files)", "Backup von iPhone (0 Dateien)"},  // unreadable integer
        {"B for A", "A <- B"},                                               // positions travel with their values
        {"50% of Logs", "50 % von Protokolle"},                              // "%%" is a literal percent sign
        {"[[[Logs]]]", "{{{Logs}}}"},                                        // the fourth level is left as it was
        {"[[Logs]]", "{{Protokolle}}"},
        {"12 min", "12 Min."},
        {"Reading Logs", "Reading Logs"},  // outside the default prefixes
        {"Something else", "Something else"},
    };
    for (const auto& [en, de] : cases) EXPECT_EQ(relocalizeScanText(en, "en", "de"), de) << en;
    const std::vector<std::string> stepPrefix = {"scan.step."};
    // With its prefix passed in, the step template is found. The argument "x" matches no entry and
    // stays.
    EXPECT_EQ(relocalizeScanText("Reading x", "en", "de", stepPrefix), "Lese x");
}

TEST(ScanTextRelocalizer, PluralFamiliesPickTheTargetCategory) {
    ScopedLocalization scope(tables(), "en");
    // The number in the text picks the target form, not the form it was matched with: "5 files"
    // matches the English "other" form, yet Russian needs "many" for 5 and "few" for 22.
    EXPECT_EQ(relocalizeScanText("5 files", "en", "ru"), "5 файлов");
    EXPECT_EQ(relocalizeScanText("1 file", "en", "ru"), "1 файл");
    EXPECT_EQ(relocalizeScanText("22 files", "en", "ru"), "22 файла");
    EXPECT_EQ(relocalizeScanText("1 file", "en", "de"), "1 Datei");
    // Japanese has no entry of the family at all.
    EXPECT_EQ(relocalizeScanText("5 files", "en", "ja"), "5 files");
}

TEST(ScanTextRelocalizer, MemoisesResultsButNotTheTrivialPaths) {
    ScopedLocalization scope(tables(), "en");
    // The cache is shared by the process and may already hold entries from other tests, so only
    // growth from this point is compared. The text used next must not be one that another test has
    // already looked up for the same languages.
    const size_t before = cacheSize();
    EXPECT_EQ(relocalizeScanText("Unrecognised text", "en", "de"), "Unrecognised text");
    // A text without a match is stored too, so the repeated call adds no second entry.
    EXPECT_EQ(cacheSize(), before + 1);
    EXPECT_EQ(relocalizeScanText("Unrecognised text", "en", "de"), "Unrecognised text");
    EXPECT_EQ(cacheSize(), before + 1);
    // The same language on both sides, or a target without a table, returns the text at once and
    // leaves the cache alone.
    EXPECT_EQ(relocalizeScanText("Logs", "en", "en"), "Logs");
    EXPECT_EQ(relocalizeScanText("Logs", "en", "it"), "Logs");
    EXPECT_EQ(cacheSize(), before + 1);
}

TEST(ScanTextRelocalizer, MatchesTemplatesAndReadsArguments) {
    ScopedLocalization scope(tables(), "en");
    auto m = formatMatch("B and A", "%2$@ and %1$@");
    ASSERT_TRUE(m);
    // Arguments are ordered by their number, not by their place in the text: "A" stands last but
    // is number 1.
    EXPECT_EQ(*m, (std::vector<FormatArgument>{{"A", "@"}, {"B", "@"}}));
    m = formatMatch("x (3)", "%3$@ (%1$d)");
    ASSERT_TRUE(m);
    // Number 2 never occurs in the template, but keeps its slot as an empty text so that "x"
    // remains the third argument.
    EXPECT_EQ(*m, (std::vector<FormatArgument>{{"3", "d"}, {"", "@"}, {"x", "@"}}));
    // A template without placeholders gives no match at all, not an empty list.
    EXPECT_FALSE(formatMatch("anything", "no placeholders"));
    EXPECT_FALSE(formatMatch("cache", "%@ cache"));  // a placeholder takes at least one character
    EXPECT_TRUE(formatMatch("line\nbreak cache", "%@ cache"));
    EXPECT_FALSE(formatMatch("a.b", "%@ b"));  // literals are not patterns

    EXPECT_EQ(localizedArguments("Backup of iPad (7 files)", "en", "item.detail.backupFmt"),
              (std::vector<std::string>{"iPad", "7"}));
    // There is no result in three cases: the text does not fit the template, the key is unknown,
    // or the language has no table.
    EXPECT_FALSE(localizedArguments("Something else", "en", "item.detail.backupFmt"));
    EXPECT_FALSE(localizedArguments("iPad cache", "en", "item.unknown"));
    EXPECT_FALSE(localizedArguments("iPad cache", "it", "item.name.appCacheFmt"));

    // The separator is read by the language's own rules, so "1.234" in German is one thousand two
    // hundred and thirty-four.
    EXPECT_EQ(localizedInteger("1.234", "de"), 1234);
    EXPECT_EQ(localizedInteger("1,234", "en"), 1234);
    EXPECT_EQ(localizedInteger("+42", "en"), 42);
    EXPECT_EQ(localizedInteger("-7", "de"), -7);
    // The whole text must be a number; leading digits alone do not count.
    EXPECT_EQ(localizedInteger("12abc", "en"), std::nullopt);
    EXPECT_EQ(localizedInteger("", "en"), std::nullopt);
}

}  // namespace ScanTextRelocalizerTest
}  // namespace tessary
