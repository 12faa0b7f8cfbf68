/*
 * Runs sessions over a temporary home with lambdas in place of the scan engines, and checks what
 * reaches the disk or carries over into the next session: the quick selection, the report, the
 * history and the last-scan snapshot. A test plants state through a store before the session is
 * made, or produces it by running a scan. Engines are replaced after makeState and before the call
 * that uses them. Pending writes are waited for before a file is read back. Access grants and
 * reveals in the file manager are checked on the live state alone.
 */
#include <atomic>

#include "SessionFixture.h"
#include "core/history/DiskScanHistoryStore.h"
#include "core/history/ScanSnapshotStore.h"
#include "core/i18n/Localization.h"

namespace tessary {
namespace SessionPersistenceTest {

using test::folderItem;
using test::makeFolder;
using test::processEventsUntil;

class SessionPersistenceTest : public test::SessionFixture {
protected:
    // The file lies beside the report, where a session from makeState looks for its last scan.
    // Saving here before makeState is what gives that session something to import or restore.
    ScanSnapshotStore snapshots() const { return ScanSnapshotStore(tmp / "report/last-scan.json"); }
};

TEST_F(SessionPersistenceTest, QuickSelectionFollowsRulesDefaultsAndTheSavedChoice) {
    const auto cache = env.home / "Library/Caches/com.example.app";
    const auto logs = env.home / "Library/Caches/com.example.logs";
    ScanItem notDefault = folderItem(logs, 10);
    notDefault.recommend = false;
    const std::vector<ScanGroup> result{
        {GroupKind::systemCache, {folderItem(cache, 10), notDefault}},
        {GroupKind::unknownLarge, {folderItem(env.home / "Movies", 10)}},
    };
    struct Case {
        const char* name;
        std::optional<std::set<std::string>> saved;  // absent: nothing remembered
        std::vector<bool> switchedOff;               // per item, in result order
    };
    // The flags follow the order cache, logs, Movies. With nothing remembered only cache stays
    // selected: logs is not recommended, and Movies is in the unknownLarge group. An empty saved
    // set is a real choice of nothing, so all three are off; treating it as absent would give the
    // first row again.
    for (const Case& c : {Case{"defaults", std::nullopt, {false, true, true}},
                          Case{"empty saved choice", std::set<std::string>{}, {true, true, true}}}) {
        auto state = makeState();
        if (c.saved) {
            state->context().quickPreferencesStore().save(*c.saved);
        } else {
            // Both passes use the same fixture folders and settings, so the absence of a saved
            // choice is set up explicitly instead of relying on the order of the cases.
            state->context().quickPreferencesStore().clear();
        }
        state->scan().engines.quickScanner = [&](const DiskScanState::ScanProgress&, std::stop_token) {
            return result;
        };
        state->scan().startQuickScan();
        ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow() == ScanFlow::diagnosis(); })) << c.name;
        std::vector<bool> off;
        for (const auto& g : state->review().groups()) {
            for (const auto& item : g.items)
                off.push_back(state->quickSelection().quickExcludedItemIDs().contains(item.id));
        }
        EXPECT_EQ(off, c.switchedOff) << c.name;
    }
}

TEST_F(SessionPersistenceTest, ReportWritesKeepTheNewestCopyAndReachTheHistory) {
    auto state = makeState();
    const auto a = env.home / "Big/a";
    const auto b = env.home / "Big/b";
    makeFolder(a, 10);
    makeFolder(b, 10);
    const std::vector<ScanItem> items{folderItem(a, 10), folderItem(b, 10)};
    test::deepScan(*state, items);

    // Toggles return at once; the file ends with the last choice.
    for (int i = 0; i < 4; ++i) {
        // Four rounds over two folders make eight toggles, an even number for each, so both end up
        // selected again as the report left them.
        for (const auto& item : state->review().deepItems()) state->review().toggleItem(item);
    }
    state->review().toggleItem(state->review().deepItems()[0]);
    ASSERT_TRUE(state->waitForPendingWrites(std::chrono::seconds(20)));
    // A separate store object reads the file itself, not what the session holds in memory.
    auto saved = DeepSessionStore(reportFile()).load();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->items.size(), 2u);
    // Four flips keep both folders selected; the last toggle deselects the first.
    EXPECT_TRUE(saved->excluded.contains(state->review().deepItems()[0].id));
    EXPECT_FALSE(saved->excluded.contains(state->review().deepItems()[1].id));

    // One history row for the report, however often it was written.
    ASSERT_TRUE(processEventsUntil([&] { return state->history().diskScans().size() == 1; }));
    // The row can show in memory before its write has finished, and the history file is loaded
    // just below.
    ASSERT_TRUE(state->waitForPendingWrites(std::chrono::seconds(20)));
    EXPECT_EQ(state->history().diskScans()[0].id, state->report().deepSession()->id);
    EXPECT_EQ(state->history().diskScans()[0].mode, DiskScanRecord::Mode::deep);
    const auto records = DiskScanHistoryStore(state->context().diskScanStoreURL()).load();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].deepSession.has_value());
}

