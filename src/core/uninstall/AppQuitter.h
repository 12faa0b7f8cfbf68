#pragma once

#include <functional>

#include "core/uninstall/RunningAppHandle.h"

namespace tessary {

// Asks a running app to quit, or forces it to, then looks at it for a bounded
// time until it has ended. Never retries and never escalates by itself:
// forcing is a separate call the caller makes after asking the user.
//
// A small value copied per request. Its calls block the calling thread
// through `sleep` between looks, so the uninstaller state runs them on a
// background thread; tests inject a sleep that returns at once. Time is the
// sum of the intervals asked of `sleep`, not a clock.
struct AppQuitter {
    enum class Outcome {
        quit,           // the app has ended
        timedOut,       // still running when the time was up
        signalRefused,  // the request itself was not delivered; no looks
    };

    double pollInterval = 0.25;
    double gracefulTimeout = 5;
    double forceTimeout = 2;
    // Pauses for the given seconds (finite, not negative).
    std::function<void(double)> sleep = sleepFor;

    [[nodiscard]] Outcome gracefulQuit(RunningAppHandle& handle) const;
    [[nodiscard]] Outcome forceQuit(RunningAppHandle& handle) const;

    static void sleepFor(double seconds);

private:
    Outcome poll(const RunningAppHandle& handle, double timeout) const;
};

}  // namespace tessary
