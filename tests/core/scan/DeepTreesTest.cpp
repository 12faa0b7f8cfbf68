#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/scan/DeepDirectoryScanner.h"
#include "core/scan/DeepInspection.h"
#include "core/scan/DeepScan.h"
#include "core/scan/ScanStages.h"
#include "support/DeepChain.h"
#include "support/TempDir.h"

namespace tessary {
namespace DeepTreesTest {
namespace fs = std::filesystem;
constexpr std::int64_t MiB = 1024 * 1024;

// A folder chain far deeper than a walk recursing once per level survives,
// in a home the scans go through: measured, inspected and scanned whole.
TEST(DeepTrees, AChainOfTwentyThousandLevelsIsMeasuredInspectedAndScanned) {
    test::TempDir t(test::DeepChain::scratchFolder());
    const fs::path chainRoot = t / "home/Documents/chain";
    test::DeepChain chain(chainRoot, 20000, 4 * MiB);

    DeepDirectoryScanner::Request request;
    request.roots = {t / "home/Documents"};
    request.minimum = MiB;
    const auto probes = DeepDirectoryScanner::scan(request);
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].url, chainRoot);
    EXPECT_EQ(probes[0].fileCount, chain.files());
    EXPECT_GE(probes[0].size, 4 * MiB);

    const auto inspection =
        ScanEngine::inspectDeepDirectory(ScanItem{.url = FileUrl::directory(chainRoot)}, t / "home");
    EXPECT_TRUE(inspection.complete);
    EXPECT_GE(inspection.measuredBytes, 4 * MiB);
    EXPECT_FALSE(inspection.items.empty());

    ScanEngine::ScanContext context;
    context.env.home = t / "home";
    context.env.systemRoot = t / "root";
    context.env.cacheHome = t / "home/.cache";
    context.fullDiskAccess = [] { return true; };
    // The whole quick scan and the deep scan go through the same folders.
    (void)ScanEngine::scan(context, {});
    (void)ScanEngine::scanDeep(context);
}

}  // namespace DeepTreesTest
}  // namespace tessary