TEST_F(SessionPersistenceTest, FailedReportWriteIsReportedAndTheNextSuccessClearsIt) {
    auto state = makeState();
    makeFolder(env.home / "x", 1);
    test::deepScan(*state, {folderItem(env.home / "x", 1)});
    ASSERT_FALSE(state->report().deepStorageError());

    // Nothing queued may recreate the folder below.
    ASSERT_TRUE(state->waitForPendingWrites(std::chrono::seconds(20)));
    // Finished work may have queued results that start further writes once applied, so the loop
    // runs between two waits.
    QCoreApplication::processEvents();
    ASSERT_TRUE(state->waitForPendingWrites(std::chrono::seconds(20)));
    // The report's folder becomes a file: every write fails.
    const auto folder = reportFile().parent_path();
    std::filesystem::rename(folder, tmp / "report-away");
    std::ofstream(folder) << "not a folder";
    EXPECT_FALSE(state->report().persistDeepSession());
    EXPECT_TRUE(state->report().deepStorageError());
    // A write still queued must fail against the blocking file now, not run while the folder is
    // being put back.
    ASSERT_TRUE(state->waitForPendingWrites(std::chrono::seconds(20)));
    // The plain file has to go first, because a folder cannot be renamed onto it.
    std::filesystem::remove(folder);
    std::filesystem::rename(tmp / "report-away", folder);
    EXPECT_TRUE(state->report().persistDeepSession());
    EXPECT_FALSE(state->report().deepStorageError());
}

TEST_F(SessionPersistenceTest, StartUpImportsAFreshQuickSnapshotIntoTheHistory) {
    snapshots().save({{GroupKind::systemCache, {folderItem(env.home / "Library/Caches/a", 10)}}}, true,
                     std::chrono::system_clock::now(), true, "quick-1");
    auto state = makeState();
    // An import error ends the wait as well, so a failure shows up in the next check at once and
    // not after the full time limit.
    ASSERT_TRUE(processEventsUntil(
        [&] { return !state->history().diskScans().empty() || state->history().diskHistoryError(); }));
    EXPECT_FALSE(state->history().diskHistoryError());
    ASSERT_EQ(state->history().diskScans().size(), 1u);
    EXPECT_EQ(state->history().diskScans()[0].id, "quick-1");
    EXPECT_EQ(state->history().diskScans()[0].mode, DiskScanRecord::Mode::quick);
}

TEST_F(SessionPersistenceTest, FullDiskAccessGrantIsNoticedAndDismissed) {
    // The fixture home starts empty; this gives the recheck a protected place to report as
    // blocked.
    std::filesystem::create_directories(env.home / "Library/Mail");
    auto state = makeState();
    std::atomic<bool> granted{false};
    // Takes the place of the fixture's checker, which answers true and would leave no change from
    // denied to granted to notice.
    state->fda().engines.fdaChecker = [&] { return granted.load(); };

    state->fda().recheckFDABlocked();
    ASSERT_FALSE(state->fda().fdaBlocked().empty());
    EXPECT_FALSE(state->fda().fdaJustGranted());
    granted = true;
    state->fda().recheckFDABlocked();
    EXPECT_TRUE(state->fda().fdaBlocked().empty());
    EXPECT_TRUE(state->fda().fdaJustGranted());
    state->fda().dismissFDABanner();
    EXPECT_FALSE(state->fda().fdaJustGranted());
    EXPECT_TRUE(state->fda().fdaBannerDismissed());

    int opened = 0;
    // Counts the requests in place of opening a real settings window.
    state->fda().engines.fdaSettingsOpener = [&] { ++opened; };
    state->fda().openFDASettings();
    EXPECT_EQ(opened, 1);
}

