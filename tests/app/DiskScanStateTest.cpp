/*
 * Tests how scans move a session from scanning to diagnosis or back to idle, and what they leave
 * in the selection, the settings and the files on disk. Injected scanner callbacks run on a worker
 * thread, and their progress and results reach the state through the event loop, so the tests pump
 * events until the flow changes. Where the order matters, a promise holds the scanner back until
 * the test releases it. Further tests apply results directly, or feed fixed volume figures and a
 * fixed clock to check the computed numbers and texts.
 */
#include "app/AppSession.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <QThread>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <stdexcept>

#include "QtTestSupport.h"
#include "SessionFixture.h"
#include "app/AppSettings.h"
#include "core/history/DiskScanHistoryStore.h"
#include "core/i18n/Localization.h"
#include "support/TempDir.h"

namespace tessary {
namespace DiskScanStateTest {

using test::processEventsUntil;

ScanItem item(const std::filesystem::path& path, std::int64_t size, bool readOnly = false) {
    return test::folderItem(path, size, readOnly);
}

class DiskScanStateTest : public test::StateTestBase {
protected:
    std::unique_ptr<AppSession> makeState() { return makeBareState(); }
};

// Follows one quick scan from start to stored record: the scanner works off the main thread, the
// result is applied on it, and the snapshot and history are written afterwards.
TEST_F(DiskScanStateTest, QuickScanResultArrivesOnTheMainThreadWithSnapshotAndRecord) {
    auto state = makeState();
    // Starts as true, so the later check fails if the scanner never ran, as well as when it ran on
    // the wrong thread.
    std::atomic<bool> scannerOnMainThread{true};
    QThread* const mainThread = QThread::currentThread();
    const auto cache = env.home / "Library/Caches/com.example";
    const auto leftover = env.home / "Library/Application Support/Old";
    state->scan().engines.quickScanner = [&](const DiskScanState::ScanProgress& progress, std::stop_token) {
        scannerOnMainThread = QThread::currentThread() == mainThread;
        progress("Caches");
        return std::vector<ScanGroup>{
            {GroupKind::systemCache, {item(cache, 4096), item(leftover, 100, true)}},
        };
    };
    QThread* appliedOn = nullptr;
    // Connected without a context object, so the lambda runs directly in the thread that emits the
    // signal, and that is the thread it records.
    QObject::connect(&state->review(), &ReviewState::groupsChanged, [&] { appliedOn = QThread::currentThread(); });

    state->scan().startQuickScan("home_quick");
    ASSERT_EQ(state->navigation().flow().kind(), ScanFlow::Case::scanning);
    // The scanner may have reported "Caches" already, but its text cannot show until events are
    // processed, so the preparing text is still there.
    EXPECT_EQ(state->navigation().flow().detail(), L("quick.scan.preparing"));
    EXPECT_EQ(state->navigation().cleanMode(), CleanMode::quick);
    EXPECT_EQ(state->navigation().nav(), NavSection::smartScan);
    EXPECT_TRUE(state->navigation().diskWorkInProgress());

    ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow().kind() == ScanFlow::Case::diagnosis; }));
    EXPECT_FALSE(scannerOnMainThread);
    EXPECT_EQ(appliedOn, mainThread);
    ASSERT_EQ(state->review().groups().size(), 1u);

    // The read-only item has no quick rule: it starts switched off.
    const auto& items = state->review().groups()[0].items;
    EXPECT_FALSE(state->quickSelection().quickExcludedItemIDs().contains(items[0].id));
    EXPECT_TRUE(state->quickSelection().quickExcludedItemIDs().contains(items[1].id));
    // The read-only item's 100 bytes are left out: 4096, not 4196.
    EXPECT_EQ(state->quickSelection().quickSelectedSize(), 4096);
    EXPECT_EQ(AppSettings::read(*settings, AppSettings::lastCleanableBytes), 4096);
    EXPECT_GT(AppSettings::read(*settings, AppSettings::lastScanDate), 0.0);

    // The writes finish in the background, but the history shown in the state is updated through
    // the event loop, hence two waits. The second also ends on an error, so that a failed write is
    // reported by the next check and not as a timeout.
    ASSERT_TRUE(state->waitForPendingWrites(std::chrono::seconds(20)));
    ASSERT_TRUE(processEventsUntil(
        [&] { return !state->history().diskScans().empty() || state->history().diskHistoryError(); }));
    EXPECT_FALSE(state->history().diskHistoryError());
    EXPECT_TRUE(std::filesystem::exists(tmp / "report/last-scan.json"));
    // Reads the records through a new store object, so the check covers what is on disk and not
    // what the session holds in memory.
    const auto records = DiskScanHistoryStore(state->context().diskScanStoreURL()).load();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, *state->review().currentDiskScanID());
    EXPECT_EQ(records[0].mode, DiskScanRecord::Mode::quick);
}

