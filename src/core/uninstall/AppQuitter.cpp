/*
 * Sends a single request through the handle, then looks for the app's end at fixed intervals until
 * the matching timeout is used up. A refused request returns at once, without a look.
 */
#include "core/uninstall/AppQuitter.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

namespace tessary {

void AppQuitter::sleepFor(double seconds) {
    // Casting a NaN or an infinity to an integer is undefined, so both leave before the conversion
    // below.
    if (!std::isfinite(seconds) || seconds <= 0) return;
    std::this_thread::sleep_for(std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1'000'000'000.0)));
}

AppQuitter::Outcome AppQuitter::gracefulQuit(RunningAppHandle& handle) const {
    if (!handle.terminate()) return Outcome::signalRefused;
    return poll(handle, gracefulTimeout);
}

AppQuitter::Outcome AppQuitter::forceQuit(RunningAppHandle& handle) const {
    if (!handle.forceTerminate()) return Outcome::signalRefused;
    return poll(handle, forceTimeout);
}

AppQuitter::Outcome AppQuitter::poll(const RunningAppHandle& handle, double timeout) const {
    double waited = 0;
    // A zero or invalid interval would never add up to the timeout.
    const double interval = std::isfinite(pollInterval) && pollInterval > 0 ? pollInterval : 0;
    if (timeout > 0 && interval > 0) {
        for (;;) {
            if (handle.isTerminated()) return Outcome::quit;
            if (sleep) sleep(interval);
            const double next = waited + interval;
            // With the defaults 0.25 and 5 the 20th pause gives 4.75 + 0.25 = 5 and breaks; the
            // look after the loop is the 21st.
            if (!(timeout > next)) break;
            waited = next;
        }
    }
    return handle.isTerminated() ? Outcome::quit : Outcome::timedOut;
}

}  // namespace tessary
