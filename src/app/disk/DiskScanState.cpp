/*
 * Runs the quick, deep and top-up disk scans and carries their results to the review, the
 * settings, the history and the report. The start methods prepare the peer states and hand a
 * scanner to startScanTask, which runs it on the work pool; back in this object, the outcome goes
 * to the finish method chosen by ScanFinish. scanGeneration_ discards outcomes that a cancel, a
 * quit or a newer scan has overtaken, and snapshotRestoreGeneration_ does the same for a snapshot
 * still being loaded. Progress travels separately, through a mailbox polled by a timer while the
 * scan runs.
 */
#include "app/disk/DiskScanState.h"

#include <sys/statvfs.h>
#include <QFuture>
#include <QPointer>
#include <QStorageInfo>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <mutex>

#include "app/AppContext.h"
#include "app/AppSettings.h"
#include "app/QueuedContinuation.h"
#include "app/StateSupport.h"
#include "app/disk/CleanState.h"
#include "app/disk/DiskHistoryState.h"
#include "app/disk/FullDiskAccessState.h"
#include "app/disk/QuickSelectionState.h"
#include "app/disk/ReviewState.h"
#include "app/insights/DeepReportState.h"
#include "app/insights/FollowUpState.h"
#include "app/shell/NavigationState.h"
#include "core/history/DiskScanRecord.h"
#include "core/history/ScanSnapshot.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "core/insights/DeepSession.h"
#include "core/rules/FDATargets.h"
#include "core/rules/QuickCleanRuleCatalog.h"
#include "core/rules/RuleLoader.h"
#include "core/scan/DeepScan.h"
#include "core/scan/ScanOrderings.h"
#include "core/scan/ScanStages.h"
#include "core/scan/StagePipeline.h"
#include "core/telemetry/AnalyticsTracker.h"

namespace tessary {

using StateSupport::secondsSince1970;
using StateSupport::sizeOf;

// The latest progress text of the running scan. Scanner threads overwrite it;
// the main thread picks it up a few times a second, so a scanner that reports
// per file cannot flood the event loop.
struct DiskScanState::ProgressMailbox {
    std::mutex mutex;
    std::optional<std::string> latest;

    void post(const std::string& text) {
        std::lock_guard lock(mutex);
        latest = text;
    }
    // Empties the mailbox as it reads, so a timer tick without a new text finds nothing and leaves
    // the flow alone.
    std::optional<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(latest, std::nullopt);
    }
};

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(200);

ScanEngine::ScanContext scanContext(const Environment& env, std::stop_token stop) {
    ScanEngine::ScanContext context;
    context.env = env;
    context.stop = std::move(stop);
    return context;
}

struct Totals {
    std::int64_t items = 0;
    std::int64_t files = 0;
    std::int64_t bytes = 0;
};

Totals totalsOf(const std::vector<ScanItem>& items) {
    Totals t;
    for (const auto& item : items) {
        ++t.items;
        t.files += item.fileCount;
        t.bytes += item.size;
    }
    return t;
}

}  // namespace

// The scanners hold their own copy of the environment, so on a pool thread they do not reach back
// to the context. Each call builds a fresh ScanContext around the stop token of that run.
DiskScanState::Engines DiskScanState::defaultEngines(const AppContext& context) {
    const Environment env = context.environment();
    Engines e;
    e.quickScanner = [env](const ScanProgress& progress, std::stop_token stop) {
        return ScanEngine::scanQuick(scanContext(env, std::move(stop)), progress);
    };
    e.deepScanner = [env](const ScanProgress& progress, std::stop_token stop) {
        return ScanEngine::scanDeep(scanContext(env, std::move(stop)), progress);
    };
    e.fdaScanner = [env](const ScanProgress& progress, std::stop_token stop) {
        return ScanEngine::scanFDAOnly(scanContext(env, std::move(stop)), progress);
    };
    e.volumeProbe = [home = env.home.string()]() -> std::optional<VolumeInfo> {
        struct statvfs vfs {};
        // No value means the figures could not be read; refreshDiskInfo then keeps the ones it
        // already has. An invalid QStorageInfo below costs only the name, not the sizes.
        if (::statvfs(home.c_str(), &vfs) != 0) return std::nullopt;
        // The mount point and the label (from /dev/disk/by-label).
        QStorageInfo info(QString::fromStdString(home));
        const std::string mountPoint = info.isValid() ? info.rootPath().toStdString() : std::string();
        const std::string label = info.isValid() ? info.name().toStdString() : std::string();
        return volumeInfo(vfs, mountPoint, label);
    };
    return e;
}