// A scanner that stops by an error ends the scan where it started, saying
// why, and no empty result is recorded as a scan.
TEST_F(DiskScanStateTest, AScannerThatThrowsEndsTheScanSayingWhy) {
    auto state = makeState();
    // The return type must be spelled out: a body that only throws would be deduced as void, which
    // does not fit the scanner's signature.
    state->scan().engines.quickScanner = [](const DiskScanState::ScanProgress&,
                                            std::stop_token) -> std::vector<ScanGroup> {
        throw std::length_error("vector::reserve");
    };
    state->scan().startQuickScan("home_quick");
    ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow().kind() == ScanFlow::Case::idle; }));
    ASSERT_TRUE(state->scan().failure().has_value());
    // The text of the exception becomes part of the message shown to the user.
    EXPECT_EQ(*state->scan().failure(), L("task.scanStopped", std::string("vector::reserve")));
    EXPECT_FALSE(state->navigation().diskWorkInProgress());
    // The date of the last scan stays unset, so a stopped scan does not look like a completed one.
    EXPECT_EQ(AppSettings::read(*settings, AppSettings::lastScanDate), 0.0);
    state->scan().dismissFailure();
    EXPECT_FALSE(state->scan().failure().has_value());
}

// Two scans overlap: the first is held back, cancelled and overtaken by a second. When it finally
// returns, neither its progress text nor its result may change anything.
TEST_F(DiskScanStateTest, StaleScanResultIsDroppedAfterANewerScanStarts) {
    auto state = makeState();
    std::promise<void> releaseFirst;
    auto released = releaseFirst.get_future().share();
    // A failed assertion must not leave the first scan blocked: the state's
    // destructor would wait for it for good.
    struct Release {
        std::promise<void>& promise;
        bool done = false;
        void now() {
            // Makes the release happen once. Setting a promise twice throws, and the destructor
            // calls this again after the test has already done so.
            if (!std::exchange(done, true)) promise.set_value();
        }
        // `release` is declared after `state` and so is destroyed before it, which frees the
        // blocked scanner in time for the state's destructor.
        ~Release() { now(); }
    } release{releaseFirst};
    std::atomic<int> calls{0};
    std::atomic<bool> firstReturned{false};
    const auto stale = env.home / "stale";
    const auto fresh = env.home / "fresh";
    state->scan().engines.quickScanner = [&](const DiskScanState::ScanProgress& progress, std::stop_token) {
        // Only the first call blocks; the second scan gets its result at once. The scanner ignores
        // its stop token, so the cancelled scan still delivers something late.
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

    state->scan().startQuickScan();
    // The first scan must be the one that blocks, not the one after the cancel.
    ASSERT_TRUE(processEventsUntil([&] { return calls.load() == 1; }));
    // A start while the scan runs is refused and changes nothing.
    const auto scanID = state->review().currentDiskScanID();
    state->scan().startQuickScan();
    EXPECT_EQ(state->review().currentDiskScanID(), scanID);

    state->scan().cancelScan();
    // Cancelling returns to idle at once, although the first scanner is still blocked on its
    // thread.
    EXPECT_EQ(state->navigation().flow().kind(), ScanFlow::Case::idle);
    state->scan().startQuickScan();
    ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow().kind() == ScanFlow::Case::diagnosis; }));
    ASSERT_EQ(state->review().groups().size(), 1u);
    EXPECT_EQ(state->review().groups()[0].items[0].url.path, fresh);

    // Counted only from here, after the fresh result is in place, so any change must come from the
    // late scan.
    int changes = 0;
    // The loop list needs signals of one common type, so the signals of each class are connected
    // separately.
    for (auto signal : {&ReviewState::groupsChanged, &ReviewState::questionsChanged, &ReviewState::selectionChanged})
        QObject::connect(&state->review(), signal, [&] { ++changes; });
    for (auto signal : {&QuickSelectionState::selectionChanged, &QuickSelectionState::quickReviewChanged})
        QObject::connect(&state->quickSelection(), signal, [&] { ++changes; });
    QObject::connect(&state->navigation(), &NavigationState::flowChanged, [&] { ++changes; });
    QObject::connect(&state->navigation(), &NavigationState::navChanged, [&] { ++changes; });
    release.now();
    // The flag shows that the scanner is about to return, not that its result was handled.
    // Draining the session afterwards makes sure it was, so that zero changes means it was
    // dropped.
    ASSERT_TRUE(processEventsUntil([&] { return firstReturned.load(); }));
    // The stale continuation has been queued and applied.
    ASSERT_TRUE(test::drainSession(*state));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(state->navigation().flow(), ScanFlow::diagnosis());
    EXPECT_EQ(state->review().groups()[0].items[0].url.path, fresh);
}

