/*
 * Keeps the list of past disk scans in memory in step with the history file. A save changes the
 * list at once and then hands the record to the persistence worker, while a refresh or the
 * start-up import changes nothing until summaries come back. These operations each take a new
 * number from diskHistoryGeneration_, and an outcome replaces the list only while its number is
 * still the newest. A failed write keeps the error flag up through later good reads.
 */
#include "app/disk/DiskHistoryState.h"

#include <QPointer>
#include <algorithm>

#include "app/AppContext.h"
#include "core/history/DiskScanHistoryStore.h"
#include "core/history/ScanPersistenceWorker.h"
#include "core/i18n/LocalizationManager.h"
#include "core/insights/DeepSession.h"

namespace tessary {

namespace {

constexpr std::size_t kHistoryRows = 50;

}  // namespace

DiskHistoryState::DiskHistoryState(AppContext& context, const SessionPeers& peers, QObject* parent)
    : QObject(parent), context_(context), peers_(peers) {}

void DiskHistoryState::setDiskHistoryError(bool error) {
    if (diskHistoryError_ == error) return;
    diskHistoryError_ = error;
    emit diskHistoryErrorChanged();
}

// The record takes the session's own id, so archiving the same session again replaces its row in
// saveDiskScan instead of adding a second one.
void DiskHistoryState::archiveDeepSession(const DeepSession& session) {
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

void DiskHistoryState::saveDiskScan(DiskScanRecord record) {
    // Taken before the write is queued, so a read issued earlier can no longer overwrite the row
    // added below.
    const std::int64_t generation = ++diskHistoryGeneration_;
    std::vector<DiskScanSummary> rows;
    rows.reserve(diskScans_.size() + 1);
    rows.push_back(DiskScanSummary::from(record));
    for (const auto& row : diskScans_) {
        // Drops the old row of the same scan; with the new one already in front, an id saved again
        // still has one row.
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
    // Runs after the sort, so the oldest or undated rows fall off: with 50 dated rows, an undated
    // record leaves the list at once, though it is still written below.
    if (rows.size() > kHistoryRows) rows.resize(kHistoryRows);
    if (rows != diskScans_) {
        diskScans_ = std::move(rows);
        emit diskScansChanged();
    }

    // The record is moved away here, so the summary and the id comparison above have to come
    // first.
    context_.scanPersistence().save(std::move(record), diskScanStore(),
                                    [guard = QPointer<DiskHistoryState>(this), generation](SummariesResult outcome) {
                                        if (!guard) return;
                                        // A failed write is remembered even when a newer read overtook it.
                                        guard->diskHistoryWriteFailed_ = !outcome.has_value();
                                        if (generation == guard->diskHistoryGeneration_) {
                                            guard->applyDiskHistory(std::move(outcome));
                                        } else if (!outcome) {
                                            // The newer operation owns the list, so only the error
                                            // is passed on and the rows stay as they are.
                                            guard->setDiskHistoryError(true);
                                        }
                                    });
}

void DiskHistoryState::refreshDiskScans() { context_.scanPersistence().load(diskScanStore(), newestCompletion()); }

DiskHistoryState::Completion DiskHistoryState::newestCompletion() {
    return [guard = QPointer<DiskHistoryState>(this), generation = ++diskHistoryGeneration_](SummariesResult outcome) {
        if (guard && generation == guard->diskHistoryGeneration_) guard->applyDiskHistory(std::move(outcome));
    };
}

DiskScanHistoryStore DiskHistoryState::diskScanStore() const {
    return DiskScanHistoryStore(context_.diskScanStoreURL());
}

// A failed outcome keeps the rows already shown and only raises the error.
void DiskHistoryState::applyDiskHistory(SummariesResult outcome) {
    if (!outcome) {
        setDiskHistoryError(true);
        return;
    }
    if (*outcome != diskScans_) {
        diskScans_ = std::move(*outcome);
        emit diskScansChanged();
    }
    // A good read does not prove that the last save worked: after a failed save and a successful
    // refresh the error stays.
    setDiskHistoryError(diskHistoryWriteFailed_);
}

void DiskHistoryState::importSnapshotAtStartUp() {
    // A quick scan whose record never reached the history (the program ended
    // between the snapshot and the record) is recovered from the snapshot;
    // the snapshot itself stays for the Full Disk Access restore.
    context_.scanPersistence().importSnapshot(context_.snapshotStore(), diskScanStore(),
                                              LocalizationManager::currentCode(), newestCompletion());
}

}  // namespace tessary

#include "moc_DiskHistoryState.cpp"