DiskScanState::VolumeInfo DiskScanState::volumeInfo(const struct statvfs& vfs, const std::string& mountPoint,
                                                    const std::string& label) {
    // statvfs counts blocks in units of f_frsize; f_bsize stands in when a file system reports
    // zero there.
    const auto unit = static_cast<std::int64_t>(vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize);
    const auto blocks = static_cast<std::int64_t>(vfs.f_blocks);
    // The two limits keep available <= free <= total, so neither used nor free can exceed the
    // disk. Used space comes from f_bfree and free space from f_bavail, so blocks reserved for
    // root count as neither. With 1000 blocks of 4096 bytes, 300 free and 250 available, total is
    // 4096000, used 2867200 and free 1024000.
    const auto freeBlocks = std::min(blocks, static_cast<std::int64_t>(vfs.f_bfree));
    const auto available = std::min(freeBlocks, static_cast<std::int64_t>(vfs.f_bavail));
    VolumeInfo info;
    info.total = blocks * unit;
    info.used = (blocks - freeBlocks) * unit;
    info.free = available * unit;
    // A label "Data" mounted at "/home" gives "Data · /home". Without a label, or with one equal
    // to the mount point, the mount point stands alone; if that is empty too, diskDisplayName
    // falls back to a localized text.
    if (!label.empty() && label != mountPoint) {
        info.name = mountPoint.empty() ? label : label + " \u00B7 " + mountPoint;
    } else {
        info.name = mountPoint;
    }
    return info;
}

DiskScanState::DiskScanState(AppContext& context, const SessionPeers& peers, Engines engines, QObject* parent)
    : QObject(parent),
      engines(std::move(engines)),
      context_(context),
      peers_(peers),
      progress_(std::make_shared<ProgressMailbox>()) {
    progressTimer_.setInterval(kProgressInterval);
    connect(&progressTimer_, &QTimer::timeout, this, &DiskScanState::applyProgress);
}

// Only asks the scan to stop and does not wait for it. The pool task works on captured copies and
// a shared mailbox, so its scanning part does not need this object.
DiskScanState::~DiskScanState() { scanStop_.request_stop(); }

double DiskScanState::lastScanTimestamp() const {
    return AppSettings::read(context_.settings(), AppSettings::lastScanDate);
}
double DiskScanState::lastDiskResultTimestamp() const {
    return AppSettings::read(context_.settings(), AppSettings::lastDiskResultDate);
}
std::int64_t DiskScanState::lastCleanableBytes() const {
    return AppSettings::read(context_.settings(), AppSettings::lastCleanableBytes);
}
std::int64_t DiskScanState::storedProtectedCount() const {
    return AppSettings::read(context_.settings(), AppSettings::protectedCount);
}

// Lowers the stored cleanable figure by what was freed, with a floor of zero: 5 GB stored and 6 GB
// freed leaves 0, not a negative size.
void DiskScanState::recordCleanFigures(std::int64_t keptCount, std::int64_t freedBytes) {
    AppSettings::write(context_.settings(), AppSettings::protectedCount, keptCount);
    AppSettings::write(context_.settings(), AppSettings::lastCleanableBytes,
                       std::max<std::int64_t>(0, lastCleanableBytes() - freedBytes));
    emit figuresChanged();
}

// Completes the figures of a deep scan: finishDeepScan writes only the scan date, because the
// cleanable size is known once the report exists.
void DiskScanState::recordDeepReportFigures(std::int64_t cleanableBytes) {
    AppSettings::write(context_.settings(), AppSettings::lastCleanableBytes, cleanableBytes);
    AppSettings::write(context_.settings(), AppSettings::lastDiskResultDate, secondsSince1970(context_.now()));
    emit figuresChanged();
}

