/*
 * Exercises the functions that turn keys, counts, numbers and dates into text for the language in
 * force. They read the process-wide tables and current code, which ScopedLocalization installs and
 * later restores; a test switches language midway with setCurrentCode. Lookup and plural tests use
 * the small tables below, whose gaps force the fallbacks, while the date and section tests keep
 * the real tables.
 */
#include "core/i18n/Localization.h"

#include <gtest/gtest.h>

#include <unicode/timezone.h>

#include "LocalizationTestSupport.h"

namespace tessary {
namespace LocalizationTest {

using test::ScopedLocalization;

// The gaps matter as much as the entries: German lacks "only.en" and has an empty "empty.de",
// Japanese lacks the "files" family, and "onlyOther" and "onlyBase" each lack plural forms.
// Filling one of them in would take away the fallback that a test below relies on.
std::map<std::string, StringTable, std::less<>> fixtureTables() {
    return {
        {"en",
         {{"greeting", "Hello"},
          {"only.en", "English only"},
          {"empty.de", "From English"},
          {"detail.fmt", "%@ of %@"},
          {"size.fmt", "%.1f GB free"},
          {"files.one", "%@ file"},
          {"files.other", "%@ files"},
          {"onlyOther.other", "%@ things"},
          {"onlyBase", "base with %@"},
          {"moved.other", "%@ files moved to %2$@"}}},
        {"de",
         {{"greeting", "Hallo"},
          {"empty.de", ""},
          {"detail.fmt", "%2$@ von %1$@"},
          {"size.fmt", "%.1f GB frei"},
          {"files.one", "%@ Datei"},
          {"files.other", "%@ Dateien"}}},
        {"ru", {{"files.one", "%@ файл"}, {"files.few", "%@ файла"}, {"files.many", "%@ файлов"}}},
        {"ja", {{"greeting", "こんにちは"}}},
    };
}

TEST(Localization, LookupFallsBackToEnglishThenToTheKey) {
    ScopedLocalization scope(fixtureTables(), "de");
    EXPECT_EQ(L("greeting"), "Hallo");
    EXPECT_EQ(L("only.en"), "English only");
    EXPECT_EQ(L("empty.de"), "From English");  // an empty entry counts as missing
    EXPECT_EQ(L("nowhere.key"), "nowhere.key");
    LocalizationManager::setCurrentCode("it");  // no table at all
    EXPECT_EQ(L("greeting"), "Hello");
}

TEST(Localization, FormatsTemplatesInTheLanguageInForce) {
    ScopedLocalization scope(fixtureTables(), "de");
    // German swaps the order through numbered placeholders: "%2$@ von %1$@" puts the second
    // argument, "Caches", first.
    EXPECT_EQ(L("detail.fmt", "Xcode", "Caches"), "Caches von Xcode");
    // The template rounds 12.34 to one decimal, and the language supplies the decimal comma.
    EXPECT_EQ(L("size.fmt", 12.34), "12,3 GB frei");
    LocalizationManager::setCurrentCode("en");
    EXPECT_EQ(L("detail.fmt", "Xcode", "Caches"), "Xcode of Caches");
    EXPECT_EQ(L("size.fmt", 12.34), "12.3 GB free");
}

TEST(Localization, PluralsPickTheFormOfTheLanguageAndFallBack) {
    ScopedLocalization scope(fixtureTables(), "ru");
    // The last digits decide, with the teens apart: 21 takes the form of 1, but 11 takes the form
    // of 5.
    const std::pair<std::int64_t, const char*> russian[] = {
        {1, "1 файл"}, {21, "21 файл"}, {3, "3 файла"}, {5, "5 файлов"}, {11, "11 файлов"}};
    for (const auto& [n, text] : russian) EXPECT_EQ(LP("files", n), text) << n;

    LocalizationManager::setCurrentCode("en");
    EXPECT_EQ(LP("files", 1), "1 file");
    EXPECT_EQ(LP("files", 0), "0 files");
    EXPECT_EQ(LP("onlyOther", 1), "1 things");    // no ".one": the ".other" form
    EXPECT_EQ(LP("onlyBase", 1), "base with 1");  // no suffixed form: the base key
    EXPECT_EQ(LP("absent.family", 3), "absent.family");
    // The count fills the first placeholder, so further arguments start at position 2, which is
    // where "%2$@" finds "Trash".
    EXPECT_EQ(LP("moved", 2, "Trash"), "2 files moved to Trash");

    // Japanese lacks the family: English, chosen by the English category.
    LocalizationManager::setCurrentCode("ja");
    EXPECT_EQ(LP("files", 1), "1 file");
    EXPECT_EQ(LP("files", 7), "7 files");
    // The language is passed explicitly, so "ja" being in force plays no part. The result is the
    // raw template, with its placeholder still unfilled.
    EXPECT_EQ(LocalizationManager::pluralTemplate("files", 5, "ru"), "%@ файлов");
}

TEST(Localization, CountsAndNumbersUseTheLanguagesGrouping) {
    ScopedLocalization scope(fixtureTables(), "de");
    // The count is grouped by the language before it goes into the template: dots in German,
    // commas in English.
    EXPECT_EQ(LP("files", 1234567), "1.234.567 Dateien");
    EXPECT_EQ(LNumber(1234), "1.234");
    LocalizationManager::setCurrentCode("en");
    EXPECT_EQ(LNumber(-1234567), "-1,234,567");
    EXPECT_EQ(LP("files", 1000), "1,000 files");
}

TEST(Localization, DatesAndMonthsFollowTheLanguage) {
    ScopedLocalization scope("en");
    // The default time zone is process-wide and decides which day an instant falls on, so it is
    // pinned to UTC here. ICU takes ownership of what adoptDefault receives, hence the release()
    // at the end. The checks in between are EXPECT_, which carry on after a failure; an ASSERT_
    // would return early and leave later tests in UTC.
    std::unique_ptr<icu::TimeZone> saved(icu::TimeZone::createDefault());
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    // 2024-03-05 12:00:00 UTC
    const auto date = std::chrono::system_clock::time_point(std::chrono::seconds(1709640000));
    EXPECT_EQ(LMonth(date, "en"), "March 2024");
    EXPECT_EQ(LMonth(date, "de"), "März 2024");
    EXPECT_EQ(LMonth(date, "ja"), "2024年3月");
    EXPECT_EQ(LDate(date, DateStyle::longStyle, DateStyle::none, "en"), "March 5, 2024");
    EXPECT_EQ(LDate(date, DateStyle::shortStyle, DateStyle::none, "de"), "05.03.24");
    // With neither a date nor a time style there is nothing to show, and the result is empty.
    EXPECT_EQ(LDate(date, DateStyle::none, DateStyle::none), "");
    LocalizationManager::setCurrentCode("fr");
    EXPECT_EQ(LDate(date, DateStyle::longStyle, DateStyle::none), "5 mars 2024");
    icu::TimeZone::adoptDefault(saved.release());
}

TEST(Localization, LegacySectionLabelsMapToKeys) {
    ScopedLocalization scope("de");
    EXPECT_EQ(LSection(std::nullopt), "");
    EXPECT_EQ(LSection(""), "");
    EXPECT_EQ(LSection("日志"), "Protokolle");
    EXPECT_EQ(LSection("启动项"), "Startobjekte");
    // A label without a mapping comes back as it is; a missing or an empty one gives an empty
    // text.
    EXPECT_EQ(LSection("Caches"), "Caches");
}

}  // namespace LocalizationTest
}  // namespace tessary
