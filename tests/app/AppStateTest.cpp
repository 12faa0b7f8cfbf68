/*
 * Tests AppState with scanner lambdas in place of real disk scans: how results arrive, how stale
 * ones are dropped, which items start selected, and the figures on the home screen. A scan started
 * here delivers its result through the event loop, so the tests start it, pump events until the
 * flow reaches diagnosis, and only then read groups or selections. The lambdas capture test locals
 * by reference, so those locals must stay alive while a scanner can still run.
 */
#include "app/AppState.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>

#include "AppStateFixture.h"
#include "QtTestSupport.h"
#include "app/AppSettings.h"
#include "core/clean/DiskScanHistoryStore.h"
#include "core/i18n/Localization.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

using test::processEventsUntil;

ScanItem item(const std::filesystem::path& path, std::int64_t size, bool readOnly = false) {
    return test::folderItem(path, size, readOnly);
}

class AppStateTest : public test::StateTestBase {
protected:
    std::unique_ptr<AppState> makeState() { return makeBareState(); }
};

TEST_F(AppStateTest, QuickScanResultArrivesOnTheMainThreadWithSnapshotAndRecord) {
    auto state = makeState();
    // Starts as true, so the later check fails if the scanner never ran as well as if it ran on
    // the main thread.
    std::atomic<bool> scannerOnMainThread{true};
    QThread* const mainThread = QThread::currentThread();
    const auto cache = env.home / "Library/Caches/com.example";
    const auto leftover = env.home / "Library/Application Support/Old";
    state->quickScanner = [&](const AppState::ScanProgress& progress, std::stop_token) {
        scannerOnMainThread = QThread::currentThread() == mainThread;
        progress("Caches");
        return std::vector<ScanGroup>{
            {GroupKind::systemCache, {item(cache, 4096), item(leftover, 100, true)}},
        };
    };
    QThread* appliedOn = nullptr;
    // Connected without a context object, the lambda runs directly in the thread that emits the
    // signal, so it records where the result was applied.
    QObject::connect(state.get(), &AppState::resultChanged, [&] { appliedOn = QThread::currentThread(); });

    state->startQuickScan("home_quick");
    // No event has been processed yet: the flow, mode, section and busy flag must already be set
    // when startQuickScan returns.
    ASSERT_EQ(state->flow().kind(), ScanFlow::Case::scanning);
    EXPECT_EQ(state->flow().detail(), L("quick.scan.preparing"));
    EXPECT_EQ(state->cleanMode(), CleanMode::quick);
    EXPECT_EQ(state->nav(), NavSection::smartScan);
    EXPECT_TRUE(state->diskWorkInProgress());

    ASSERT_TRUE(processEventsUntil([&] { return state->flow().kind() == ScanFlow::Case::diagnosis; }));
    EXPECT_FALSE(scannerOnMainThread);
    EXPECT_EQ(appliedOn, mainThread);
    ASSERT_EQ(state->groups().size(), 1u);

    // The read-only item has no quick rule: it starts switched off.
    const auto& items = state->groups()[0].items;
    EXPECT_FALSE(state->quickExcludedItemIDs().contains(items[0].id));
    EXPECT_TRUE(state->quickExcludedItemIDs().contains(items[1].id));
    // Only the cache folder's 4096 bytes count; the 100 bytes of the read-only item are left out.
    EXPECT_EQ(state->quickSelectedSize(), 4096);
    EXPECT_EQ(AppSettings::read(*settings, AppSettings::lastCleanableBytes), 4096);
    EXPECT_GT(AppSettings::read(*settings, AppSettings::lastScanDate), 0.0);

    ASSERT_TRUE(state->waitForPendingWrites(std::chrono::seconds(20)));
    // Either outcome ends the wait, so a failed history write shows up in the next check and not
    // as a timeout.
    ASSERT_TRUE(processEventsUntil([&] { return !state->diskScans().empty() || state->diskHistoryError(); }));
    EXPECT_FALSE(state->diskHistoryError());
    EXPECT_TRUE(std::filesystem::exists(tmp / "report/last-scan.json"));
    // A separate store reads the file again, so the check covers what reached the disk and not
    // what the state holds in memory.
    const auto records = DiskScanHistoryStore(state->diskScanStoreURL()).load();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, *state->currentDiskScanID());
    EXPECT_EQ(records[0].mode, DiskScanRecord::Mode::quick);
}