// Free space gives up to 70 points and a small cleanable share up to 30, which shrink to none once
// 30% of the disk is cleanable. With a total of 1000, 455 free and 150 cleanable, that is 31.85 +
// 15 = 46.85, cut to 46. The result stays within 5 and 99; while the disk size is unknown it is
// 80.
int DiskScanState::healthScore() const {
    if (diskTotal_ < 1) return 80;
    const double total = static_cast<double>(diskTotal_);
    const double freeRatio = static_cast<double>(diskFree_) / total;
    // When idle, the figure stored by the last result is used; in any other flow the review's
    // current total counts.
    const std::int64_t cleanable = peers_.navigation->flow().kind() == ScanFlow::Case::idle
                                       ? lastCleanableBytes()
                                       : peers_.review->totalCleanable();
    const double cleanableRatio = static_cast<double>(cleanable) / total;
    const double x = (0.3 - std::min(0.3, cleanableRatio)) / 0.3 * 30.0 + freeRatio * 70.0;
    const auto n = static_cast<std::int64_t>(x);
    if (n < 6) return 5;
    if (n >= 99) return 99;
    return static_cast<int>(n);
}

std::string DiskScanState::lastScanText() const {
    const double last = lastScanTimestamp();
    if (last <= 0) return "\u2014";
    // Counts full 24-hour spans, not calendar days: a scan 23 hours ago still reads as today, and
    // 172799 seconds give 1 day. A clock set back makes the value negative, which also reads as
    // today.
    const auto elapsed = static_cast<std::int64_t>(secondsSince1970(context_.now()) - last);
    if (elapsed > 86399) return LP("home.stat.daysAgo", elapsed / 86400);
    return L("home.stat.today");
}

std::string DiskScanState::protectedCountText() const {
    const auto count = storedProtectedCount();
    if (count <= 0) return "\u2014";
    return LP("home.stat.itemsCount", count);
}

std::string DiskScanState::diskDisplayName() const { return diskName_.empty() ? L("sidebar.startupDisk") : diskName_; }

void DiskScanState::refreshDiskInfo() {
    if (!engines.volumeProbe) return;
    const auto info = engines.volumeProbe();
    if (!info) return;
    diskName_ = info->name;
    diskTotal_ = info->total;
    diskFree_ = info->free;
    // std::clamp needs its lower bound not to exceed the upper one, so a replacement probe must
    // not report a negative total.
    diskUsed_ = std::clamp<std::int64_t>(info->used, 0, info->total);
    emit diskInfoChanged();
}

// Shared by the full quick and deep scans. A top-up leaves it out, because it builds on the groups
// the review already holds, and sets scanStartedAt_ itself.
void DiskScanState::resetResultForScan(bool resetQuickRemember) {
    peers_.review->resetForScan(resetQuickRemember);
    peers_.report->resetForScan();
    peers_.clean->clearResult();
    peers_.fda->clearJustGranted();
    scanStartedAt_ = context_.now();
}

// Does nothing while other disk work runs. Raising snapshotRestoreGeneration_ makes a restore that
// is still loading drop its snapshot instead of covering the new scan.
void DiskScanState::startQuickScan(const std::string& source) {
    auto& nav = *peers_.navigation;
    if (nav.diskWorkInProgress()) return;
    ++snapshotRestoreGeneration_;
    peers_.report->persistDeepSessionLater();
    peers_.followUp->resetDeepConversation();
    nav.setNav(NavSection::smartScan);
    nav.setDiskOverviewVisible(false);
    // The id is fixed before the scan starts; finishQuickScan puts the same one into the snapshot
    // and the history record, which ties the two together.
    peers_.review->setCurrentDiskScanID(Uuid::random().text());
    nav.setCleanMode(CleanMode::quick);
    nav.setFlow(ScanFlow::scanning(L("quick.scan.preparing")));
    resetResultForScan(true);
    peers_.quickSelection->reloadQuickPreferences();
    AnalyticsTracker::shared().track(AnalyticsEvent::scanStarted, {{"source", source}, {"mode", std::string("quick")}});
    startScanTask(engines.quickScanner, ScanFinish::quick);
}

