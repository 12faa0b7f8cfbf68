#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/model/CleanRecord.h"

class QVBoxLayout;

namespace tessary {

class CleanupHistoryState;
class DeepReportState;
class DiskHistoryState;
struct DiskScanSummary;
class DiskScanState;
class NavigationState;

// The landing page of the disk-cleanup section: the free space of the
// disk holding the home folder, the way back into disk work under way, the
// quick and deep scan entries, the past disk cleanups and the archive of
// saved scans. It reads the states it is given and calls their operations;
// the cleanup history it loads itself (each time it comes on screen and at
// every history change), applying only the newest load. A chosen cleanup
// asks its host for the history sheet (historyRequested).
//
// Main thread; created anew by the router each time it is shown.
class DiskCleanupHomeView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskCleanupHomeView)

public:
    DiskCleanupHomeView(NavigationState& navigation, DiskScanState& scan, DeepReportState& report,
                        DiskHistoryState& diskHistory, CleanupHistoryState& history, QWidget* parent = nullptr);

    void reloadHistory();

    const std::vector<CleanRecord>& cleanupRecords() const { return cleanupRecords_; }
    bool cleanupHistoryLoaded() const { return loaded_; }
    bool cleanupHistoryError() const { return error_; }
    void setScansExpanded(bool expanded);
    void toggleScan(const std::string& id);

    // What tests and the screens tool look at.
    bool currentTaskShown() const;
    bool diskOverviewShown() const;
    bool loadErrorShown() const;
    int cleanupRowCount() const;
    QStringList cleanupTitles() const;
    QStringList cleanupDetails() const;
    QWidget* quickButton() const { return quickButton_; }
    QWidget* deepButton() const { return deepButton_; }

signals:
    void historyRequested(const QString& recordID);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void apply(std::optional<std::vector<CleanRecord>> records, std::int64_t generation);
    void rebuild();
    QWidget* header();
    QWidget* currentTaskBanner();
    QWidget* scanEntries();
    QWidget* historySection();
    QWidget* scanHistorySection();
    QWidget* cleanupHistoryRow(const CleanRecord& record);
    QWidget* scanHistoryRow(std::size_t index);
    QVBoxLayout* scanFacts(const DiskScanSummary& summary);

    NavigationState& navigation_;
    DiskScanState& scan_;
    DeepReportState& report_;
    DiskHistoryState& diskHistory_;
    CleanupHistoryState& history_;
    std::vector<CleanRecord> cleanupRecords_;
    bool loaded_ = false;
    bool error_ = false;
    std::int64_t generation_ = 0;
    std::set<std::string> expandedScanIDs_;
    bool scansExpanded_ = false;
    bool rebuildQueued_ = false;

    QWidget* page_ = nullptr;
    QWidget* quickButton_ = nullptr;
    QWidget* deepButton_ = nullptr;
};

}  // namespace tessary
