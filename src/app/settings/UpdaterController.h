#pragma once

#include <functional>

namespace tessary {

class UpdaterDelegate;

// The updater as the update service drives it: started once with a
// delegate, an automatic-checks setting, whether a check can start now, and
// a user's check. The real one runs the update cycle of the engines on a
// worker thread; tests use a fake. Main thread only; the delegate is called
// on the main thread too.
class UpdaterController {
public:
    virtual ~UpdaterController() = default;

    // Starts the updater; `delegate` must outlive it.
    virtual void start(UpdaterDelegate& delegate) = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool canCheckForUpdates() const = 0;
    // Whether this build names a feed and a key at all; without them no check
    // can ever start.
    virtual bool configured() const = 0;
    // Gives `observer` the current value at once and every change after.
    virtual void observeCanCheck(std::function<void(bool)> observer) = 0;
    virtual void checkForUpdates() = 0;
};

}  // namespace tessary