// Starts a deep scan, but only when no disk work runs and an AI service is configured. The earlier
// session is persisted, and archived if a quick scan came in between, before beginDeepSession puts
// the new one in its place.
void DiskScanState::startScan(const std::string& source) {
    auto& nav = *peers_.navigation;
    auto& report = *peers_.report;
    if (nav.diskWorkInProgress()) return;
    // Without a service the scan would only end in a report that cannot
    // come; the screens say so before anything starts.
    if (!report.aiServiceConfigured()) return;
    ++snapshotRestoreGeneration_;
    (void)report.persistDeepSession();
    // A report kept through a quick scan goes to the history before a new one
    // replaces it.
    if (nav.cleanMode() == CleanMode::quick && report.deepSession())
        peers_.history->archiveDeepSession(*report.deepSession());

    DeepSession session;
    session.id = Uuid::random().text();
    session.language = LocalizationManager::currentCode();
    // A refusal returns before navigation, review and scan task are touched, so the current screen
    // stays. The session has been moved from, which is why its id is read back from the report on
    // the next line.
    if (!report.beginDeepSession(std::move(session))) return;
    peers_.review->setCurrentDiskScanID(report.deepSession()->id);
    peers_.followUp->resetDeepConversation();

    nav.setNav(NavSection::smartScan);
    nav.setDiskOverviewVisible(false);
    nav.setCleanMode(CleanMode::deep);
    nav.setFlow(ScanFlow::scanning(L("scan.step.preparing")));
    resetResultForScan(false);
    AnalyticsTracker::shared().track(AnalyticsEvent::scanStarted, {{"source", source}, {"mode", std::string("deep")}});
    startScanTask(engines.deepScanner, ScanFinish::deep);
}

// The stop request is only cooperative, so the scanner may still run for a while. Raising the
// generation is what makes its outcome count for nothing, even if it ends normally after this.
void DiskScanState::cancelScan() {
    if (peers_.navigation->flow().kind() != ScanFlow::Case::scanning) return;
    scanStop_.request_stop();
    ++scanGeneration_;
    progressTimer_.stop();
    (void)progress_->take();
    peers_.navigation->setFlow(ScanFlow::idle());
}

// Unlike cancelScan, this acts in any flow and leaves the flow as it is. With the generation
// raised, a scan ending during the quit applies no result and writes no snapshot or record.
void DiskScanState::stopForQuit() {
    scanStop_.request_stop();
    ++scanGeneration_;
    progressTimer_.stop();
}

// Comparing first keeps failureChanged from firing when a new scan clears a failure that was not
// set.
void DiskScanState::setFailure(std::optional<std::string> failure) {
    if (failure_ == failure) return;
    failure_ = std::move(failure);
    emit failureChanged();
}

void DiskScanState::dismissFailure() { setFailure(std::nullopt); }

// The common path of all scans. It overtakes any earlier run, scans on the work pool and applies
// the outcome back in this object; `earlier` is used only by the two top-up finishes.
void DiskScanState::startScanTask(const Scanner& scanner, ScanFinish finish, std::vector<ScanGroup> earlier) {
    setFailure(std::nullopt);
    scanStop_.request_stop();
    // A stop request cannot be taken back, so every scan needs a new source; the old one is told
    // to stop before it is replaced.
    scanStop_ = std::stop_source();
    const std::int64_t generation = ++scanGeneration_;
    // A fresh mailbox per scan: texts of an overtaken scan land in the old one.
    progress_ = std::make_shared<ProgressMailbox>();
    progressTimer_.start();

    struct Outcome {
        std::vector<ScanGroup> groups{};
        bool fdaGranted = false;
        std::optional<std::string> failure{};  // why the scan stopped by an error
    };
    // The background part captures values only, not `this`: scanner, access check, mailbox and
    // token are copied here, so a later scan can replace the members while this one still runs.
    runQueued(
        &context_.workPool(), this,
        [scanner, checker = peers_.fda->engines.fdaChecker, mailbox = progress_, token = scanStop_.get_token(), finish,
         earlier = std::move(earlier)] {
            Outcome out;
            out.groups = scanner([mailbox](const std::string& text) { mailbox->post(text); }, token);
            // A top-up scans only part of the targets, so its groups are joined with those found
            // before. The quick filter runs after the merge and so covers the earlier groups as
            // well.
            if (finish == ScanFinish::topUpQuick || finish == ScanFinish::topUpFull) {
                out.groups = ScanEngine::merge(out.groups, earlier);
                if (finish == ScanFinish::topUpQuick) out.groups = QuickCleanRuleCatalog::visibleGroups(out.groups);
            }
            // The probe reads files: keep it off the main thread too.
            if (finish != ScanFinish::deep && checker) out.fdaGranted = checker();
            return out;
        },
        [this, generation, finish](Outcome out) {
            // This check has to come first: the timer and the mailbox may already belong to a
            // newer scan, and an old outcome would stop its progress.
            if (generation != scanGeneration_) return;  // overtaken by a cancel or a newer scan
            progressTimer_.stop();
            (void)progress_->take();
            if (out.failure) {
                // Nothing to show in place of a result: back to where the
                // scan started, saying why.
                peers_.navigation->setFlow(ScanFlow::idle());
                setFailure(L("task.scanStopped", *out.failure));
                return;
            }
            // A quick top-up ends like a full quick scan, since its groups are already merged and
            // filtered; the other top-up has a finish of its own.
            switch (finish) {
                case ScanFinish::quick:
                case ScanFinish::topUpQuick:
                    finishQuickScan(std::move(out.groups), out.fdaGranted);
                    break;
                case ScanFinish::deep:
                    finishDeepScan(std::move(out.groups));
                    break;
                case ScanFinish::topUpFull:
                    finishScan(std::move(out.groups), out.fdaGranted);
                    break;
            }
        },
        [](std::string reason) { return Outcome{.failure = std::move(reason)}; });
}

