// Drives whole cleanups and checks that only what the user chose leaves the
// disk: not an excluded, locked or prefix-sibling folder, not the target of a
// link, and nothing of a review that a newer scan overtook.

#include <map>

#include "SessionFixture.h"

namespace tessary {
namespace CleanSafetyTest {
namespace fs = std::filesystem;
using test::folderItem;
using test::makeFolder;
using test::processEventsUntil;

class CleanSafetyTest : public test::SessionFixture {};

TEST_F(CleanSafetyTest, ADeepCleanRemovesOnlyTheChosenFoldersThemselves) {
    auto state = makeState();
    const fs::path big = env.home / "Big";
    makeFolder(env.home / "Precious", 10);
    // Verdict and what the user does, per folder; `kept` says it must survive.
    struct Folder {
        std::string rel;
        std::string verdict;
        bool kept;
    };
    const std::vector<Folder> folders = {
        {"chosen", "cleanable", false},       // holds a link to the precious folder
        {"p/b", "cleanable", false},          // chosen next to its prefix sibling
        {"p/bc", "confirm", true},            // never selected
        {"dropped", "cleanable", true},       // taken out of the plan on the plan screen
        {"locked", "not_recommended", true},  // the user tries to select it
        {"swapped", "cleanable", true},       // becomes a link after the plan opened: no longer what was offered
    };
    std::vector<ScanItem> items;
    std::map<std::string, std::string> verdictByName;
    for (const auto& f : folders) {
        makeFolder(big / f.rel, 100);
        items.push_back(folderItem(big / f.rel, 100));
        verdictByName[items.back().id.text()] = f.verdict;
    }
    fs::create_symlink(env.home / "Precious", big / "chosen/link");
    state->report().engines.deepInsightsProvider = [verdictByName](const std::vector<ScanItem>& asked,
                                                                   const std::string&,
                                                                   const InsightsService::RequestContext&) {
        InsightsService::Outcome outcome;
        for (const auto& item : asked) {
            InsightsService::ItemVerdict v;
            v.id = item.id.text();
            v.identity = "Folder";
            v.cost = "None";
            v.verdict = verdictByName.at(v.id);
            outcome.verdicts.push_back(std::move(v));
        }
        outcome.summary = InsightsService::DeepSummary{"Folders", "Mixed", "high", 0, "None"};
        return std::optional<InsightsService::Outcome>(std::move(outcome));
    };
    test::deepScan(*state, items);
    const auto known = state->review().deepItems();
    ASSERT_EQ(known.size(), folders.size());
    const auto byName = [&](const std::string& rel) {
        return *std::ranges::find_if(known, [&](const ScanItem& i) { return i.url.path == big / rel; });
    };

    state->review().toggleItem(byName("locked"));
    EXPECT_FALSE(state->review().isItemSelected(byName("locked")));
    state->review().proceedToDeepPlan();
    ASSERT_EQ(state->navigation().flow(), ScanFlow::plan());
    state->review().toggleItem(byName("dropped"));
    fs::rename(big / "swapped", big / "swapped-real");
    fs::create_symlink(env.home / "Precious", big / "swapped");

    state->clean().startClean();
    ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow() == ScanFlow::done(); }));
    for (const auto& f : folders) EXPECT_EQ(fs::exists(fs::symlink_status(big / f.rel)), f.kept) << f.rel;
    EXPECT_TRUE(fs::exists(env.home / "Precious/data.bin"));
    EXPECT_TRUE(fs::exists(big / "swapped-real/data.bin"));
    const auto& result = *state->clean().cleanResult();
    EXPECT_EQ(result.cleanedItems.size(), 2u);
    ASSERT_EQ(result.failedCount, 1);
    EXPECT_EQ(result.failures.front().path, (big / "swapped").string());
    EXPECT_EQ(result.failures.front().reason, CleanFailure::Reason::changed);
}

TEST_F(CleanSafetyTest, AReviewOfAnOvertakenScanIsNeverCleaned) {
    auto state = makeState();
    const auto cache = env.home / "Library/Caches/com.example.app";
    makeFolder(cache, 100);
    state->scan().engines.quickScanner = [cache](const DiskScanState::ScanProgress&, std::stop_token) {
        return std::vector<ScanGroup>{{GroupKind::systemCache, {folderItem(cache, 100)}}};
    };
    state->scan().startQuickScan();
    ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow() == ScanFlow::diagnosis(); }));
    state->quickSelection().proceedToQuickPlan();
    ASSERT_EQ(state->navigation().flow(), ScanFlow::plan());

    // A new scan from the plan: its result replaces the reviewed one.
    state->scan().startQuickScan();
    ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow() == ScanFlow::diagnosis(); }));
    EXPECT_FALSE(state->quickSelection().quickReview().has_value());
    EXPECT_FALSE(state->quickSelection().canCleanQuickPlan());
    state->clean().startClean();
    state->clean().startQuickClean();
    EXPECT_EQ(state->navigation().flow(), ScanFlow::diagnosis());
    EXPECT_FALSE(state->clean().cleanRunning());
    EXPECT_TRUE(fs::exists(cache / "data.bin"));
}

}  // namespace CleanSafetyTest
}  // namespace tessary
