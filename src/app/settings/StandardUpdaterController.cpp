/*
 * Runs update cycles on a worker thread and brings their callbacks back to the controller's
 * thread. The user's check and the timer both have to pass canCheckForUpdates(), which stays false
 * until start() has supplied a delegate. runCycle() then raises the running flag, takes a copy of
 * the configuration and queues the work; the flag drops again in the continuation, and observers
 * are told on both occasions.
 */
#include "app/settings/StandardUpdaterController.h"

#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent>
#include <chrono>

#include "app/AppSettings.h"
#include "app/QueuedContinuation.h"

namespace tessary {
namespace {

constexpr auto kFirstAutomaticCheck = std::chrono::minutes(1);
constexpr auto kAutomaticInterval = std::chrono::hours(24);

// Carries the cycle's callbacks from the worker thread to the delegate on the
// controller's thread, as values; nothing arrives once the controller is gone.
class UpdaterMainThreadRelay final : public UpdaterDelegate {
public:
    UpdaterMainThreadRelay(QObject* context, UpdaterDelegate* delegate) : context_(context), delegate_(delegate) {}

    void didFindValidUpdate(const UpdateItem& item) override {
        // Captured by copy, because the call runs later on another thread, when the cycle may have
        // let go of the referenced item.
        post([item](UpdaterDelegate& d) { d.didFindValidUpdate(item); });
    }
    void didNotFindUpdate(const UpdateError& error) override {
        post([error](UpdaterDelegate& d) { d.didNotFindUpdate(error); });
    }
    void willDownloadUpdate(const UpdateItem& item) override {
        post([item](UpdaterDelegate& d) { d.willDownloadUpdate(item); });
    }
    void willInstallUpdate(const UpdateItem& item) override {
        post([item](UpdaterDelegate& d) { d.willInstallUpdate(item); });
    }
    void didAbortWithError(const UpdateError& error) override {
        post([error](UpdaterDelegate& d) { d.didAbortWithError(error); });
    }
    void didFinishUpdateCycle(const std::optional<UpdateError>& error) override {
        post([error](UpdaterDelegate& d) { d.didFinishUpdateCycle(error); });
    }

private:
    // Called on the worker thread. The queued call carries its own copies of the pointers and the
    // callback, so it does not need the relay to be alive when it runs, and callbacks arrive in
    // the order they were posted.
    void post(std::function<void(UpdaterDelegate&)> call) {
        QMetaObject::invokeMethod(
            context_.data(),
            [context = context_, delegate = delegate_, call = std::move(call)] {
                if (context && delegate) call(*delegate);
            },
            Qt::QueuedConnection);
    }

    QPointer<QObject> context_;
    UpdaterDelegate* delegate_;
};

}  // namespace

StandardUpdaterController::StandardUpdaterController(Settings& settings, ConfigProvider config, QObject* parent)
    : QObject(parent), settings_(settings), config_(std::move(config)) {
    pool_.setMaxThreadCount(1);
    automaticTimer_.setSingleShot(false);
    connect(&automaticTimer_, &QTimer::timeout, this, [this] {
        // The first firing comes after one minute and stretches the interval to 24 hours; later
        // firings set the same value again. This happens even when the check below is skipped, so
        // a firing during a user's check waits a day for its next turn.
        automaticTimer_.setInterval(kAutomaticInterval);
        if (automaticallyChecksForUpdates() && canCheckForUpdates()) runCycle(Updater::CheckKind::automatic);
    });
}

StandardUpdaterController::~StandardUpdaterController() {
    // The order matters: with the timer stopped no new cycle begins, the stop request lets a
    // running one end early, and the wait then ensures that no worker still uses this object as
    // its context.
    automaticTimer_.stop();
    stop_.request_stop();
    pool_.waitForDone();
}

void StandardUpdaterController::start(UpdaterDelegate& delegate) {
    // Set before scheduling, which starts no timer while there is no delegate.
    delegate_ = &delegate;
    scheduleAutomaticChecks();
}

bool StandardUpdaterController::automaticallyChecksForUpdates() const {
    return AppSettings::read(settings_, AppSettings::updatesAutomaticallyCheck);
}

void StandardUpdaterController::setAutomaticallyChecksForUpdates(bool on) {
    // Written first, because scheduling reads the setting back from the store.
    AppSettings::write(settings_, AppSettings::updatesAutomaticallyCheck, on);
    scheduleAutomaticChecks();
}

bool StandardUpdaterController::canCheckForUpdates() const { return delegate_ != nullptr && !running_ && configured(); }

// The provider is asked on every call, so a changed configuration counts from the next question
// on.
bool StandardUpdaterController::configured() const { return config_ && config_().usable(); }

void StandardUpdaterController::observeCanCheck(std::function<void(bool)> observer) {
    // Later calls come from setRunning() and may repeat the same value, so an observer that cares
    // about changes must compare.
    observer(canCheckForUpdates());
    observers_.push_back(std::move(observer));
}

void StandardUpdaterController::checkForUpdates() {
    if (canCheckForUpdates()) runCycle(Updater::CheckKind::user);
}

void StandardUpdaterController::scheduleAutomaticChecks() {
    if (delegate_ != nullptr && automaticallyChecksForUpdates()) {
        // An active timer is left alone, so switching on what is already on does not postpone the
        // next check. Switching off and on again begins anew with the one-minute wait.
        if (!automaticTimer_.isActive()) automaticTimer_.start(kFirstAutomaticCheck);
    } else {
        automaticTimer_.stop();
    }
}

void StandardUpdaterController::setRunning(bool running) {
    // Set before the question below, whose answer depends on it.
    running_ = running;
    const bool can = canCheckForUpdates();
    for (const auto& observer : observers_) observer(can);
}

void StandardUpdaterController::runCycle(Updater::CheckKind kind) {
    // Raised before the work is queued, so a second request made in the meantime is refused.
    setRunning(true);
    // The configuration is read now, on the main thread, and handed over as
    // a value.
    auto relay = std::make_shared<UpdaterMainThreadRelay>(this, delegate_);
    runQueued(
        &pool_, this,
        [config = config_(), kind, relay, stop = stop_.get_token()] { Updater::runCycle(config, kind, *relay, stop); },
        [this] { setRunning(false); },
        // A cycle that stopped by an error ends as a failed one does.
        [relay](const std::string& reason) {
            const auto error = UpdateError::updater(UpdateError::feedParseError, reason);
            // Both callbacks are needed: UpdateService logs and reports a failure on the abort,
            // but answers a user's check only on the finish.
            relay->didAbortWithError(error);
            relay->didFinishUpdateCycle(error);
        });
}

}  // namespace tessary

#include "moc_StandardUpdaterController.cpp"
