#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "app/settings/UpdaterController.h"
#include "core/telemetry/AnalyticsEvent.h"
#include "core/telemetry/AnalyticsPlatform.h"
#include "core/telemetry/CrashReporter.h"
#include "core/update/UpdateFailureStage.h"
#include "core/update/Updater.h"

namespace tessary {

// The one way the application uses the updater: publishes whether a check
// can start and whether automatic checks are on, starts a user's check, and
// as the updater's delegate turns its callbacks into usage events and the
// crash reporter's update-cycle activity. It shows nothing itself.
//
// The application makes one at start-up on the main thread, which starts its
// updater at once; it lives to the end of the process. Main thread only (the
// updater calls back on it).
class UpdateService final : public QObject, private UpdaterDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateService)

public:
    // How a check the user started ended, for the one message the window
    // shows about it.
    enum class UserCheckOutcome { upToDate, installed, failed };

    struct Engines {
        std::function<void(AnalyticsEvent, AnalyticsParameters)> track;
        std::function<void(CrashReporter::Activity, bool active)> setActivity;
    };
    // The shared usage-event tracker and crash reporter.
    static Engines defaultEngines();

    UpdateService(std::unique_ptr<UpdaterController> controller, Engines engines, QObject* parent = nullptr);
    ~UpdateService() override;

    bool canCheck() const { return canCheck_; }
    // Whether this build can check for updates at all (it names a feed and a
    // key); a build that cannot never shows a check as under way.
    bool configured() const { return controller_->configured(); }
    bool automaticallyChecks() const { return automaticallyChecks_; }
    // Writes the field; when it differs from the updater's setting, passes it
    // on and sends "update_auto_check_toggled".
    void setAutomaticallyChecks(bool on);
    // The running version.
    static std::string currentVersion();
    // A user's check: "update_check_started", then the updater's check.
    // Nothing at all while no check can start.
    void checkForUpdates();

    static bool shouldReportFailure(const UpdateError& error) { return UpdateFailures::shouldReportFailure(error); }
    static UpdateFailureStage failureStage(const UpdateError& error) { return UpdateFailures::failureStage(error); }

signals:
    void canCheckChanged();
    void automaticallyChecksChanged();
    // A check the user started has ended (not sent for automatic checks or
    // a cycle stopped at quit); `version` is the found version, sanitized,
    // or the running one.
    void userCheckFinished(UpdateService::UserCheckOutcome outcome, const std::string& version);

private:
    void didFindValidUpdate(const UpdateItem& item) override;
    void didNotFindUpdate(const UpdateError& error) override;
    void willDownloadUpdate(const UpdateItem& item) override;
    void willInstallUpdate(const UpdateItem& item) override;
    void didAbortWithError(const UpdateError& error) override;
    void didFinishUpdateCycle(const std::optional<UpdateError>& error) override;

    void track(AnalyticsEvent event, AnalyticsParameters parameters) const;
    void setCycleActive(bool active) const;

    Engines engines_;
    std::unique_ptr<UpdaterController> controller_;
    bool canCheck_ = false;
    bool automaticallyChecks_ = true;
    bool userCheckRunning_ = false;
    bool installing_ = false;
    std::string foundVersion_;
};

}  // namespace tessary
