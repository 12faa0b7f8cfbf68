#pragma once

#include <chrono>
#include <functional>

namespace tessary {

// What happens between the quit request and the end of the process: with
// writes still queued (history, scan records, the AI report) it waits for
// them; with none it lets the program end at once. The wait blocks the main
// thread, bounded by a generous limit so that a hung disk cannot keep the
// program alive for ever.
class QuitGuard {
public:
    using Pending = std::function<bool()>;
    using Drain = std::function<bool(std::chrono::milliseconds)>;

    static constexpr std::chrono::milliseconds kLimit{std::chrono::minutes(2)};

    QuitGuard(Pending pending, Drain drain) : pending_(std::move(pending)), drain_(std::move(drain)) {}

    // True when nothing was left behind. Call once, from the main thread.
    bool finish() const {
        if (!pending_ || !pending_()) return true;
        return drain_ ? drain_(kLimit) : true;
    }

private:
    Pending pending_;
    Drain drain_;
};

}  // namespace tessary
