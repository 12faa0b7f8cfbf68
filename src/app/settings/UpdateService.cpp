/*
 * Turns the updater's callbacks into usage events, crash-reporter activity and, for a check the
 * user started, an outcome signal. checkForUpdates() clears what an earlier cycle left and marks
 * the check as the user's; the found and install callbacks then record the version and the
 * installation, and the finish callback reads them to choose the outcome. Automatic cycles take
 * the same path but end without that signal.
 */
#include "app/settings/UpdateService.h"

#include "core/i18n/AppEdition.h"
#include "core/support/SystemLog.h"
#include "core/telemetry/AnalyticsTracker.h"

namespace tessary {
namespace {

std::string shown(const UpdateItem& item) { return UpdateFeed::eventVersion(item.shownVersion()); }

}  // namespace

UpdateService::Engines UpdateService::defaultEngines() {
    Engines e;
    e.track = [](AnalyticsEvent event, AnalyticsParameters parameters) {
        AnalyticsTracker::shared().track(event, std::move(parameters));
    };
    e.setActivity = [](CrashReporter::Activity activity, bool active) {
        CrashReporter::shared().setActivity(activity, active);
    };
    return e;
}

UpdateService::UpdateService(std::unique_ptr<UpdaterController> controller, Engines engines, QObject* parent)
    : QObject(parent), engines_(std::move(engines)), controller_(std::move(controller)) {
    // Started before it is observed: the controller needs its delegate before a check can start,
    // so the first observed value already takes that into account.
    controller_->start(*this);
    // Taken from the updater: equal by construction, so nothing is written
    // and no event is sent.
    setAutomaticallyChecks(controller_->automaticallyChecksForUpdates());
    controller_->observeCanCheck([this](bool can) {
        // The updater may repeat a value, so only flips are passed on. A first value of false is
        // silent too, as the field starts out false.
        if (can == canCheck_) return;
        canCheck_ = can;
        emit canCheckChanged();
    });
}

// The controller goes first: it stops its cycle before the delegate it
// calls back is gone.
UpdateService::~UpdateService() { controller_.reset(); }

void UpdateService::setAutomaticallyChecks(bool on) {
    // The field and the updater's setting are compared separately. If the updater holds false at
    // construction, the field goes from true to false and the signal is emitted, but the setting
    // already matches, so there is no write and no event.
    const bool changed = on != automaticallyChecks_;
    automaticallyChecks_ = on;
    if (on != controller_->automaticallyChecksForUpdates()) {
        controller_->setAutomaticallyChecksForUpdates(on);
        track(AnalyticsEvent::updateAutoCheckToggled, {{"enabled", on}});
    }
    if (changed) emit automaticallyChecksChanged();
}

std::string UpdateService::currentVersion() { return AppEdition::version(); }

void UpdateService::checkForUpdates() {
    if (!canCheck_) return;
    track(AnalyticsEvent::updateCheckStarted, {{"source", std::string("user")}});
    // These are reset before the controller is called, so its callbacks find a fresh state.
    // Automatic cycles do not reset them, and a leftover installing_ would make a later finish
    // without error count as installed.
    userCheckRunning_ = true;
    installing_ = false;
    foundVersion_.clear();
    controller_->checkForUpdates();
}

void UpdateService::track(AnalyticsEvent event, AnalyticsParameters parameters) const {
    if (engines_.track) engines_.track(event, std::move(parameters));
}

void UpdateService::setCycleActive(bool active) const {
    if (engines_.setActivity) engines_.setActivity(CrashReporter::Activity::updateCycle, active);
}

void UpdateService::didFindValidUpdate(const UpdateItem& item) {
    foundVersion_ = shown(item);
    track(AnalyticsEvent::updateFound, {{"from_version", currentVersion()}, {"to_version", shown(item)}});
}

void UpdateService::didNotFindUpdate(const UpdateError&) {
    track(AnalyticsEvent::updateNotFound, {{"current_version", currentVersion()}});
}

void UpdateService::willDownloadUpdate(const UpdateItem& item) {
    // The activity spans from here to the abort or finish callback. Both clear it, so a cycle that
    // reports an error clears it twice, with the same result.
    setCycleActive(true);
    track(AnalyticsEvent::updateDownloadStarted, {{"to_version", shown(item)}});
}

void UpdateService::willInstallUpdate(const UpdateItem& item) {
    installing_ = true;
    track(AnalyticsEvent::updateInstalled, {{"from_version", currentVersion()}, {"to_version", shown(item)}});
}

void UpdateService::didAbortWithError(const UpdateError& error) {
    setCycleActive(false);
    // Logged ahead of the filter, so a failure that is not worth an event still leaves a line.
    SystemLog::sink()(LogLevel::info, "Updates", "update cycle failed: " + error.describe());
    if (!shouldReportFailure(error)) return;
    track(AnalyticsEvent::updateCheckFailed, {{"stage", std::string(UpdateFailures::rawValue(failureStage(error)))},
                                              {"current_version", currentVersion()}});
}

void UpdateService::didFinishUpdateCycle(const std::optional<UpdateError>& error) {
    setCycleActive(false);
    if (!userCheckRunning_) return;
    userCheckRunning_ = false;
    // Codes are compared only within the updater's own domain, since the same number may mean
    // something else in another.
    const bool updater = error && error->domain == UpdateError::updaterDomain;
    if (updater && error->code == UpdateError::cycleCancelled) return;
    // Installed needs both a clean finish and an installation that began; if an error follows
    // willInstallUpdate(), the outcome is failed, with the running version. Finding no update
    // arrives as an error code, so it is picked out before the failure branch.
    if (!error && installing_) {
        emit userCheckFinished(UserCheckOutcome::installed, foundVersion_);
    } else if (updater && error->code == UpdateError::noUpdate) {
        emit userCheckFinished(UserCheckOutcome::upToDate, currentVersion());
    } else {
        emit userCheckFinished(UserCheckOutcome::failed, currentVersion());
    }
}

}  // namespace tessary

#include "moc_UpdateService.cpp"