TEST_F(AppStateTest, StaleScanResultIsDroppedAfterANewerScanStarts) {
    auto state = makeState();
    std::promise<void> releaseFirst;
    auto released = releaseFirst.get_future().share();
    // A failed assertion must not leave the first scan blocked: the state's
    // destructor would wait for it for good.
    struct Release {
        std::promise<void>& promise;
        bool done = false;
        void now() {
            // A promise can be set only once and a second set_value would throw. The exchange lets
            // the test release early and the destructor call now() again without harm.
            if (!std::exchange(done, true)) promise.set_value();
        }
        // Locals are destroyed in reverse order, so this runs before the state's destructor, on an
        // early return from a failed assertion too.
        ~Release() { now(); }
    } release{releaseFirst};
    std::atomic<int> calls{0};
    std::atomic<bool> firstReturned{false};
    const auto stale = env.home / "stale";
    const auto fresh = env.home / "fresh";
    state->quickScanner = [&](const AppState::ScanProgress& progress, std::stop_token) {
        // The counter gives each call its role: the first sees 0 and blocks, the next sees 1 and
        // returns the fresh folder at once.
        if (calls++ == 0) {
            released.wait();
            progress("late text of the first scan");
            // Built before the flag is raised: once it is, the test may end
            // and take `stale` with it.
            std::vector<ScanGroup> late{{GroupKind::systemCache, {item(stale, 1)}}};
            firstReturned = true;
            return late;
        }
        return std::vector<ScanGroup>{{GroupKind::systemCache, {item(fresh, 2)}}};
    };

    state->startQuickScan();
    // The first scan must be the one that blocks, not the one after the cancel.
    ASSERT_TRUE(processEventsUntil([&] { return calls.load() == 1; }));
    // A start while the scan runs is refused and changes nothing.
    const auto scanID = state->currentDiskScanID();
    state->startQuickScan();
    EXPECT_EQ(state->currentDiskScanID(), scanID);

    // The flow is idle again at once although the first scanner is still blocked and ignores its
    // stop token. The next start is therefore accepted while the old worker is alive.
    state->cancelScan();
    EXPECT_EQ(state->flow().kind(), ScanFlow::Case::idle);
    state->startQuickScan();
    ASSERT_TRUE(processEventsUntil([&] { return state->flow().kind() == ScanFlow::Case::diagnosis; }));
    ASSERT_EQ(state->groups().size(), 1u);
    EXPECT_EQ(state->groups()[0].items[0].url.path, fresh);

    // Connected only after the second result has been applied, so whatever is counted from here on
    // comes after it.
    int changes = 0;
    QObject::connect(state.get(), &AppState::resultChanged, [&] { ++changes; });
    QObject::connect(state.get(), &AppState::navigationChanged, [&] { ++changes; });
    release.now();
    // The flag is raised just before the lambda returns, so its result may still be on the way to
    // the main thread. That is why more event rounds follow.
    ASSERT_TRUE(processEventsUntil([&] { return firstReturned.load(); }));
    // Let the stale continuation and any progress tick run.
    for (int i = 0; i < 30; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Zero means that neither the late progress text nor the late result made the state announce a
    // change.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(state->flow(), ScanFlow::diagnosis());
    EXPECT_EQ(state->groups()[0].items[0].url.path, fresh);
}

TEST_F(AppStateTest, ProgressTextsReachTheScreenOnlyWhileScanning) {
    auto state = makeState();
    std::promise<void> finish;
    auto finishFuture = finish.get_future().share();
    std::atomic<bool> posted{false};
    state->quickScanner = [&](const AppState::ScanProgress& progress, std::stop_token) {
        // Sends a burst without pause. The test waits for the last text only, so it holds even if
        // texts in between are never shown.
        for (int i = 0; i < 1000; ++i) progress("step " + std::to_string(i));
        posted = true;
        // Keeps the scan running until the text has been seen; without the wait, diagnosis could
        // replace the scanning flow before "step 999" is observed.
        finishFuture.wait();
        return std::vector<ScanGroup>{};
    };
    state->startQuickScan();
    ASSERT_TRUE(processEventsUntil([&] { return state->flow().detail() == "step 999"; }));
    finish.set_value();
    // A scan that finds no groups still ends in diagnosis.
    ASSERT_TRUE(processEventsUntil([&] { return state->flow().kind() == ScanFlow::Case::diagnosis; }));
}

TEST_F(AppStateTest, DeepScanStartsDeselectedAndRecordsIdentities) {
    auto state = makeState();
    // This folder really exists, while "gone" below is never created, so only the first has an
    // identity on disk to record.
    const auto a = tmp.mkdir("home/a");
    state->deepScanner = [&](const AppState::ScanProgress&, std::stop_token) {
        return std::vector<ScanGroup>{{GroupKind::deepAnalysis, {item(a, 10), item(env.home / "gone", 20)}}};
    };
    state->startScan("home_deep");
    // The session exists before any result has arrived, and its id is also the id of the disk
    // scan.
    ASSERT_TRUE(state->deepSession().has_value());
    EXPECT_EQ(state->currentDiskScanID(), state->deepSession()->id);
    ASSERT_TRUE(processEventsUntil([&] { return state->flow().kind() == ScanFlow::Case::diagnosis; }));
    const auto deep = state->deepItems();
    ASSERT_EQ(deep.size(), 2u);
    // Unlike a quick scan's ordinary items, deep items must be switched on by the user.
    for (const auto& d : deep) EXPECT_FALSE(state->isItemSelected(d));
    EXPECT_TRUE(state->deepItemIdentities().contains(deep[0].id));
    EXPECT_FALSE(state->deepItemIdentities().contains(deep[1].id));
    // No AI service is configured: the report request ends failed, without
    // a failure record.
    ASSERT_TRUE(processEventsUntil([&] { return !state->deepAnalysisPending(); }));
    EXPECT_TRUE(state->deepAnalysisFailed());
    EXPECT_FALSE(state->deepAnalysisFailure().has_value());
    EXPECT_TRUE(std::filesystem::exists(tmp / "report/deep-report.json"));
}

TEST_F(AppStateTest, AppliedResultSelectsByDefaultAndLocksReadOnlyItems) {
    auto state = makeState();
    ScanItem normal = item(env.home / "n", 1);
    ScanItem readOnly = item(env.home / "r", 1, true);
    ScanItem preExcluded = item(env.home / "p", 1);
    preExcluded.preExcluded = true;
    ScanItem notRecommended = item(env.home / "x", 1);
    notRecommended.recommend = false;
    // Applies the groups directly, with no scanner or event loop, so the checks can follow at
    // once. Each of the last three items has one reason of its own to start switched off.
    state->applyScanned({{GroupKind::systemCache, {normal, readOnly, preExcluded, notRecommended}}});

    EXPECT_EQ(state->flow(), ScanFlow::diagnosis());
    EXPECT_TRUE(state->isItemSelected(normal));
    for (const auto* i : {&readOnly, &preExcluded, &notRecommended}) EXPECT_FALSE(state->isItemSelected(*i));
    EXPECT_TRUE(state->isItemLocked(readOnly));
    // Being excluded is not the same as being locked: this item is off, but the user may switch it
    // on.
    EXPECT_FALSE(state->isItemLocked(preExcluded));

    // A lock wins even when the item is no longer excluded.
    state->toggleItem(readOnly);
    EXPECT_FALSE(state->isItemSelected(readOnly));
    state->toggleItem(normal);
    EXPECT_FALSE(state->isItemSelected(normal));
    state->toggleItem(normal);
    EXPECT_TRUE(state->isItemSelected(normal));
}

TEST_F(AppStateTest, SelectingADeepFolderDeselectsOverlapsButNotPrefixSiblings) {
    auto state = makeState();
    const auto b = item(env.home / "p/b", 1);
    const auto bc = item(env.home / "p/bc", 1);
    const auto inner = item(env.home / "p/b/x", 1);
    const auto parent = item(env.home / "p", 1);
    state->deepScanner = [&](const AppState::ScanProgress&, std::stop_token) {
        return std::vector<ScanGroup>{{GroupKind::deepAnalysis, {b, bc, inner, parent}}};
    };
    state->startScan("home_deep");
    ASSERT_TRUE(processEventsUntil([&] { return state->flow().kind() == ScanFlow::Case::diagnosis; }));
    for (const auto* i : {&parent, &bc, &inner}) state->setDeepItemSelected(*i, true);
    // Folder p/b lies inside p and contains p/b/x, so both have to give way. Folder p/bc only
    // shares the leading characters "p/b"; a plain text prefix test would drop it by mistake.
    state->setDeepItemSelected(b, true);
    EXPECT_TRUE(state->isItemSelected(b));
    EXPECT_TRUE(state->isItemSelected(bc));
    EXPECT_FALSE(state->isItemSelected(inner));
    EXPECT_FALSE(state->isItemSelected(parent));
}

TEST_F(AppStateTest, HealthScoreAndLastScanTextBoundaries) {
    auto state = makeState();
    struct Case {
        std::int64_t total, free, lastCleanable;
        int score;
    };
    // Columns are total, free, last cleanable bytes and expected score. A total of 0 leaves no
    // free share to work out and expects 80. A full disk scores 5 with 300 as well as with 1000
    // cleanable bytes, and an empty one reaches 99.
    for (const Case& c : {Case{0, 0, 0, 80}, Case{1000, 1000, 0, 99}, Case{1000, 0, 300, 5}, Case{1000, 0, 1000, 5},
                          Case{1000, 500, 0, 65}}) {
        // Captures the case by copy because the probe stays in the state after the loop variable
        // is gone. refreshDiskInfo() must follow, so that the new figures are read before the
        // score is checked.
        state->volumeProbe = [c] { return AppState::VolumeInfo{"", c.total, c.free}; };
        state->refreshDiskInfo();
        AppSettings::write(*settings, AppSettings::lastCleanableBytes, c.lastCleanable);
        EXPECT_EQ(state->healthScore(), c.score) << c.total << " " << c.free << " " << c.lastCleanable;
    }
    // The last probe returned an empty volume name, so the general label is shown.
    EXPECT_EQ(state->diskDisplayName(), L("sidebar.startupDisk"));

    const auto fixedNow = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    // A fixed clock makes the one-second boundary below exact.
    state->now = [fixedNow] { return fixedNow; };
    EXPECT_EQ(state->lastScanText(), "\u2014");
    // Elapsed time decides, not the calendar date: 86399 seconds is one second short of 24 hours
    // and still reads as today, while 86400 below is one day ago.
    AppSettings::write(*settings, AppSettings::lastScanDate, 1'700'000'000.0 - 86399);
    EXPECT_EQ(state->lastScanText(), L("home.stat.today"));
    AppSettings::write(*settings, AppSettings::lastScanDate, 1'700'000'000.0 - 86400);
    EXPECT_EQ(state->lastScanText(), LP("home.stat.daysAgo", 1));
    EXPECT_EQ(state->protectedCountText(), "\u2014");
}

}  // namespace
}  // namespace tessary
