#include <gtest/gtest.h>

#include <cstdint>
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
        {499, "0 KB"},
        {500, "0 KB"},         // half way: to the even neighbour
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
