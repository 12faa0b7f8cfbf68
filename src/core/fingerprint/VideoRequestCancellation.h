#pragma once

#include <functional>
#include <mutex>

namespace tessary {

// A cancellation box shared between a caller and the threads of a
// callback-based media request: the request installs its own stop call, and
// cancel() runs it, whether the cancel comes before or after the install.
// Thread-safe; an installed action runs at most once and never under the
// box's lock. Cancelled is final.
class VideoRequestCancellation {
public:
    VideoRequestCancellation() = default;
    VideoRequestCancellation(const VideoRequestCancellation&) = delete;
    VideoRequestCancellation& operator=(const VideoRequestCancellation&) = delete;

    // Stores `action` in place of any earlier one (which is dropped without
    // running); after cancel() runs it at once on the calling thread.
    void install(std::function<void()> action);
    // Marks the box cancelled and runs the stored action, if any.
    void cancel();
    bool isCancelled() const;

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
    std::function<void()> action_;
};

}  // namespace tessary