TEST_F(DiskScanStateTest, ProgressTextsReachTheScreenOnlyWhileScanning) {
    auto state = makeState();
    std::promise<void> finish;
    auto finishFuture = finish.get_future().share();
    std::atomic<bool> posted{false};
    state->scan().engines.quickScanner = [&](const DiskScanState::ScanProgress& progress, std::stop_token) {
        for (int i = 0; i < 1000; ++i) progress("step " + std::to_string(i));
        posted = true;
        // Keeps the scan running while the test looks for the last text; otherwise the result
        // could replace it before it was seen.
        finishFuture.wait();
        return std::vector<ScanGroup>{};
    };
    state->scan().startQuickScan();
    // Texts in between may be skipped, but the last of the 1000 must arrive, which is number 999
    // as the count starts at 0.
    ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow().detail() == "step 999"; }));
    finish.set_value();
    // An empty result still ends in diagnosis, unlike a scanner that throws.
    ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow().kind() == ScanFlow::Case::diagnosis; }));
}

TEST_F(DiskScanStateTest, DeepScanStartsDeselectedAndRecordsIdentities) {
    auto state = makeState();
    // This folder is created on disk, while "gone" is not; the identity checks below depend on
    // that difference.
    const auto a = tmp.mkdir("home/a");
    state->scan().engines.deepScanner = [&](const DiskScanState::ScanProgress&, std::stop_token) {
        return std::vector<ScanGroup>{{GroupKind::deepAnalysis, {item(a, 10), item(env.home / "gone", 20)}}};
    };
    state->scan().startScan("home_deep");
    // The session for the report exists as soon as startScan returns, and it shares its id with
    // the scan.
    ASSERT_TRUE(state->report().deepSession().has_value());
    EXPECT_EQ(state->review().currentDiskScanID(), state->report().deepSession()->id);
    ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow().kind() == ScanFlow::Case::diagnosis; }));
    const auto deep = state->review().deepItems();
    ASSERT_EQ(deep.size(), 2u);
    for (const auto& d : deep) EXPECT_FALSE(state->review().isItemSelected(d));
    // An identity is recorded for the folder that exists; the absent one stays in the list without
    // one.
    EXPECT_TRUE(state->followUp().deepItemIdentities().contains(deep[0].id));
    EXPECT_FALSE(state->followUp().deepItemIdentities().contains(deep[1].id));
    // No AI service is configured: the report request ends failed, without
    // a failure record.
    ASSERT_TRUE(processEventsUntil([&] { return !state->report().deepAnalysisPending(); }));
    EXPECT_TRUE(state->report().deepAnalysisFailed());
    EXPECT_FALSE(state->report().deepAnalysisFailure().has_value());
    // The report is saved even though the request failed.
    EXPECT_TRUE(std::filesystem::exists(tmp / "report/deep-report.json"));
}