TEST_F(SessionPersistenceTest, RestartAfterTheGrantRestoresTheSnapshotAndTopsItUp) {
    const auto cache = env.home / "Library/Caches/com.example.app";
    makeFolder(cache, 10);
    // The false marks a scan made without full disk access, which is what makes the snapshot one
    // to restore and top up after the restart.
    snapshots().save({{GroupKind::systemCache, {folderItem(cache, 10)}}}, false, std::chrono::system_clock::now(), true,
                     "quick-1");
    auto state = makeState();
    const auto trashItem = folderItem(env.home / ".local/share/Trash/files/old", 20);
    std::atomic<int> topUps{0};
    state->scan().engines.fdaScanner = [&](const DiskScanState::ScanProgress&, std::stop_token) {
        ++topUps;
        return std::vector<ScanGroup>{{GroupKind::trash, {trashItem}}};
    };
    state->scan().resumeAfterFDARestart();
    ASSERT_TRUE(
        processEventsUntil([&] { return state->navigation().flow() == ScanFlow::diagnosis() && topUps.load() == 1; }));
    EXPECT_EQ(state->navigation().cleanMode(), CleanMode::quick);
    EXPECT_EQ(state->navigation().nav(), NavSection::smartScan);
    EXPECT_EQ(state->review().currentDiskScanID(), "quick-1");
    // The counter rises as the top-up begins, so its trash group may not have been applied yet.
    // Only the restored group is certain at this point.
    std::set<GroupKind> kinds;
    for (const auto& g : state->review().groups()) kinds.insert(g.kind);
    EXPECT_TRUE(kinds.contains(GroupKind::systemCache));

    // The snapshot is rewritten by the finished top-up with access granted:
    // a second restart finds nothing to restore.
    ASSERT_TRUE(state->waitForPendingWrites(std::chrono::seconds(20)));
    auto again = makeState();
    // The copied scanner still counts into the same `topUps`, so a top-up by the second session
    // would raise it to 2.
    again->scan().engines.fdaScanner = state->scan().engines.fdaScanner;
    again->scan().resumeAfterFDARestart();
    // The expected result is that nothing happens, which leaves no condition to wait for. All work
    // is run to its end before the state is checked.
    ASSERT_TRUE(test::drainSession(*again));
    EXPECT_EQ(again->navigation().flow(), ScanFlow::idle());
    EXPECT_EQ(topUps.load(), 1);
}

TEST_F(SessionPersistenceTest, AScanStartedDuringTheRestoreWins) {
    snapshots().save({{GroupKind::systemCache, {folderItem(env.home / "Library/Caches/old", 10)}}}, false,
                     std::chrono::system_clock::now(), true, "quick-1");
    auto state = makeState();
    std::atomic<int> topUps{0};
    state->scan().engines.fdaScanner = [&](const DiskScanState::ScanProgress&, std::stop_token) {
        ++topUps;
        return std::vector<ScanGroup>{};
    };
    const auto fresh = folderItem(env.home / "Library/Caches/fresh", 10);
    state->scan().engines.quickScanner = [&](const DiskScanState::ScanProgress&, std::stop_token) {
        return std::vector<ScanGroup>{{GroupKind::systemCache, {fresh}}};
    };
    state->scan().resumeAfterFDARestart();
    // The event loop does not run between these two calls, so the restore meets a session that
    // already has a newer scan under way.
    state->scan().startQuickScan();
    ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow() == ScanFlow::diagnosis(); }));
    // The fresh result is in place, but a late restore or its top-up could still replace it;
    // draining gives both their chance before the checks.
    ASSERT_TRUE(test::drainSession(*state));
    EXPECT_EQ(topUps.load(), 0);
    EXPECT_NE(state->review().currentDiskScanID(), "quick-1");
    ASSERT_EQ(state->review().groups().size(), 1u);
    EXPECT_EQ(state->review().groups()[0].items[0].url, fresh.url);
}

TEST_F(SessionPersistenceTest, RevealRefusesWhenAnyItemIsMissing) {
    auto state = makeState();
    const auto here = tmp.mkdir("home/here");
    std::vector<std::filesystem::path> revealed;
    state->navigation().engines.deepRevealProvider = [&](const std::vector<std::filesystem::path>& urls) {
        revealed = urls;
    };
    // Opening would succeed for any path, so the refusal of a plain file further down comes from
    // the check on the path itself.
    state->navigation().engines.finderOpenDirectoryProvider = [](const std::filesystem::path&) { return true; };

    // An empty request is refused without an error, since there is no item to name in one.
    EXPECT_FALSE(state->navigation().revealInFinder({}));
    EXPECT_FALSE(state->navigation().finderRevealError().has_value());
    // One missing path refuses the whole request, and `here` is not revealed on its own. The
    // message names the missing item with the home folder shortened, so gone below the home
    // becomes ~/gone.
    EXPECT_FALSE(state->navigation().revealInFinder({here, env.home / "gone"}));
    EXPECT_TRUE(revealed.empty());
    EXPECT_EQ(state->navigation().finderRevealError(), L("finder.unavailableBody", std::string("~/gone")));
    EXPECT_TRUE(state->navigation().revealInFinder({here}));
    // Checked without running the event loop: this provider has been called by the time
    // revealInFinder returns. The success also removes the error left by the refused request.
    EXPECT_EQ(revealed, std::vector<std::filesystem::path>{here});
    EXPECT_FALSE(state->navigation().finderRevealError().has_value());

    std::ofstream(here / "file") << "x";
    EXPECT_FALSE(state->navigation().openDirectoryInFinder(here / "file"));
    EXPECT_TRUE(state->navigation().finderRevealError().has_value());
    EXPECT_TRUE(state->navigation().openDirectoryInFinder(here));
}

}  // namespace SessionPersistenceTest
}  // namespace tessary
