/*
 * Checks how the analytics configuration is loaded from a resources folder: a small JSON object
 * with its four texts is read, while an absent folder or an unsuitable entry under the expected
 * name gives no configuration. Each unsuitable entry is made in a fresh temporary folder and
 * loaded through a bounded run, so memory growth is checked along with the result.
 */
#include "core/telemetry/AnalyticsPlatform.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/BoundedRun.h"
#include "support/TempDir.h"

namespace tessary {
namespace AnalyticsPlatformTest {

using test::TempDir;

constexpr const char* kName = "AnalyticsConfiguration.json";
constexpr const char* kGood =
    R"({"projectID":"p","bundleID":"b","appID":"a","endpoint":"https://analytics.example/collect"})";

TEST(AnalyticsPlatform, AConfigurationWithItsFourTextsIsRead) {
    TempDir dir;
    dir.write(kName, kGood);
    const auto c = AnalyticsConfiguration::load(dir.path());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->projectID, "p");
    EXPECT_EQ(c->endpoint, "https://analytics.example/collect");
    EXPECT_FALSE(AnalyticsConfiguration::load(dir / "missing"));
}

// Whatever sits in the resources folder under the configuration's name, the
// start goes on at once without analytics: a FIFO is never waited on, a huge
// or endlessly nested file is neither read in whole nor parsed.
TEST(AnalyticsPlatform, AFifoAHugeOrADeepFileIsNoConfigurationAndNeverHoldsUpTheStart) {
    struct Case {
        const char* what;
        // Receives the full path of the configuration, whose folder exists but which does not
        // exist itself; mkfifo would fail on a name already taken.
        std::function<void(const std::filesystem::path&)> make;
    };
    const std::vector<Case> cases = {
        {"a FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a 1 GiB sparse file",
         [](const auto& p) {
             // Valid JSON goes in first and the file is then extended with zero bytes to 2^30, so
             // its opening bytes alone look like a good configuration.
             std::ofstream(p, std::ios::binary) << kGood;
             std::filesystem::resize_file(p, std::uintmax_t{1} << 30);
         }},
        {"16 MiB of [", [](const auto& p) { std::ofstream(p, std::ios::binary) << std::string(16u << 20, '['); }},
        {"32 KiB of [", [](const auto& p) { std::ofstream(p, std::ios::binary) << std::string(32u << 10, '['); }},
        {"a folder", [](const auto& p) { std::filesystem::create_directory(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.make(dir / kName);
        const auto outcome = test::boundedRun([&] { return AnalyticsConfiguration::load(dir.path()) ? 1 : 0; }, 20);
        EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << outcome.peakGrowthBytes;
        EXPECT_EQ(outcome.result, 0);
    }
}

}  // namespace AnalyticsPlatformTest
}  // namespace tessary
