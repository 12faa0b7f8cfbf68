/*
 * Exercises the worker that saves, loads and imports scan records and snapshots, with real stores
 * in a temporary folder and a clock the test supplies. File work runs on the worker's queue and
 * results come back as posts to the fake main thread, so waitForQueue settles the files but not
 * the callbacks. A write stays in pendingWrites until its main-thread step, which is why the tests
 * pump that thread before they expect zero. Operations take effect in the order they were issued,
 * and the last test extends this to a cleanup history sharing the same runner.
 */
#include "core/history/ScanPersistenceWorker.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/history/HistoryStore.h"

#include "support/FakeMainThread.h"
#include "support/TempDir.h"

namespace tessary {
namespace ScanPersistenceWorkerTest {

using test::FakeMainThread;
using test::TempDir;
using Result = ScanPersistenceWorker::SummariesResult;

// The cast truncates to the clock's own tick. The fractional time used here, 12.5, is exact in
// binary, so nothing is lost before the comparison.
Date since1970(double s) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(s)));
}

// One group with one item of 42 bytes, so the item's size and the group's total can both be
// checked against 42.
std::vector<ScanGroup> someGroups() {
    return {ScanGroup{GroupKind::systemCache,
                      {ScanItem{.url = FileUrl::directory("/c"), .name = "c", .detail = "", .size = 42}}}};
}

std::string name(int i) {
    std::string s = std::to_string(i);
    s.insert(s.begin(), 'S');
    return s;
}

// Sets the id, time, groups and language only; the other fields, the mode among them, keep the
// defaults of DiskScanRecord.
DiskScanRecord quick(std::string id, double seconds) {
    DiskScanRecord r;
    r.id = std::move(id);
    r.scannedAt = since1970(seconds);
    r.groups = someGroups();
    r.language = "en";
    return r;
}

