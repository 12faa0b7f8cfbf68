#pragma once

#include <functional>
#include <vector>

#include "app/settings/UpdaterController.h"
#include "core/update/Updater.h"

namespace tessary::test {

// An updater that records what the service asks of it and lets the test
// play the updater's side: change whether a check can start, and call the
// delegate's callbacks.
class FakeUpdaterController final : public UpdaterController {
public:
    struct Log {
        int starts = 0;
        int checks = 0;
        std::vector<bool> automaticWrites;
        UpdaterDelegate* delegate = nullptr;
        std::vector<std::function<void(bool)>> observers;
        bool automatic = true;
        bool canCheck = false;
        bool configured = true;

        void setCanCheck(bool can) {
            canCheck = can;
            for (const auto& o : observers) o(can);
        }
    };

    explicit FakeUpdaterController(Log& log) : log_(log) {}

    void start(UpdaterDelegate& delegate) override {
        ++log_.starts;
        log_.delegate = &delegate;
    }
    bool automaticallyChecksForUpdates() const override { return log_.automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override {
        log_.automaticWrites.push_back(on);
        log_.automatic = on;
    }
    bool canCheckForUpdates() const override { return log_.canCheck; }
    bool configured() const override { return log_.configured; }
    void observeCanCheck(std::function<void(bool)> observer) override {
        observer(log_.canCheck);
        log_.observers.push_back(std::move(observer));
    }
    void checkForUpdates() override { ++log_.checks; }

private:
    Log& log_;
};

}  // namespace tessary::test
