// The AI report and the scan history on disk: every file operation runs on the
// state's write queue (one thread, in the order queued) from a value copy, and
// its outcome comes back on the main thread, where a generation counter
// decides whether it may still change what the screens show.

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "app/AppState.h"
#include "core/clean/DiskScanHistoryStore.h"
#include "core/clean/ScanPersistenceWorker.h"
#include "core/i18n/LocalizationManager.h"
#include "core/insights/AIDiagnostics.h"
#include "core/support/SystemLog.h"

namespace tessary {

namespace {

constexpr std::size_t kHistoryRows = 50;

using SummariesResult = ScanPersistenceWorker::SummariesResult;

template <class Ids>
std::set<Uuid> sorted(const Ids& ids) {
    return std::set<Uuid>(ids.begin(), ids.end());
}

std::set<Uuid> idsOf(const std::vector<DeepSession::Entry>& entries) {
    std::set<Uuid> out;
    for (const auto& e : entries) out.insert(e.id);
    return out;
}

}  // namespace

struct AppState::PreparedReport {
    bool write = false;
    bool result = true;  // what persistDeepSession answers when nothing is written
    std::shared_ptr<const DeepSession> session;
};

AppState::PreparedReport AppState::prepareDeepSession() {
    if (cleanMode_ != CleanMode::deep || !deepSession_) return {};
    if (std::ranges::none_of(groups_, [](const ScanGroup& g) { return g.kind == GroupKind::deepAnalysis; })) return {};
    DeepSession copy = *deepSession_;
    const auto deep = deepItems();
    if (!copy.items.empty()) {
        std::set<Uuid> current;
        for (const auto& item : deep) current.insert(item.id);
        // The stored report lists other folders than the result on screen:
        // writing it would pair this result with another scan's verdicts.
        if (idsOf(copy.items) != current) return {false, false, nullptr};
    }
    copy.items.clear();
    for (const auto& item : deep) copy.items.emplace_back(item);
    copy.verdicts = deepVerdicts_;
    copy.summary = deepSummary_;
    copy.failure = deepAnalysisFailure_;
    copy.conversation = deepConversation_;
    copy.excluded = sorted(excludedItemIDs_);
    copy.locked = sorted(lockedItemIDs_);
    copy.discovered.clear();
    for (const auto& item : deepDiscoveredItems_) copy.discovered.emplace_back(item);
    copy.discoveredVerdicts = deepDiscoveredVerdicts_;
    copy.confirmedDiscoveredIDs = sorted(deepConfirmedDiscoveredIDs_);
    copy.parents = deepItemParents_;
    copy.identities = deepItemIdentities_;
    copy.measured = deepMeasuredBytes_;
    copy.incomplete = sorted(deepIncompleteRoots_);

    // Published before the write, so the screens show the new content even
    // when the write fails.
    deepSession_ = copy;
    emit deepChanged();
    return {true, true, std::make_shared<const DeepSession>(std::move(copy))};
}

bool AppState::persistDeepSession() {
    PreparedReport prepared = prepareDeepSession();
    if (!prepared.write) return prepared.result;
    const bool ok = writeDeepSessionNow(*prepared.session);
    applyReportWrite(*prepared.session, ok);
    return ok;
}

bool AppState::writeDeepSessionNow(const DeepSession& session) {
    const std::int64_t sequence = ++reportWriteSequence_;
    latestReportWrite_->store(sequence);
    // Queued behind every earlier write and waited for: the callers of this
    // form (a new deep scan, the deep plan, a follow-up question) must not
    // go on without the report on disk, and an older copy still in the queue
    // can never land after this one (it sees it was overtaken and skips).
    QFuture<bool> write = QtConcurrent::run(
        &persistence_, [store = deepSessionStore_, session] { return store.save(session).has_value(); });
    return write.result();
}

void AppState::persistDeepSessionLater() {
    PreparedReport prepared = prepareDeepSession();
    if (!prepared.write) return;
    const std::int64_t sequence = ++reportWriteSequence_;
    latestReportWrite_->store(sequence);
    QtConcurrent::run(&persistence_,
                      [store = deepSessionStore_, session = prepared.session, sequence,
                       latest = latestReportWrite_]() -> std::optional<bool> {
                          // A burst of toggles writes the file once, with the newest copy.
                          if (latest->load() != sequence) return std::nullopt;
                          return store.save(*session).has_value();
                      })
        .then(this, [this, session = prepared.session](std::optional<bool> ok) {
            if (ok) applyReportWrite(*session, *ok);
        });
}

void AppState::applyReportWrite(const DeepSession& written, bool ok) {
    if (!ok) {
        AIDiagnostics::shared().failure(AIDiagnostics::Operation::deepAnalysis, AIDiagnostics::Reason::storageFailed);
        deepStorageError_ = true;
        emit deepChanged();
        return;
    }
    archiveDeepSession(written);
    if (deepStorageError_) {
        deepStorageError_ = false;
        emit deepChanged();
    }
}

void AppState::archiveDeepSession(const DeepSession& session) {
    if (session.items.empty()) return;
    DiskScanRecord record;
    record.id = session.id;
    record.mode = DiskScanRecord::Mode::deep;
    record.scannedAt = session.scannedAt;
    ScanGroup group;
    group.kind = GroupKind::deepAnalysis;
    for (const auto& entry : session.items) group.items.push_back(entry.restored());
    record.groups.push_back(std::move(group));
    record.deepSession = session;
    record.language = session.language;
    saveDiskScan(std::move(record));
}

void AppState::saveDiskScan(DiskScanRecord record) {
    const std::int64_t generation = ++diskHistoryGeneration_;
    std::vector<DiskScanSummary> rows;
    rows.reserve(diskScans_.size() + 1);
    rows.push_back(DiskScanSummary::from(record));
    for (const auto& row : diskScans_) {
        if (row.id != record.id) rows.push_back(row);
    }
    // Newest first; undated rows last; the row just saved stays ahead of
    // rows of the same date.
    std::ranges::stable_sort(rows, [](const DiskScanSummary& a, const DiskScanSummary& b) {
        const auto da = a.date();
        const auto db = b.date();
        if (!db) return da.has_value();
        return da && *da > *db;
    });
    if (rows.size() > kHistoryRows) rows.resize(kHistoryRows);
    if (rows != diskScans_) {
        diskScans_ = std::move(rows);
        emit historyChanged();
    }

    QtConcurrent::run(&persistence_, [store = DiskScanHistoryStore(diskScanStoreURL()), record = std::move(record)] {
        return ScanPersistenceWorker::upsertRecord(store, record, SystemLog::sink());
    }).then(this, [this, generation](SummariesResult outcome) {
        // A failed write is remembered even when a newer read overtook it.
        diskHistoryWriteFailed_ = !outcome.has_value();
        if (!outcome) diskHistoryError_ = true;
        if (generation == diskHistoryGeneration_) {
            applyDiskHistory(std::move(outcome));
        } else {
            emit historyChanged();
        }
    });
}

void AppState::refreshDiskScans() {
    const std::int64_t generation = ++diskHistoryGeneration_;
    QtConcurrent::run(&persistence_, [store = DiskScanHistoryStore(diskScanStoreURL())] {
        return ScanPersistenceWorker::readSummaries(store);
    }).then(this, [this, generation](SummariesResult outcome) {
        if (generation == diskHistoryGeneration_) applyDiskHistory(std::move(outcome));
    });
}

void AppState::applyDiskHistory(SummariesResult outcome) {
    if (!outcome) {
        diskHistoryError_ = true;
        emit historyChanged();
        return;
    }
    if (*outcome != diskScans_) diskScans_ = std::move(*outcome);
    diskHistoryError_ = diskHistoryWriteFailed_;
    emit historyChanged();
}

void AppState::importSnapshotAtStartUp() {
    const std::int64_t generation = ++diskHistoryGeneration_;
    QtConcurrent::run(&persistence_, [snapshots = snapshotStore_, store = DiskScanHistoryStore(diskScanStoreURL()),
                                      language = LocalizationManager::currentCode(), takenNow = now()] {
        // A quick scan whose record never reached the history (the program
        // ended between the snapshot and the record) is recovered from the
        // snapshot; the snapshot itself stays for the Full Disk Access restore.
        const auto record = ScanPersistenceWorker::recordFromSnapshot(snapshots.load(takenNow), language);
        return record ? ScanPersistenceWorker::upsertRecord(store, *record, SystemLog::sink())
                      : ScanPersistenceWorker::readSummaries(store);
    }).then(this, [this, generation](SummariesResult outcome) {
        if (generation == diskHistoryGeneration_) applyDiskHistory(std::move(outcome));
    });
}

bool AppState::waitForPendingWrites(std::chrono::milliseconds timeout) {
    return persistence_.waitForDone(static_cast<int>(timeout.count()));
}

}  // namespace tessary
