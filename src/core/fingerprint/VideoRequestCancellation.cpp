/*
 * Lets whichever of install() and cancel() comes second run the stop action, with the mutex
 * deciding which that is.
 */
#include "core/fingerprint/VideoRequestCancellation.h"

#include <utility>

namespace tessary {

void VideoRequestCancellation::install(std::function<void()> action) {
    {
        std::lock_guard guard(lock_);
        if (!cancelled_) {
            action_ = std::move(action);
            return;
        }
    }
    if (action) action();
}

void VideoRequestCancellation::cancel() {
    std::function<void()> taken;
    {
        std::lock_guard guard(lock_);
        cancelled_ = true;
        // Taking the action out empties the box, so a second cancel() finds nothing to run.
        taken = std::exchange(action_, nullptr);
    }
    if (taken) taken();
}

bool VideoRequestCancellation::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

}  // namespace tessary