// Member order matters: worker is built from main and from a clock that reads now through this, so
// both come before it and are destroyed after it. A test may change now at any point before the
// operation that reads it. Because of the captured this, a Fixture must stay where it was created.
struct Fixture {
    TempDir tmp;
    FakeMainThread main;
    Date now = since1970(1'800'000'000);
    ScanPersistenceWorker worker{main.poster(), SystemLog::discard(), [this] { return now; }};
    DiskScanHistoryStore history = DiskScanHistoryStore::inFolder(tmp.path());
    ScanSnapshotStore snapshots{tmp / "last-scan.json"};

    // Turns a callback operation into a direct call: start gets the completion to pass on, and the
    // main thread is pumped until it fires. If it does not fire, the test is marked failed and an
    // error is returned, so callers do not read an empty optional.
    Result wait(const std::function<void(std::function<void(Result)>)>& start) {
        std::optional<Result> out;
        start([&](Result r) {
            EXPECT_TRUE(main.isMainThread());
            out = std::move(r);
        });
        EXPECT_TRUE(main.runUntil([&] { return out.has_value(); }));
        return out.value_or(std::unexpected(HistoryError{}));
    }
    // A failed result gives an empty list, so a comparison with expected ids fails instead of
    // reading a missing value.
    std::vector<std::string> ids(const Result& r) {
        std::vector<std::string> out;
        if (r)
            for (const auto& s : *r) out.push_back(s.id);
        return out;
    }
};

TEST(ScanPersistenceWorkerTest, AfterPendingOperationsCallsBackOnceEvenWhenIdle) {
    Fixture f;
    int calls = 0;
    f.worker.afterPendingOperations([&] {
        EXPECT_TRUE(f.main.isMainThread());
        ++calls;
    });
    ASSERT_TRUE(f.main.runUntil([&] { return calls == 1; }));
    // Flushes the queue and then the main thread, so that a second call, if there were one, would
    // show in the count.
    f.worker.waitForQueue();
    f.main.drain();
    EXPECT_EQ(calls, 1);
}

TEST(ScanPersistenceWorkerTest, SaveIsCountedUntilItsMainThreadStep) {
    Fixture f;
    std::optional<Result> saved;
    // Starts at -1 so that a completion that did not run cannot be taken for one that saw zero.
    int pendingSeenByCompletion = -1;
    f.worker.save(quick("S1", 100), f.history, [&](Result r) {
        pendingSeenByCompletion = f.worker.pendingWrites();
        saved = std::move(r);
    });
    EXPECT_EQ(f.worker.pendingWrites(), 1);
    f.worker.waitForQueue();
    EXPECT_EQ(f.worker.pendingWrites(), 1) << "the file work is done, the main-thread step is not";
    ASSERT_TRUE(f.main.runUntil([&] { return saved.has_value(); }));
    // The count drops before the completion is called, so a completion may rely on its own save no
    // longer being pending.
    EXPECT_EQ(pendingSeenByCompletion, 0);
    ASSERT_TRUE(*saved);
    EXPECT_EQ(f.ids(*saved), (std::vector<std::string>{"S1"}));

    // A failed save delivers the error and the count still drops.
    f.tmp.write("blocked/scan-history-records", "file");
    // A plain file named scan-history-records already lies in that folder, which makes this save
    // end in writeFailed.
    auto failed = f.wait(
        [&](auto done) { f.worker.save(quick("S2", 1), DiskScanHistoryStore::inFolder(f.tmp / "blocked"), done); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, HistoryError::Kind::writeFailed);
    EXPECT_EQ(f.worker.pendingWrites(), 0);
}

TEST(ScanPersistenceWorkerTest, LoadIssuedAfterASaveSeesItAndIsCappedAtFifty) {
    Fixture f;
    // Ids S0 to S50 at seconds 100 to 150 are 51 records, one over the cap. S50, both the last
    // saved and the latest dated, has to lead the list. The empty completion is allowed, and such
    // a save is still counted off once the main thread is drained.
    for (int i = 0; i < 51; ++i) f.worker.save(quick(name(i), 100 + i), f.history, {});
    auto loaded = f.wait([&](auto done) { f.worker.load(f.history, done); });
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 50u);
    EXPECT_EQ(loaded->front().id, "S50");
    f.main.drain();
    EXPECT_EQ(f.worker.pendingWrites(), 0);
}

TEST(ScanPersistenceWorkerTest, ImportsAFreshQuickSnapshotOnceUnderItsScanID) {
    Fixture f;
    // Sixty seconds old and marked quick, so it qualifies for import.
    f.snapshots.save(ScanSnapshot{someGroups(), f.now - std::chrono::seconds(60), true, true, "s1"});
    // The second round finds s1 already in the history and must add nothing, yet still deliver the
    // list.
    for (int round = 0; round < 2; ++round) {
        auto r = f.wait([&](auto done) { f.worker.importSnapshot(f.snapshots, f.history, "ja", done); });
        ASSERT_TRUE(r) << r.error().describe();
        EXPECT_EQ(f.ids(r), (std::vector<std::string>{"s1"}));
    }
    const auto records = f.history.load();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].mode, DiskScanRecord::Mode::quick);
    EXPECT_EQ(records[0].scannedAt, f.now - std::chrono::seconds(60));
    ASSERT_EQ(records[0].groups.size(), 1u);
    EXPECT_EQ(records[0].groups[0].items[0].size, 42);
    EXPECT_FALSE(records[0].deepSession);
    EXPECT_EQ(records[0].language, "ja");
    EXPECT_TRUE(std::filesystem::exists(f.snapshots.url)) << "the snapshot stays";
    EXPECT_EQ(f.worker.pendingWrites(), 0);
}

TEST(ScanPersistenceWorkerTest, LegacyIdComesFromTheSnapshotTime) {
    EXPECT_EQ(ScanPersistenceWorker::legacyQuickID(since1970(12.5)), "legacy-quick-12.5");
    EXPECT_EQ(ScanPersistenceWorker::legacyQuickID(since1970(12)), "legacy-quick-12.0");
    // Large times are written out in full, with no exponent, and whole seconds keep the ".0".
    EXPECT_EQ(ScanPersistenceWorker::legacyQuickID(since1970(1765432100)), "legacy-quick-1765432100.0");

    Fixture f;
    // The snapshot is then 20 - 12.5 = 7.5 seconds old, which is fresh. It has no scan id, so the
    // import falls back to the id made from its time.
    f.now = since1970(20);
    f.snapshots.save(ScanSnapshot{someGroups(), since1970(12.5), false, true, std::nullopt});
    auto r = f.wait([&](auto done) { f.worker.importSnapshot(f.snapshots, f.history, "en", done); });
    EXPECT_EQ(f.ids(r), (std::vector<std::string>{"legacy-quick-12.5"}));
}

TEST(ScanPersistenceWorkerTest, SnapshotsThatAreNotFreshQuickScansAreNotImported) {
    struct Case {
        const char* name;
        std::optional<bool> quickScan;
        int ageSeconds;
    };
    // The import needs quickScan to be true: absent counts the same as false. An age of 1800
    // seconds is the first that is too old.
    const Case cases[] = {{"quickScan absent", std::nullopt, 10}, {"not quick", false, 10}, {"stale", true, 1800}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // A record already in the history shows that a skipped import is no error: it returns the
        // existing list, without "s".
        f.worker.save(quick("OLD", 1), f.history, {});
        f.snapshots.save(
            ScanSnapshot{someGroups(), f.now - std::chrono::seconds(c.ageSeconds), true, c.quickScan, "s"});
        auto r = f.wait([&](auto done) { f.worker.importSnapshot(f.snapshots, f.history, "en", done); });
        ASSERT_TRUE(r);
        EXPECT_EQ(f.ids(r), (std::vector<std::string>{"OLD"}));
    }
}