// Called by the timer every 200 ms. Texts posted between two ticks overwrite each other, so only
// the latest is shown.
void DiskScanState::applyProgress() {
    auto text = progress_->take();
    if (!text) return;
    if (peers_.navigation->flow().kind() != ScanFlow::Case::scanning) return;
    peers_.navigation->setFlow(ScanFlow::scanning(std::move(*text)));
}

// Stores and shows a quick result, from a full scan or a top-up. One time value serves the
// snapshot, the settings and the record, so all three carry the same date.
void DiskScanState::finishQuickScan(std::vector<ScanGroup> groups, bool fdaGranted) {
    auto& review = *peers_.review;
    // A restored snapshot may carry no id, so one is made up here. A top-up otherwise keeps the id
    // of its scan, and saveDiskScan then replaces that scan's row rather than adding another.
    if (!review.currentDiskScanID()) review.setCurrentDiskScanID(Uuid::random().text());
    const std::string scanID = *review.currentDiskScanID();
    const auto takenAt = context_.now();

    // The snapshot is written from a copy on the write queue; the record below
    // is queued after it.
    context_.scanPersistence().saveSnapshot(ScanSnapshot{groups, takenAt, fdaGranted, true, scanID},
                                            context_.snapshotStore());
    peers_.report->clearAINotes();
    // The groups are moved into the review, so the snapshot above had to take its copy first; the
    // record below reads them back from the review.
    review.applyQuickResult(std::move(groups));

    const double stamp = secondsSince1970(takenAt);
    AppSettings::write(context_.settings(), AppSettings::lastScanDate, stamp);
    AppSettings::write(context_.settings(), AppSettings::lastCleanableBytes,
                       sizeOf(peers_.quickSelection->quickItems()));
    AppSettings::write(context_.settings(), AppSettings::lastDiskResultDate, stamp);
    emit figuresChanged();

    DiskScanRecord record;
    record.id = scanID;
    record.mode = DiskScanRecord::Mode::quick;
    record.scannedAt = takenAt;
    record.groups = review.groups();
    record.language = LocalizationManager::currentCode();
    peers_.history->saveDiskScan(std::move(record));

    refreshDiskInfo();
    peers_.fda->recheckFDABlocked();
    trackModeScanCompleted(CleanMode::quick);
    peers_.navigation->setFlow(ScanFlow::diagnosis());
}

// Shows the deep result and then starts its analysis. No snapshot or history record is written
// here, and the cleanable size and result date are left to recordDeepReportFigures.
void DiskScanState::finishDeepScan(std::vector<ScanGroup> groups) {
    peers_.review->applyDeepResult(std::move(groups));
    // A copy, not a reference, so the list handed to the analysis at the end does not depend on
    // what the steps between do to the review.
    const auto deep = peers_.review->deepItems();
    peers_.report->clearAnalysis(!deep.empty());

    const auto stamp = context_.now();
    AppSettings::write(context_.settings(), AppSettings::lastScanDate, secondsSince1970(stamp));
    emit figuresChanged();
    refreshDiskInfo();
    trackModeScanCompleted(CleanMode::deep);
    peers_.navigation->setFlow(ScanFlow::diagnosis());
    // Comes last, so the flow is already at the diagnosis when the analysis starts; it gets the
    // same time that was stored as the scan date.
    peers_.report->analyzeScannedItems(deep, stamp);
}

void DiskScanState::applyScanned(std::vector<ScanGroup> groups) {
    peers_.report->clearAINotes();
    peers_.review->applyScannedGroups(std::move(groups));
    peers_.navigation->setFlow(ScanFlow::diagnosis());
}

