/*
 * Checks the wording of folder progress and of the remaining time against literal texts in English
 * and German. The language is process-wide state, so the fixture puts it back to English around
 * each test, and the numbers' grouping must follow it as well as the words.
 */
#include "core/folder/FolderProgressText.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"

namespace tessary {
namespace FolderProgressTextTest {

class FolderProgressTextTest : public ::testing::Test {
protected:
    void SetUp() override { LocalizationManager::setCurrentCode("en"); }
    // A test that switched to German would otherwise leave that language to later tests in the
    // same process.
    void TearDown() override { LocalizationManager::setCurrentCode("en"); }
};

TEST_F(FolderProgressTextTest, CountsFollowTheApplicationsLanguage) {
    const FolderVideoProgress comparing{FolderVideoProgress::Phase::comparing, 1200, 3400};
    EXPECT_EQ(tessary::FolderProgressText::videoAnalysis(comparing), "Comparing clips: 1,200 of 3,400");
    EXPECT_EQ(tessary::FolderProgressText::videoAnalysis({FolderVideoProgress::Phase::analyzing, 3, 50}),
              "Analyzing videos: 3 of 50");
    EXPECT_EQ(tessary::FolderProgressText::workCount(12345, 20000), "12,345 of 20,000 files");
    // The same progress value is worded again, so the language must be read at the call, not when
    // the value was made.
    LocalizationManager::setCurrentCode("de");
    EXPECT_EQ(tessary::FolderProgressText::videoAnalysis(comparing), "Clips werden verglichen: 1.200 von 3.400");
    EXPECT_EQ(tessary::FolderProgressText::workCount(12345, 20000), "12.345 von 20.000 Dateien");
}

TEST_F(FolderProgressTextTest, RemainingTimeTable) {
    const auto lessThanMinute = L("folder.working.eta.lessThanMinute");
    const auto minutes = [](std::string m) { return L("folder.working.eta.minutes", m); };
    const auto hours = [](std::string h, std::string m) { return L("folder.working.eta.hours", h, m); };
    // Seconds are rounded to whole minutes before hours are split off: 3569 s is 59.48 and stays
    // 59 min, 3570 s is 59.5 and becomes 1 h 0 min, 7290 s is 121.5 and becomes 2 h 2 min. Below
    // 60 s nothing is rounded up, and NaN and negative values read as less than a minute.
    const std::pair<double, std::string> table[] = {
        {0, lessThanMinute},     {59.9, lessThanMinute},  {std::numeric_limits<double>::quiet_NaN(), lessThanMinute},
        {-5, lessThanMinute},    {60, minutes("1")},      {89, minutes("1")},
        {90, minutes("2")},      {3569, minutes("59")},   {3570, hours("1", "0")},
        {7199, hours("2", "0")}, {7290, hours("2", "2")},
    };
    for (const auto& [seconds, text] : table)
        EXPECT_EQ(tessary::FolderProgressText::remaining(seconds), text) << seconds;
    EXPECT_EQ(minutes("7"), "About 7 min left");
    EXPECT_EQ(hours("1", "5"), "About 1 h 5 min left");
}

}  // namespace FolderProgressTextTest
}  // namespace tessary