TEST(ScanPersistenceWorkerTest, SnapshotOperationsRunInIssueOrder) {
    Fixture f;
    const ScanSnapshot snap{someGroups(), f.now, true, true, "x"};
    bool saved = false;
    f.worker.saveSnapshot(snap, f.snapshots, [&] {
        EXPECT_EQ(f.worker.pendingWrites(), 0);
        saved = true;
    });
    // The outer optional says the callback ran, the inner one whether a snapshot was found.
    std::optional<std::optional<ScanSnapshot>> loaded;
    f.worker.loadSnapshot(f.snapshots, [&](std::optional<ScanSnapshot> s) { loaded = std::move(s); });
    ASSERT_TRUE(f.main.runUntil([&] { return saved && loaded.has_value(); }));
    ASSERT_TRUE(*loaded);
    // Items read back get fresh ids; the rest is the saved snapshot.
    EXPECT_EQ((*loaded)->scanID, "x");
    EXPECT_EQ((*loaded)->takenAt, snap.takenAt);
    ASSERT_EQ((*loaded)->groups.size(), 1u);
    EXPECT_EQ((*loaded)->groups[0].totalSize(), 42);

    f.worker.clearSnapshot(f.snapshots);
    // Clearing counts as a write too. The main thread is not being pumped here, so the count
    // cannot drop before this check.
    EXPECT_EQ(f.worker.pendingWrites(), 1);
    // Without the reset, runUntil would return at once on the first load's result.
    loaded.reset();
    f.worker.loadSnapshot(f.snapshots, [&](std::optional<ScanSnapshot> s) { loaded = std::move(s); });
    ASSERT_TRUE(f.main.runUntil([&] { return loaded.has_value(); }));
    EXPECT_FALSE(*loaded);
    EXPECT_EQ(f.worker.pendingWrites(), 0);
}

// The application runs the worker and the cleanup history on its one write
// queue: their file work then keeps the order it was issued in across both.
TEST(ScanPersistenceWorkerTest, WorkerAndHistoryOnOneRunnerKeepOneOrder) {
    TempDir tmp;
    FakeMainThread main;
    SerialQueue queue("test.writes");
    std::atomic<int> handedOver{0};
    // Captures handedOver and queue by reference, so both are declared before the worker and the
    // history that use the runner.
    SerialRunner runner = [&](std::function<void()> task) {
        ++handedOver;
        queue.async(std::move(task));
    };
    const Date now = since1970(1'800'000'000);
    ScanPersistenceWorker worker(
        main.poster(), SystemLog::discard(), [now] { return now; }, runner);
    HistoryStore history(CleanRecordHistoryStore(tmp / "Tessary/history.json"), main.poster(), SystemLog::discard(),
                         runner);
    const ScanSnapshotStore snapshots{tmp / "last-scan.json"};
    int changes = 0;
    history.setChangeHandler([&] { ++changes; });

    worker.saveSnapshot(ScanSnapshot{someGroups(), now, true, true, "first"}, snapshots);
    CleanRecord record;
    record.kind = CleanRecordKind::disk;
    history.append(record);
    std::optional<std::optional<ScanSnapshot>> loaded;
    worker.loadSnapshot(snapshots, [&](std::optional<ScanSnapshot> s) { loaded = std::move(s); });
    worker.clearSnapshot(snapshots);
    // The wait itself goes through the runner, behind the append, so both stores' file work is
    // done when it returns. With the save, append, load and clear before it, that makes five
    // tasks.
    worker.waitForQueue();
    EXPECT_EQ(handedOver.load(), 5) << "every operation, and the wait, went through the runner";
    EXPECT_FALSE(std::filesystem::exists(snapshots.url));
    ASSERT_TRUE(main.runUntil([&] { return loaded.has_value() && changes == 1; }));
    ASSERT_TRUE(*loaded) << "the load ran after the save and before the clear";
    EXPECT_EQ((*loaded)->scanID, "first");
    main.drain();
    EXPECT_EQ(worker.pendingWrites(), 0);
    EXPECT_EQ(history.pendingOperations(), 0);
}

}  // namespace ScanPersistenceWorkerTest
}  // namespace tessary