// Each item after the first differs from it in one property, so each deselection has a single
// cause.
TEST_F(DiskScanStateTest, AppliedResultSelectsByDefaultAndLocksReadOnlyItems) {
    auto state = makeState();
    ScanItem normal = item(env.home / "n", 1);
    ScanItem readOnly = item(env.home / "r", 1, true);
    ScanItem preExcluded = item(env.home / "p", 1);
    preExcluded.preExcluded = true;
    ScanItem notRecommended = item(env.home / "x", 1);
    notRecommended.recommend = false;
    state->scan().applyScanned({{GroupKind::systemCache, {normal, readOnly, preExcluded, notRecommended}}});

    EXPECT_EQ(state->navigation().flow(), ScanFlow::diagnosis());
    EXPECT_TRUE(state->review().isItemSelected(normal));
    for (const auto* i : {&readOnly, &preExcluded, &notRecommended}) EXPECT_FALSE(state->review().isItemSelected(*i));
    EXPECT_TRUE(state->review().isItemLocked(readOnly));
    // Being excluded beforehand is just a starting value that the user may change, whereas
    // read-only is a lock.
    EXPECT_FALSE(state->review().isItemLocked(preExcluded));

    // A lock wins even when the item is no longer excluded.
    state->review().toggleItem(readOnly);
    EXPECT_FALSE(state->review().isItemSelected(readOnly));
    state->review().toggleItem(normal);
    EXPECT_FALSE(state->review().isItemSelected(normal));
    state->review().toggleItem(normal);
    EXPECT_TRUE(state->review().isItemSelected(normal));
}

// Overlap is judged by path components and not by text: p/bc begins with the characters of p/b but
// lies outside it.
TEST_F(DiskScanStateTest, SelectingADeepFolderDeselectsOverlapsButNotPrefixSiblings) {
    auto state = makeState();
    const auto b = item(env.home / "p/b", 1);
    const auto bc = item(env.home / "p/bc", 1);
    const auto inner = item(env.home / "p/b/x", 1);
    const auto parent = item(env.home / "p", 1);
    state->scan().engines.deepScanner = [&](const DiskScanState::ScanProgress&, std::stop_token) {
        return std::vector<ScanGroup>{{GroupKind::deepAnalysis, {b, bc, inner, parent}}};
    };
    state->scan().startScan("home_deep");
    ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow().kind() == ScanFlow::Case::diagnosis; }));
    // The selections already act on each other. Choosing bc drops its parent p, and inner joins bc
    // because the two do not overlap. Choosing b then drops inner, which leaves b and bc.
    for (const auto* i : {&parent, &bc, &inner}) state->review().setDeepItemSelected(*i, true);
    state->review().setDeepItemSelected(b, true);
    EXPECT_TRUE(state->review().isItemSelected(b));
    EXPECT_TRUE(state->review().isItemSelected(bc));
    EXPECT_FALSE(state->review().isItemSelected(inner));
    EXPECT_FALSE(state->review().isItemSelected(parent));
}

