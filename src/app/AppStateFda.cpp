// Full Disk Access: the locations a scan could not read, the banner's
// operations, and the top-up scan that fills in the missing groups once
// access is granted, at once or from the last snapshot after a restart.

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "app/AppSettings.h"
#include "app/AppState.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "core/rules/QuickCleanRuleCatalog.h"
#include "core/rules/RuleLoader.h"
#include "core/telemetry/AnalyticsTracker.h"

namespace tessary {

namespace {

// Watches which protected locations are blocked, reports changes, and fills the gaps in an
// existing result once they become readable. recheckFDABlocked compares the old and new blocked
// lists and raises fdaJustGranted_, which stays set until a top-up starts or the banner is
// dismissed. topUpFDAScan works on the groups in memory; after a restart, resumeAfterFDARestart
// first puts them back from the snapshot that finishScan saved. Snapshot files are read and
// written on the persistence_ pool, while members change only on the state's own thread.
double secondsSince1970(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

// Events depend on the change between two checks, not on the current state. Going from 3 blocked
// targets to 0 reports a grant with target_count 3; going from 3 to 1 reports nothing but still
// emits fdaChanged.
void AppState::recheckFDABlocked() {
    const auto before = fdaBlocked_;
    // With no checker installed, access counts as granted here, whereas resumeAfterFDARestart
    // refuses to run without one.
    const bool granted = fdaChecker ? fdaChecker() : true;
    fdaBlocked_ = FDATargets::blocked(granted, RuleLoader::shared(), environment_.home.string());
    if (!before.empty() && fdaBlocked_.empty()) {
        fdaJustGranted_ = true;
        AnalyticsTracker::shared().track(AnalyticsEvent::fdaGranted,
                                         {{"target_count", static_cast<std::int64_t>(before.size())}});
    } else if (before.empty() && !fdaBlocked_.empty() && !fdaBannerDismissed()) {
        std::vector<std::string> ids;
        for (const auto& t : fdaBlocked_) ids.push_back(t.id);
        // Sorted so that the same set of targets gives the same text whatever order blocked()
        // returned: "b" and "a" are sent as "a,b".
        std::ranges::sort(ids);
        std::string joined;
        for (const auto& id : ids) joined += (joined.empty() ? "" : ",") + id;
        AnalyticsTracker::shared().track(
            AnalyticsEvent::fdaPromptShown,
            {{"targets", joined}, {"target_count", static_cast<std::int64_t>(fdaBlocked_.size())}});
    }
    // While fdaJustGranted_ stays set, each recheck emits, even when the list is unchanged.
    if (before != fdaBlocked_ || fdaJustGranted_) emit fdaChanged();
}

void AppState::resumeAfterFDARestart() {
    if (flow_.kind() != ScanFlow::Case::idle || !groups_.empty() || !fdaChecker || !fdaChecker()) return;
    // Each call takes a new number, so a restore still loading from an earlier call finds a
    // mismatch and gives up.
    const std::int64_t generation = ++snapshotRestoreGeneration_;
    // This copy also serves the continuation, which compares its url with the current store and
    // drops the result if the store was switched during the load.
    const ScanSnapshotStore store = snapshotStore_;
    QtConcurrent::run(&persistence_, [store, takenNow = now()] {
        return store.load(takenNow);
    }).then(this, [this, generation, store](std::optional<ScanSnapshot> snapshot) {
        // Anything that happened meanwhile wins over the restore.
        if (!snapshot || generation != snapshotRestoreGeneration_ || snapshotStore_.url != store.url ||
            flow_.kind() != ScanFlow::Case::idle || !groups_.empty() || snapshot->fdaGranted || !fdaChecker ||
            !fdaChecker()) {
            return;
        }
        currentDiskScanID_ = snapshot->scanID;
        setDiskOverviewVisible(false);
        // Anything but true, an unset flag included, restores as a full scan.
        if (snapshot->quickScan == true) {
            setCleanMode(CleanMode::quick);
            groups_ = QuickCleanRuleCatalog::visibleGroups(snapshot->groups);
            quickPreferences_ = quickPreferencesStore_.load();
            // Nothing is chosen until the top-up has rebuilt the selection.
            quickExcludedItemIDs_.clear();
            for (const auto& g : groups_) {
                for (const auto& item : g.items) quickExcludedItemIDs_.insert(item.id);
            }
            emit resultChanged();
            emit selectionChanged();
        } else {
            applyScanned(snapshot->groups);
        }
        setNav(NavSection::smartScan);
        // The blocked list from before the restart is not held in this process, so the event
        // counts the targets present on disk instead.
        const auto present = FDATargets::presentOnDisk(RuleLoader::shared(), environment_.home.string());
        AnalyticsTracker::shared().track(AnalyticsEvent::fdaGranted,
                                         {{"target_count", static_cast<std::int64_t>(present.size())}});
        // Must come last: the top-up picks its path from cleanMode_ and groups_, both restored
        // just above.
        topUpFDAScan("fda_restart");
    });
}

void AppState::topUpFDAScan(const std::string& source) {
    // The two top-up finishes cover quick and full results only, so a deep session is scanned
    // again from the start.
    if (cleanMode_ == CleanMode::deep && deepSession_) {
        startScan(source);
        return;
    }
    // With no earlier groups there is nothing to add to, so a whole scan of the current mode runs.
    if (groups_.empty()) {
        if (cleanMode_ == CleanMode::quick) {
            startQuickScan(source);
        } else {
            startScan(source);
        }
        return;
    }
    // A top-up is a scan like the others: none while disk work runs.
    if (diskWorkInProgress()) return;
    // Copied rather than moved, so groups_ stays intact while the scan runs.
    auto earlier = groups_;
    const bool quick = cleanMode_ == CleanMode::quick;
    // Cleared only after the disk work check, so a top-up turned away there leaves the grant
    // notice standing.
    fdaJustGranted_ = false;
    emit fdaChanged();
    scanStartedAt_ = now();
    setFlow(ScanFlow::scanning(L("scan.step.deviceBackups")));
    AnalyticsTracker::shared().track(AnalyticsEvent::scanStarted, {{"source", source}});
    startScanTask(fdaScanner, quick ? ScanFinish::topUpQuick : ScanFinish::topUpFull, std::move(earlier));
}

void AppState::finishScan(std::vector<ScanGroup> groups, bool fdaGranted) {
    // One time serves the snapshot and both stored dates, so they agree exactly.
    const auto takenAt = now();
    {
        ScanSnapshot snapshot{groups, takenAt, fdaGranted, std::nullopt, std::nullopt};
        (void)QtConcurrent::run(&persistence_,
                                [store = snapshotStore_, snapshot = std::move(snapshot)] { store.save(snapshot); });
    }
    // The snapshot took its copy above, so the groups can be moved now. totalCleanable() and
    // trackScanCompleted() below read the applied result and must stay after this call.
    applyScanned(std::move(groups));
    const double stamp = secondsSince1970(takenAt);
    AppSettings::write(*settings_, AppSettings::lastScanDate, stamp);
    AppSettings::write(*settings_, AppSettings::lastCleanableBytes, totalCleanable());
    AppSettings::write(*settings_, AppSettings::lastDiskResultDate, stamp);
    emit settingsChanged();
    refreshDiskInfo();
    recheckFDABlocked();
    trackScanCompleted();
    requestAIExplanations(LocalizationManager::currentCode());
}

// The stored flag also keeps recheckFDABlocked from reporting the prompt as shown again; the
// blocked list itself is left as it is.
void AppState::dismissFDABanner() {
    setFdaBannerDismissed(true);
    fdaJustGranted_ = false;
    emit fdaChanged();
    AnalyticsTracker::shared().track(AnalyticsEvent::fdaPromptDismissed,
                                     {{"target_count", static_cast<std::int64_t>(fdaBlocked_.size())}});
}

void AppState::openFDASettings() {
    AnalyticsTracker::shared().track(AnalyticsEvent::fdaSettingsOpened,
                                     {{"target_count", static_cast<std::int64_t>(fdaBlocked_.size())}});
    if (fdaSettingsOpener) fdaSettingsOpener();
}

}  // namespace tessary