// Restores the last result after access was granted and the program restarted, but only into an
// empty, idle session. Loading takes place in the background, so the generation and the store are
// kept for restoreSnapshot to compare.
void DiskScanState::resumeAfterFDARestart() {
    auto& fda = *peers_.fda;
    if (peers_.navigation->flow().kind() != ScanFlow::Case::idle || !peers_.review->groups().empty() ||
        !fda.accessGranted())
        return;
    const std::int64_t generation = ++snapshotRestoreGeneration_;
    const ScanSnapshotStore store = context_.snapshotStore();
    context_.scanPersistence().loadSnapshot(
        store, [guard = QPointer<DiskScanState>(this), generation, store](std::optional<ScanSnapshot> snapshot) {
            if (guard) guard->restoreSnapshot(std::move(snapshot), generation, store);
        });
}

// Repeats the conditions of resumeAfterFDARestart, since a scan or a change of store may have come
// in during the load. A snapshot taken with access already granted is refused too: there is
// nothing to top up.
void DiskScanState::restoreSnapshot(std::optional<ScanSnapshot> snapshot, std::int64_t generation,
                                    const ScanSnapshotStore& store) {
    auto& nav = *peers_.navigation;
    auto& review = *peers_.review;
    // Anything that happened meanwhile wins over the restore.
    if (!snapshot || generation != snapshotRestoreGeneration_ || context_.snapshotStore().url != store.url ||
        nav.flow().kind() != ScanFlow::Case::idle || !review.groups().empty() || snapshot->fdaGranted ||
        !peers_.fda->accessGranted()) {
        return;
    }
    review.setCurrentDiskScanID(snapshot->scanID);
    nav.setDiskOverviewVisible(false);
    // quickScan may be empty, as in the snapshots of finishScan; an empty value does not equal
    // true and takes the other branch.
    if (snapshot->quickScan == true) {
        nav.setCleanMode(CleanMode::quick);
        // Nothing is chosen until the top-up has rebuilt the selection.
        review.restoreQuickSnapshot(QuickCleanRuleCatalog::visibleGroups(snapshot->groups));
    } else {
        applyScanned(snapshot->groups);
    }
    nav.setNav(NavSection::smartScan);
    const auto present = FDATargets::presentOnDisk(RuleLoader::shared(), context_.environment().home.string());
    AnalyticsTracker::shared().track(AnalyticsEvent::fdaGranted,
                                     {{"target_count", static_cast<std::int64_t>(present.size())}});
    // Needs the review and the clean mode set above, because both decide which scan is run. If the
    // restored groups turn out empty, a full scan starts instead of a top-up.
    topUpFDAScan("fda_restart");
}

// Picks the scan to run once access is there. A deep session is scanned anew as a whole, an empty
// review gets a full scan of the current mode, and otherwise only the access-dependent targets are
// scanned and merged into the present groups.
void DiskScanState::topUpFDAScan(const std::string& source) {
    auto& nav = *peers_.navigation;
    if (nav.cleanMode() == CleanMode::deep && peers_.report->deepSession()) {
        startScan(source);
        return;
    }
    if (peers_.review->groups().empty()) {
        if (nav.cleanMode() == CleanMode::quick) {
            startQuickScan(source);
        } else {
            startScan(source);
        }
        return;
    }
    // A top-up is a scan like the others: none while disk work runs.
    if (nav.diskWorkInProgress()) return;
    // A copy: the review keeps its groups while the scan runs, and the background task merges with
    // its own.
    auto earlier = peers_.review->groups();
    const bool quick = nav.cleanMode() == CleanMode::quick;
    peers_.fda->clearJustGranted();
    scanStartedAt_ = context_.now();
    nav.setFlow(ScanFlow::scanning(L("scan.step.deviceBackups")));
    AnalyticsTracker::shared().track(AnalyticsEvent::scanStarted, {{"source", source}});
    startScanTask(engines.fdaScanner, quick ? ScanFinish::topUpQuick : ScanFinish::topUpFull, std::move(earlier));
}

