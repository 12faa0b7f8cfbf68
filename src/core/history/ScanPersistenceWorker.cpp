/*
 * Runs the store reads and writes as tasks on a serial runner and hands each outcome back through
 * post_. Operations that change files go through counted, which raises the shared pending_ counter
 * before queueing and lowers it in the posted step; plain reads bypass the counter. save and
 * importSnapshot share upsertRecord, so both deliver the summaries that the store returns after
 * storing. Queued tasks use the worker through this, so it must outlive them, while posted steps
 * carry only what they own.
 */
#include "core/history/ScanPersistenceWorker.h"

#include <charconv>
#include <chrono>
#include <future>

namespace tessary {
namespace {

constexpr std::string_view kPersistenceCategory = "ScanHistory";

// Result type for work that yields nothing: counted stores the result in a variable and moves it
// on, which void would not allow.
struct Done {};

using SummariesResult = ScanPersistenceWorker::SummariesResult;

// A read error is passed on as an error, so the receiver can tell a failed read from an empty
// history.
SummariesResult readSummaries(const DiskScanHistoryStore& store) {
    auto records = store.readRecords();
    if (!records) return std::unexpected(records.error());
    std::vector<DiskScanSummary> out;
    out.reserve(records->size());
    for (const auto& r : *records) out.push_back(DiskScanSummary::from(r));
    return out;
}

// Stores the record; damaged record files set aside on the way are logged.
SummariesResult upsertRecord(const DiskScanHistoryStore& store, const DiskScanRecord& record, const LogSink& log) {
    auto outcome = store.upsert(record);
    if (!outcome) return std::unexpected(outcome.error());
    for (const auto& p : outcome->setAside)
        log(LogLevel::error, kPersistenceCategory,
            "A damaged scan record was set aside as " + p.filename().string() + ".");
    // Only a member of the local outcome is returned, so without std::move the list would be
    // copied.
    return std::move(outcome->summaries);
}

// The quick record a fresh quick-scan snapshot stands for; nothing for no
// snapshot or one of another scan.
std::optional<DiskScanRecord> recordFromSnapshot(const std::optional<ScanSnapshot>& snapshot, std::string language) {
    // quickScan is optional, and an unset value also compares unequal to true, so a snapshot that
    // does not say it was quick gives no record.
    if (!snapshot || snapshot->quickScan != true) return std::nullopt;
    DiskScanRecord record;
    // The fallback id depends on takenAt alone, so importing the same snapshot twice gives the
    // same id.
    record.id = snapshot->scanID ? *snapshot->scanID : ScanPersistenceWorker::legacyQuickID(snapshot->takenAt);
    record.mode = DiskScanRecord::Mode::quick;
    record.scannedAt = snapshot->takenAt;
    record.groups = snapshot->groups;
    record.language = std::move(language);
    return record;
}

}  // namespace

// An empty log or clock is replaced here because tasks call both without testing them; postToMain
// has no substitute and must be callable.
ScanPersistenceWorker::ScanPersistenceWorker(MainThreadPoster postToMain, LogSink log, Clock clock, SerialRunner runner)
    : post_(std::move(postToMain)),
      log_(log ? std::move(log) : SystemLog::discard()),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      pending_(std::make_shared<std::atomic<int>>(0)),
      run_(std::move(runner)) {
    if (!run_) {
        queue_ = std::make_unique<SerialQueue>(std::string(TESSARY_BUNDLE_ID) + ".scan-history");
        // The lambda borrows the queue by raw pointer, so run_ must not be called once queue_ has
        // been reset.
        run_ = [queue = queue_.get()](std::function<void()> task) { queue->async(std::move(task)); };
    }
}

// The queue goes before any other member because its remaining tasks still reach post_, log_ and
// clock_ through this. With a given runner there is no queue and this does nothing.
ScanPersistenceWorker::~ScanPersistenceWorker() { queue_.reset(); }

template <class Result>
void ScanPersistenceWorker::counted(std::function<Result()> work, std::function<void(Result)> completion) {
    // Counted before the task is queued, so pendingWrites already includes the operation when the
    // issuing call returns.
    pending_->fetch_add(1);
    run_([this, work = std::move(work), completion = std::move(completion)] {
        auto result = work();
        // The posted step holds its own share of the counter instead of this, so it can still run
        // after the worker is gone.
        post_([pending = pending_, completion, result = std::move(result)]() mutable {
            // Lowered before the completion, which therefore no longer sees its own operation as
            // pending: with two saves issued, the first completion reads 1.
            pending->fetch_sub(1);
            if (completion) completion(std::move(result));
        });
    });
}

void ScanPersistenceWorker::load(DiskScanHistoryStore store, std::function<void(SummariesResult)> completion) {
    run_([this, store = std::move(store), completion = std::move(completion)] {
        // The capture initialiser does the read, so it runs on the runner's thread before post_ is
        // called; only the finished result crosses over. completion is called untested and must
        // not be empty.
        post_([completion, result = readSummaries(store)]() mutable { completion(std::move(result)); });
    });
}

void ScanPersistenceWorker::save(DiskScanRecord record, DiskScanHistoryStore store,
                                 std::function<void(SummariesResult)> completion) {
    // Result is spelled out because a lambda cannot be deduced against std::function<Result()>.
    counted<SummariesResult>(
        [this, record = std::move(record), store = std::move(store)]() -> SummariesResult {
            return upsertRecord(store, record, log_);
        },
        std::move(completion));
}

void ScanPersistenceWorker::importSnapshot(ScanSnapshotStore snapshots, DiskScanHistoryStore store,
                                           std::string language, std::function<void(SummariesResult)> completion) {
    counted<SummariesResult>(
        [this, snapshots = std::move(snapshots), store = std::move(store),
         language = std::move(language)]() -> SummariesResult {
            // Freshness is judged when the task runs, not when the import was requested: a
            // snapshot 1799 seconds old at the call is refused if the task starts a second later.
            const auto record = recordFromSnapshot(snapshots.load(clock_()), language);
            return record ? upsertRecord(store, *record, log_) : readSummaries(store);
        },
        std::move(completion));
}

void ScanPersistenceWorker::loadSnapshot(ScanSnapshotStore snapshots,
                                         std::function<void(std::optional<ScanSnapshot>)> completion) {
    run_([this, snapshots = std::move(snapshots), completion = std::move(completion)] {
        post_([completion, snapshot = snapshots.load(clock_())]() mutable { completion(std::move(snapshot)); });
    });
}

void ScanPersistenceWorker::saveSnapshot(ScanSnapshot snapshot, ScanSnapshotStore snapshots,
                                         std::function<void()> done) {
    counted<Done>(
        [snapshot = std::move(snapshot), snapshots = std::move(snapshots)] {
            snapshots.save(snapshot);
            return Done{};
        },
        [done = std::move(done)](Done) {
            if (done) done();
        });
}

void ScanPersistenceWorker::clearSnapshot(ScanSnapshotStore snapshots) {
    counted<Done>(
        [snapshots = std::move(snapshots)] {
            snapshots.clear();
            return Done{};
        },
        {});
}

void ScanPersistenceWorker::afterPendingOperations(std::function<void()> callback) {
    // Passing through the same runner and poster puts the callback behind all earlier steps,
    // provided both keep their order. It is not counted itself.
    run_([this, callback = std::move(callback)]() mutable { post_(std::move(callback)); });
}

void ScanPersistenceWorker::waitForQueue() {
    if (queue_) {
        queue_->sync();
        return;
    }
    std::promise<void> ran;
    // A marker task behind the earlier ones releases the wait. It refers to a local promise, so
    // this function must not return before the task has run.
    run_([&ran] { ran.set_value(); });
    ran.get_future().wait();
}

std::string ScanPersistenceWorker::legacyQuickID(Date takenAt) {
    const double seconds = std::chrono::duration<double>(takenAt.time_since_epoch()).count();
    char buf[64];
    // Fixed notation, shortest digits that read back to the same value.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed);
    // to_chars fails only if the text does not fit the buffer; to_string then supplies six
    // decimals, so no ".0" is added below.
    std::string text = ec == std::errc() ? std::string(buf, end) : std::to_string(seconds);
    // Fixed notation writes a whole number without a point: 1700000000 becomes "1700000000.0".
    if (text.find('.') == std::string::npos) text += ".0";
    return "legacy-quick-" + text;
}

}  // namespace tessary
