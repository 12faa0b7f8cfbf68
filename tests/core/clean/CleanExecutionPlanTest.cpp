/*
 * Checks how a list of scan items is divided for execution: the indices of administrator items on
 * one side, and on the other the waves, groups of indices into the same list. Small builders make
 * items from bare paths, and the results are compared exactly, so the grouping and the order of
 * the indices both count. Made-up paths serve where only their text matters; the link cases build
 * real symlinks in a temporary folder.
 */
#include "core/clean/CleanExecutionPlan.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace tessary {
namespace CleanExecutionPlanTest {
namespace fs = std::filesystem;
using Waves = std::vector<CleanExecutionPlan::Wave>;

ScanItem at(const fs::path& p, std::vector<fs::path> extra = {}) {
    ScanItem item{.url = FileUrl::directory(p), .name = p.filename().string()};
    for (auto& e : extra) item.extraURLs.push_back(FileUrl::directory(e));
    return item;
}

ScanItem admin(const fs::path& p) {
    ScanItem item = at(p);
    item.adminCleanup = AdminCleanupAction::removeContents;
    return item;
}

ScanItem simulator(const fs::path& p) {
    ScanItem item = at(p);
    item.deviceID = "ABC";
    return item;
}

TEST(CleanExecutionPlan, AdministratorItemsGoToTheScriptAndNeverIntoAWave) {
    std::vector<ScanItem> items{admin("/x/a"), at("/x/b"), admin("/x/c")};
    EXPECT_EQ(CleanExecutionPlan::adminIndices(items), (std::vector<std::size_t>{0, 2}));
    // The 1 is the position in the full list: leaving out administrator items does not renumber
    // the others.
    EXPECT_EQ(CleanExecutionPlan::waves(items), (Waves{{1}}));
    EXPECT_TRUE(CleanExecutionPlan::waves(std::vector<ScanItem>{admin("/x/a")}).empty());
    EXPECT_TRUE(CleanExecutionPlan::waves(std::vector<ScanItem>{}).empty());
}

TEST(CleanExecutionPlan, WavesHoldAtMostTheLimitOfIndependentItems) {
    std::vector<ScanItem> four{at("/x/a"), at("/x/b"), at("/x/c"), at("/x/d")};
    EXPECT_EQ(CleanExecutionPlan::waves(four), (Waves{{0, 1, 2}, {3}}));
    EXPECT_EQ(CleanExecutionPlan::waves(four, 2), (Waves{{0, 1}, {2, 3}}));
    // A limit below one acts as one, so zero or a negative value can neither stall the plan nor
    // drop items.
    for (int limit : {0, 1, -5}) {
        EXPECT_EQ(CleanExecutionPlan::waves(four, limit), (Waves{{0}, {1}, {2}, {3}})) << limit;
    }
}

TEST(CleanExecutionPlan, OverlappingPathsAreSplitAndNeverReordered) {
    struct Case {
        const char* what;
        std::vector<ScanItem> items;
        Waves expected;
    };
    // Paths are compared by whole components: /x/b is a text prefix of /x/bc, yet the two are
    // independent and share a wave.
    const std::vector<Case> cases = {
        {"nested", {at("/x/a"), at("/x/a/b")}, {{0}, {1}}},
        {"outer after inner", {at("/x/a/b"), at("/x/a")}, {{0}, {1}}},
        {"equal", {at("/x/a"), at("/x/a/")}, {{0}, {1}}},
        {"dot segments", {at("/x/a"), at("/x/y/../a/z")}, {{0}, {1}}},
        {"sibling with a longer name", {at("/x/b"), at("/x/bc"), at("/x/b1")}, {{0, 1, 2}}},
        {"through an extra path", {at("/x/a", {"/y/q"}), at("/y/q/r")}, {{0}, {1}}},
        {"simulator alone", {at("/x/a"), simulator("/s/dev"), at("/x/b")}, {{0}, {1}, {2}}},
        {"conflict starts a new wave", {at("/x/a"), at("/x/b"), at("/x/a/c")}, {{0, 1}, {2}}},
        {"root contains everything", {at("/"), at("/x")}, {{0}, {1}}},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanExecutionPlan::waves(c.items), c.expected) << c.what;
}

TEST(CleanExecutionPlan, ALinkIntoAnotherItemsFolderOverlapsIt) {
    test::TempDir t;
    t.mkdir("real/inner");
    fs::create_symlink(t / "real/inner", t / "alias");
    fs::create_symlink(t / "real", t / "whole");
    std::vector<ScanItem> items{at(t / "real"), at(t / "alias"), at(t / "other")};
    // The alias resolves to real/inner, inside item 0, so it has to wait. The path t/other does
    // not exist and still joins it in the second wave.
    EXPECT_EQ(CleanExecutionPlan::waves(items), (Waves{{0}, {1, 2}}));
    std::vector<ScanItem> viaLinkFirst{at(t / "whole/inner/file"), at(t / "real/inner")};
    EXPECT_EQ(CleanExecutionPlan::waves(viaLinkFirst), (Waves{{0}, {1}}));
}

}  // namespace CleanExecutionPlanTest
}  // namespace tessary
