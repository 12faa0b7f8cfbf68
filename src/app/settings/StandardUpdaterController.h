#pragma once

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <stop_token>
#include <vector>

#include "app/settings/UpdaterController.h"
#include "core/update/Updater.h"

namespace tessary {

class Settings;

// The application's updater: runs Updater::runCycle on a thread of its own,
// one cycle at a time, and hands the cycle's callbacks to the delegate on the
// main thread. A check can start when the configuration names a feed and a
// usable key and no cycle runs. Automatic checks (stored under
// "updates.automaticallyCheck", on by default) run a minute after start and
// then once a day; they only find out whether there is an update.
//
// Main thread. Destroying it stops a running cycle and waits for it; the
// cycle's remaining callbacks are dropped.
class StandardUpdaterController final : public QObject, public UpdaterController {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StandardUpdaterController)

public:
    using ConfigProvider = std::function<UpdaterConfig()>;

    StandardUpdaterController(Settings& settings, ConfigProvider config, QObject* parent = nullptr);
    ~StandardUpdaterController() override;

    void start(UpdaterDelegate& delegate) override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    bool canCheckForUpdates() const override;
    bool configured() const override;
    void observeCanCheck(std::function<void(bool)> observer) override;
    void checkForUpdates() override;

    bool cycleRunning() const { return running_; }

private:
    void runCycle(Updater::CheckKind kind);
    void setRunning(bool running);
    void scheduleAutomaticChecks();

    Settings& settings_;
    ConfigProvider config_;
    UpdaterDelegate* delegate_ = nullptr;
    bool running_ = false;
    std::vector<std::function<void(bool)>> observers_;
    std::stop_source stop_;
    QThreadPool pool_;
    QTimer automaticTimer_;
};

}  // namespace tessary