// Finishes a top-up outside quick mode. Its snapshot holds neither a quick flag nor an id, which
// sends a later restore down the non-quick branch, and no history record is saved.
void DiskScanState::finishScan(std::vector<ScanGroup> groups, bool fdaGranted) {
    const auto takenAt = context_.now();
    context_.scanPersistence().saveSnapshot(ScanSnapshot{groups, takenAt, fdaGranted, std::nullopt, std::nullopt},
                                            context_.snapshotStore());
    applyScanned(std::move(groups));
    const double stamp = secondsSince1970(takenAt);
    AppSettings::write(context_.settings(), AppSettings::lastScanDate, stamp);
    // Read after applyScanned, so the total covers the merged groups and not those from before the
    // top-up.
    AppSettings::write(context_.settings(), AppSettings::lastCleanableBytes, peers_.review->totalCleanable());
    AppSettings::write(context_.settings(), AppSettings::lastDiskResultDate, stamp);
    emit figuresChanged();
    refreshDiskInfo();
    peers_.fda->recheckFDABlocked();
    trackScanCompleted();
    // Has to follow applyScanned, which clears the notes; requested earlier, the explanations
    // could be wiped.
    peers_.report->requestAIExplanations(LocalizationManager::currentCode());
}

// Measured up to the moment of the call, so it includes the work of the finish method before
// tracking; without a recorded start it is 0.
double DiskScanState::scanDuration() const {
    if (!scanStartedAt_) return 0;
    return AnalyticsTracker::durationSeconds(std::chrono::duration<double>(context_.now() - *scanStartedAt_).count());
}

void DiskScanState::trackModeScanCompleted(CleanMode mode) {
    const bool quick = mode == CleanMode::quick;
    const auto& review = *peers_.review;
    const auto& quickSelection = *peers_.quickSelection;
    // Item, file and byte counts cover the items of the given mode only, while group_count takes
    // all groups in the review.
    const Totals t = totalsOf(quick ? quickSelection.quickItems() : review.deepItems());
    AnalyticsTracker::Parameters properties = {{"mode", std::string(quick ? "quick" : "deep")},
                                               {"group_count", static_cast<std::int64_t>(review.groups().size())},
                                               {"question_count", 0},
                                               {"item_count", t.items},
                                               {"file_count", t.files},
                                               {"total_bytes", t.bytes},
                                               {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(t.bytes))},
                                               {"duration", scanDuration()}};
    // Added for quick scans only; a deep scan's event lacks the key rather than sending false.
    if (quick) properties.emplace("saved_selection", quickSelection.quickHasSavedSelection());
    AnalyticsTracker::shared().track(AnalyticsEvent::scanCompleted, std::move(properties));
}

// Sends one event with the totals and then one per group; with no groups, only the first is sent,
// with zero counts.
void DiskScanState::trackScanCompleted() {
    const auto& groups = peers_.review->groups();
    std::int64_t items = 0, files = 0, bytes = 0, preExcluded = 0, notDefault = 0;
    for (const auto& g : groups) {
        items += static_cast<std::int64_t>(g.items.size());
        files += g.fileCount();
        bytes += g.totalSize();
        for (const auto& item : g.items) {
            // The two counts are independent: an item that is pre-excluded and also not selected
            // by default raises both, so they must not be added up.
            if (item.preExcluded) ++preExcluded;
            if (!item.selectedByDefault()) ++notDefault;
        }
    }
    auto& tracker = AnalyticsTracker::shared();
    tracker.track(AnalyticsEvent::scanCompleted,
                  {{"group_count", static_cast<std::int64_t>(groups.size())},
                   {"question_count", static_cast<std::int64_t>(peers_.review->questions().size())},
                   {"item_count", items},
                   {"file_count", files},
                   {"total_bytes", bytes},
                   {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(bytes))},
                   {"duration", scanDuration()},
                   {"preexcluded_count", preExcluded},
                   {"default_excluded_count", notDefault}});
    for (const auto& g : groups) {
        const auto groupPreExcluded = static_cast<std::int64_t>(
            std::ranges::count_if(g.items, [](const ScanItem& item) { return item.preExcluded; }));
        tracker.track(AnalyticsEvent::scanGroupFound,
                      {{"group_kind", std::string(AnalyticsTracker::groupKindName(g.kind))},
                       {"risk", std::string(AnalyticsTracker::riskName(risk(g.kind)))},
                       {"item_count", static_cast<std::int64_t>(g.items.size())},
                       {"file_count", g.fileCount()},
                       {"bytes", g.totalSize()},
                       {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(g.totalSize()))},
                       {"preexcluded_count", groupPreExcluded}});
    }
}

}  // namespace tessary

#include "moc_DiskScanState.cpp"
