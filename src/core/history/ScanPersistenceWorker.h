#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/history/DiskScanHistoryStore.h"
#include "core/history/ScanSnapshotStore.h"
#include "core/support/SerialQueue.h"
#include "core/support/SystemLog.h"

namespace tessary {

// Keeps the file work of the scan history and the last-scan snapshot off the
// main thread: every operation runs on one serial queue in the order the
// main thread issued it, and its outcome comes back through the
// MainThreadPoster. Writes are counted so that the application can let them
// finish before it quits. At start-up it also turns a fresh quick-scan
// snapshot into a scan-history record.
//
// The app layer makes one for the process and calls it from the main thread
// only; completions run on the main thread. The stores passed in are values
// that name files. Destruction runs what is queued (its main-thread steps
// are still posted); with a runner of its owner's, the owner drains that
// runner before the worker goes. Nothing is cancelled or retried.
class ScanPersistenceWorker {
public:
    using SummariesResult = std::expected<std::vector<DiskScanSummary>, HistoryError>;
    using Clock = std::function<Date()>;

    // Without a runner the worker runs its file work on a serial queue of its
    // own. The clock is read on the runner's thread.
    explicit ScanPersistenceWorker(MainThreadPoster postToMain, LogSink log = SystemLog::sink(), Clock clock = {},
                                   SerialRunner runner = {});
    ~ScanPersistenceWorker();
    ScanPersistenceWorker(const ScanPersistenceWorker&) = delete;
    ScanPersistenceWorker& operator=(const ScanPersistenceWorker&) = delete;

    // The summaries of the history (newest first, at most 50). Not counted.
    void load(DiskScanHistoryStore store, std::function<void(SummariesResult)> completion);

    // Stores a finished scan's record. Counted.
    void save(DiskScanRecord record, DiskScanHistoryStore store, std::function<void(SummariesResult)> completion);

    // Turns a fresh quick-scan snapshot into a quick record (id: the
    // snapshot's scanID, else legacyQuickID(takenAt)); without one, delivers
    // the current summaries. The snapshot file is left as it is. Counted.
    void importSnapshot(ScanSnapshotStore snapshots, DiskScanHistoryStore store, std::string language,
                        std::function<void(SummariesResult)> completion);

    // The fresh snapshot, or nothing. Not counted.
    void loadSnapshot(ScanSnapshotStore snapshots, std::function<void(std::optional<ScanSnapshot>)> completion);

    // Writes the snapshot; `done` runs on the main thread after the count has
    // dropped. The snapshot store reports no failure. Counted.
    void saveSnapshot(ScanSnapshot snapshot, ScanSnapshotStore snapshots, std::function<void()> done = {});

    // Removes the snapshot file. Counted.
    void clearSnapshot(ScanSnapshotStore snapshots);

    // Runs the callback once on the main thread after every operation issued
    // before it has done its file work and its main-thread step. Also when
    // nothing is pending.
    void afterPendingOperations(std::function<void()> callback);

    // Blocks until the file work queued before the call has run (not its
    // main-thread steps). For tools and tests that have no main loop; never
    // from the main thread of an application, which would stall the window.
    void waitForQueue();

    // Counted operations issued whose main-thread step has not run yet.
    int pendingWrites() const { return pending_->load(); }

    // "legacy-quick-" and the seconds since 1970 in the shortest decimal
    // text that reads back to the same double, an integral value ending in
    // ".0" (12.5 gives "legacy-quick-12.5", 12 "legacy-quick-12.0").
    static std::string legacyQuickID(Date takenAt);

private:
    // The common shape of a counted operation: count on the calling thread,
    // work on the queue, then on the main thread drop the count and deliver.
    template <class Result>
    void counted(std::function<Result()> work, std::function<void(Result)> completion);

    MainThreadPoster post_;
    LogSink log_;
    Clock clock_;
    std::shared_ptr<std::atomic<int>> pending_;
    SerialRunner run_;
    std::unique_ptr<SerialQueue> queue_;  // last: destroyed (and drained) first; absent with a given runner
};

}  // namespace tessary
