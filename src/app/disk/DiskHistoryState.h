#pragma once

#include <QObject>
#include <cstdint>
#include <expected>
#include <functional>
#include <vector>

#include "app/SessionPeers.h"
#include "core/history/DiskScanHistoryStore.h"
#include "core/history/DiskScanRecord.h"
#include "core/history/DiskScanSummary.h"
#include "core/history/HistoryError.h"
#include "core/history/ScanPersistenceWorker.h"

namespace tessary {

class AppContext;
struct DeepSession;

// The history of disk scans: the rows the history screen lists and whether
// the history file could be read and written.
//
// Created by the AppSession on the main thread and only touched there. Every
// file operation runs on the context's scan persistence worker (on the write
// queue) from a value copy; its
// outcome comes back on the main thread and is applied only under the newest
// generation, so an older read never replaces a newer list.
class DiskHistoryState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskHistoryState)

public:
    DiskHistoryState(AppContext& context, const SessionPeers& peers, QObject* parent = nullptr);

    const std::vector<DiskScanSummary>& diskScans() const { return diskScans_; }
    bool diskHistoryError() const { return diskHistoryError_; }
    std::int64_t diskHistoryGeneration() const { return diskHistoryGeneration_; }

    void refreshDiskScans();
    // Puts the record into the list at once and upserts it in the file.
    void saveDiskScan(DiskScanRecord record);
    // A deep report with items becomes (or updates) its scan's record.
    void archiveDeepSession(const DeepSession& session);
    // Recovers a quick scan whose record never reached the history from the
    // last snapshot, then reads the list.
    void importSnapshotAtStartUp();

signals:
    void diskScansChanged();
    void diskHistoryErrorChanged();

private:
    using SummariesResult = ScanPersistenceWorker::SummariesResult;
    using Completion = std::function<void(SummariesResult)>;

    // A completion that applies its outcome only while no newer operation was
    // issued; issuing it starts a new generation.
    Completion newestCompletion();
    DiskScanHistoryStore diskScanStore() const;
    void applyDiskHistory(SummariesResult outcome);
    void setDiskHistoryError(bool error);

    AppContext& context_;
    const SessionPeers& peers_;
    std::vector<DiskScanSummary> diskScans_;
    bool diskHistoryError_ = false;
    bool diskHistoryWriteFailed_ = false;
    std::int64_t diskHistoryGeneration_ = 0;
};

}  // namespace tessary
