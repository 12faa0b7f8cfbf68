#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "ui/theme/Formatters.h"

namespace tessary {
namespace FormattersTest {

class FormattersTest : public ::testing::Test {
protected:
    void SetUp() override { LocalizationManager::setCurrentCode("en"); }
    void TearDown() override { LocalizationManager::setCurrentCode("en"); }
};

TEST_F(FormattersTest, BytesRoundAsSpecifiedAndChangeUnitOnTheExactQuotient) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 KB"},
        {-1, "0 KB"},
        {-5'000'000'000, "0 KB"},
        {1, "1 byte"},  // a small file never reads as 0 KB
        {180, "180 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1500, "2 KB"},        // half way: up to even
        {2500, "2 KB"},        // half way: down to even
        {999'999, "1000 KB"},  // the unit changes only at the quotient 1
        {1'000'000, "1 MB"},
        {2'500'000, "2 MB"},
        {999'999'999, "1000 MB"},
        {1'000'000'000, "1.0 GB"},
        {1'250'000'000, "1.2 GB"},  // 1.25 is exact: to the even neighbour
        {1'350'000'000, "1.4 GB"},  // 1.35 is not exact and lies above
        {2'500'000'000'000, "2500.0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatBytes(c.bytes), c.text) << c.bytes;
}

// No size a label shows is ever negative: sizes, estimates and the size a
// file keeps after a saving, in every language, whatever the figures fed in.
TEST_F(FormattersTest, NoNegativeSizeReachesALabel) {
    const struct {
        std::int64_t size;
        std::int64_t saving;
        std::int64_t after;
    } changes[] = {
        {18'000'000, 30'000'000, 0},          // a saving larger than the file: "18 MB -> -12 MB" before
        {18'000'000, 12'000'000, 6'000'000},  // an ordinary saving
        {400, 1000, 0},                       // "-0 KB" before
        {5'000, -3'000, 5'000},               // a negative saving saves nothing
        {-10, 5, 0},                          // a size that is no size
        {0, 0, 0},
        {INT64_MAX, INT64_MIN, INT64_MAX},
    };
    for (const auto& c : changes) {
        EXPECT_EQ(bytesAfterSaving(c.size, c.saving), c.after) << c.size << " - " << c.saving;
    }
    const std::int64_t inputs[] = {INT64_MIN, -5'000'000'000, -12'000'000, -1000,   -999,     -400, -1, 0, 1, 180,
                                   999,       1000,           1499,        500'000, INT64_MAX};
    for (const char* language : {"en", "de", "fr", "ja", "ru", "zh-Hans"}) {
        LocalizationManager::setCurrentCode(language);
        for (const std::int64_t bytes : inputs) {
            for (const std::string& text : {formatBytes(bytes), formatEstimatedBytes(bytes), formatGB(bytes)}) {
                EXPECT_EQ(text.find('-'), std::string::npos) << language << " " << bytes << ": " << text;
                EXPECT_EQ(text.find("\u2212"), std::string::npos) << language << " " << bytes << ": " << text;
            }
        }
        for (const auto& c : changes) {
            const std::string text = formatEstimatedBytes(bytesAfterSaving(c.size, c.saving));
            EXPECT_EQ(text.find('-'), std::string::npos) << language << " " << text;
        }
    }
    LocalizationManager::setCurrentCode("en");
    // An estimate says it is one; what it estimates reads as any size.
    EXPECT_EQ(formatEstimatedBytes(6'000'000), "about 6 MB");
    EXPECT_EQ(formatEstimatedBytes(-4), "about 0 KB");
    EXPECT_EQ(formatBytes(-180), "0 KB");
    LocalizationManager::setCurrentCode("ru");
    EXPECT_EQ(formatBytes(2), "2 байта");
    EXPECT_EQ(formatBytes(5), "5 байт");
}

TEST_F(FormattersTest, DecimalSeparatorAndUnitFollowTheLanguage) {
    LocalizationManager::setCurrentCode("de");
    EXPECT_EQ(formatBytes(1'000'000'000), "1,0 GB");
    EXPECT_EQ(formatBytes(1'500'000), "2 MB");
    LocalizationManager::setCurrentCode("fr");
    EXPECT_EQ(formatBytes(2'300'000'000), "2,3 " + L("unit.gb"));
    LocalizationManager::setCurrentCode("en");
    EXPECT_EQ(formatBytes(2'300'000'000), "2.3 GB");
}

TEST_F(FormattersTest, WholeGigabytes) {
    EXPECT_EQ(formatGB(0), "0 GB");
    EXPECT_EQ(formatGB(512'000'000'000), "512 GB");
    EXPECT_EQ(formatGB(1'499'999'999), "1 GB");
}

TEST_F(FormattersTest, TildeOnlyAtAComponentBoundary) {
    const struct {
        const char* path;
        const char* home;
        const char* text;
    } cases[] = {
        {"/home/ann", "/home/ann", "~"},
        {"/home/ann/x", "/home/ann", "~/x"},
        {"/home/ann/Library/Caches", "/home/ann/", "~/Library/Caches"},
        {"/home/anna/x", "/home/ann", "/home/anna/x"},
        {"/home/annex", "/home/ann", "/home/annex"},
        {"/var/tmp", "/home/ann", "/var/tmp"},
        {"/home", "/home/ann", "/home"},
        {"/x", "/", "/x"},
        {"/x", "", "/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(tildePath(c.path, c.home), c.text) << c.path << " under " << c.home;
}

}  // namespace FormattersTest
}  // namespace tessary
