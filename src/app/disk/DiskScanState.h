#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

struct statvfs;

#include "app/SessionPeers.h"
#include "core/history/ScanSnapshot.h"
#include "core/history/ScanSnapshotStore.h"
#include "core/model/CleanMode.h"
#include "core/model/ScanGroup.h"

namespace tessary {

class AppContext;

// The disk scans (quick, deep and the Full Disk Access top-up), the figures
// of the startup disk and the stored figures the home screen shows.
//
// Created by the AppSession on the main thread and only touched there. A scan
// runs on the context's work pool with the state's stop source; its result is
// applied only under the generation it was started with, so a cancel or a
// newer scan drops it. Progress texts are coalesced to a few a second.
class DiskScanState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskScanState)

public:
    using ScanProgress = std::function<void(const std::string&)>;
    // Runs off the main thread; may call the progress callback from any thread.
    using Scanner = std::function<std::vector<ScanGroup>(const ScanProgress&, std::stop_token)>;
    // A volume's figures as `df` gives them: used is every block that is
    // not free (the blocks reserved from ordinary users are free, not used),
    // free is what this user can still write.
    struct VolumeInfo {
        std::string name;
        std::int64_t total = 0;
        std::int64_t free = 0;
        std::int64_t used = 0;
    };
    using VolumeProbe = std::function<std::optional<VolumeInfo>()>;

    struct Engines {
        Scanner quickScanner;
        Scanner deepScanner;
        Scanner fdaScanner;
        VolumeProbe volumeProbe;
    };
    // The scan engine over the context's environment; the volume holding the
    // home folder.
    static Engines defaultEngines(const AppContext& context);
    // The figures of a volume from its statvfs record; the name is its label
    // and mount point ("Data · /home"), or the mount point alone.
    static VolumeInfo volumeInfo(const struct statvfs& vfs, const std::string& mountPoint, const std::string& label);

    DiskScanState(AppContext& context, const SessionPeers& peers, Engines engines, QObject* parent = nullptr);
    ~DiskScanState() override;

    Engines engines;

    std::int64_t diskTotal() const { return diskTotal_; }
    std::int64_t diskFree() const { return diskFree_; }
    std::int64_t diskUsed() const { return diskUsed_; }
    std::string diskDisplayName() const;
    int healthScore() const;
    std::int64_t snapshotRestoreGeneration() const { return snapshotRestoreGeneration_; }

    // Stored figures.
    double lastScanTimestamp() const;
    double lastDiskResultTimestamp() const;
    std::int64_t lastCleanableBytes() const;
    std::int64_t storedProtectedCount() const;
    std::string lastScanText() const;
    std::string protectedCountText() const;

    // Both return at once; a start while disk work runs is ignored.
    void startQuickScan(const std::string& source = "unknown");
    void startScan(const std::string& source);
    // Stops the running scan: its result, if it still arrives, is dropped and
    // the flow returns to idle.
    void cancelScan();
    // Publishes a full result with default selections (restore, top-up).
    void applyScanned(std::vector<ScanGroup> groups);
    void refreshDiskInfo();
    void resumeAfterFDARestart();
    void topUpFDAScan(const std::string& source = "fda_granted");

    // Quit: the running scan is stopped and its result dropped.
    void stopForQuit();
    // The stored figures a finished clean and a finished AI report leave.
    void recordCleanFigures(std::int64_t keptCount, std::int64_t freedBytes);
    void recordDeepReportFigures(std::int64_t cleanableBytes);
    // Why the last scan stopped by an error ("The scan stopped: …"), until
    // the screen's alert is dismissed.
    const std::optional<std::string>& failure() const { return failure_; }
    void dismissFailure();

signals:
    void diskInfoChanged();  // diskTotal, diskFree, diskUsed, the disk's name
    void figuresChanged();   // the stored figures
    void failureChanged();

private:
    struct ProgressMailbox;
    // What a scan task's result becomes on the main thread.
    enum class ScanFinish { quick, deep, topUpQuick, topUpFull };

    void setFailure(std::optional<std::string> failure);
    void resetResultForScan(bool resetQuickRemember);
    void startScanTask(const Scanner& scanner, ScanFinish finish, std::vector<ScanGroup> earlier = {});
    void finishQuickScan(std::vector<ScanGroup> groups, bool fdaGranted);
    void finishDeepScan(std::vector<ScanGroup> groups);
    void finishScan(std::vector<ScanGroup> groups, bool fdaGranted);
    void restoreSnapshot(std::optional<ScanSnapshot> snapshot, std::int64_t generation, const ScanSnapshotStore& store);
    void applyProgress();
    double scanDuration() const;
    void trackModeScanCompleted(CleanMode mode);
    void trackScanCompleted();

    AppContext& context_;
    const SessionPeers& peers_;
    std::int64_t diskTotal_ = 0;
    std::int64_t diskFree_ = 0;
    std::int64_t diskUsed_ = 0;
    std::string diskName_;
    std::optional<std::chrono::system_clock::time_point> scanStartedAt_;
    std::int64_t snapshotRestoreGeneration_ = 0;
    // Every accepted scan start and every cancel raises it; a scan result is
    // applied only under the generation it was started with.
    std::int64_t scanGeneration_ = 0;
    std::stop_source scanStop_;
    std::shared_ptr<ProgressMailbox> progress_;
    QTimer progressTimer_;
    std::optional<std::string> failure_;
};

}  // namespace tessary