// The figures `df` shows: a volume of 271 GB whose reserved blocks would
// make it look nearly full when counted as used.
TEST(DiskVolumeFigures, UsedAndFreeAreWhatDfShows) {
    // The keyword `struct` is required, because a function of the same name hides the type.
    struct statvfs vfs {};
    vfs.f_frsize = 4096;
    vfs.f_bsize = 4096;
    vfs.f_blocks = 66'162'688;  // 271 GB
    vfs.f_bfree = 55'908'352;   // 229 GB not in use
    vfs.f_bavail = 13'672'448;  // 56 GB this user may write
    const auto info = DiskScanState::volumeInfo(vfs, "/home", "Data");
    EXPECT_EQ(info.total, 66'162'688LL * 4096);
    // Used space is the total less all free blocks, while free space counts just those open to
    // this user. The two therefore add up to about 98 GB and not to 271. Subtracting the available
    // blocks would give 215 GB used.
    EXPECT_EQ(info.used, (66'162'688LL - 55'908'352LL) * 4096);  // 42 GB
    EXPECT_EQ(info.free, 13'672'448LL * 4096);
    // The label comes before the mount path. An empty label, or one equal to the path, leaves the
    // path alone.
    EXPECT_EQ(info.name, "Data \u00B7 /home");
    EXPECT_EQ(DiskScanState::volumeInfo(vfs, "/", "").name, "/");
    EXPECT_EQ(DiskScanState::volumeInfo(vfs, "/", "/").name, "/");
    // A record whose counts disagree never gives negative or excess figures.
    vfs.f_bfree = vfs.f_blocks + 10;
    // Both counts now exceed the total. Used would be minus 10 blocks and is raised to 0; free
    // would be 20 blocks too many and is cut to the total.
    vfs.f_bavail = vfs.f_blocks + 20;
    const auto odd = DiskScanState::volumeInfo(vfs, "/", "");
    EXPECT_EQ(odd.used, 0);
    EXPECT_EQ(odd.free, odd.total);
    // The fragment size counts, falling back to the block size.
    vfs = {};
    // The fragment size is zero after the reset, so 1024 is the unit: 10 blocks make 10240 bytes,
    // 10 - 4 used make 6144, and 2 available make 2048.
    vfs.f_bsize = 1024;
    vfs.f_blocks = 10;
    vfs.f_bfree = 4;
    vfs.f_bavail = 2;
    const auto small = DiskScanState::volumeInfo(vfs, "/mnt", "");
    EXPECT_EQ(small.total, 10240);
    EXPECT_EQ(small.used, 6144);
    EXPECT_EQ(small.free, 2048);
}

TEST_F(DiskScanStateTest, HealthScoreAndLastScanTextBoundaries) {
    auto state = makeState();
    struct Case {
        std::int64_t total, free, lastCleanable;
        int score;
    };
    // A volume of unknown size gets a fixed 80 without dividing by zero. An entirely free disk
    // stops at 99, and a full one gives 5 whether 300 or 1000 bytes are cleanable.
    for (const Case& c : {Case{0, 0, 0, 80}, Case{1000, 1000, 0, 99}, Case{1000, 0, 300, 5}, Case{1000, 0, 1000, 5},
                          Case{1000, 500, 0, 65}}) {
        // Captures the row by value, since the state keeps the callback after this pass of the
        // loop has ended.
        state->scan().engines.volumeProbe = [c] {
            return DiskScanState::VolumeInfo{"", c.total, c.free, c.total - c.free};
        };
        // The score uses the figures read by this call, so the new probe must be installed first.
        // The cleanable bytes come from the settings instead.
        state->scan().refreshDiskInfo();
        AppSettings::write(*settings, AppSettings::lastCleanableBytes, c.lastCleanable);
        EXPECT_EQ(state->scan().healthScore(), c.score) << c.total << " " << c.free << " " << c.lastCleanable;
    }
    // The probe returns an empty volume name, so the general text stands in for it.
    EXPECT_EQ(state->scan().diskDisplayName(), L("sidebar.startupDisk"));

    const auto fixedNow = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    state->context().now = [fixedNow] { return fixedNow; };
    EXPECT_EQ(state->scan().lastScanText(), "\u2014");
    // One second short of a day still reads as today, and exactly 86400 seconds reads as one day
    // ago. Elapsed time decides, not the calendar date.
    AppSettings::write(*settings, AppSettings::lastScanDate, 1'700'000'000.0 - 86399);
    EXPECT_EQ(state->scan().lastScanText(), L("home.stat.today"));
    AppSettings::write(*settings, AppSettings::lastScanDate, 1'700'000'000.0 - 86400);
    EXPECT_EQ(state->scan().lastScanText(), LP("home.stat.daysAgo", 1));
    // No result has been applied in this test, so a dash is shown and not a zero.
    EXPECT_EQ(state->scan().protectedCountText(), "\u2014");
}

}  // namespace DiskScanStateTest
}  // namespace tessary
