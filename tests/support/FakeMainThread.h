#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "core/support/SerialQueue.h"

namespace tessary::test {

// Stands in for the Qt main thread in engine tests: work posted from any
// thread waits here until the test runs it on its own thread, in posting
// order. The test thread is the "main thread".
class FakeMainThread {
public:
    FakeMainThread() : owner_(std::this_thread::get_id()) {}

    MainThreadPoster poster() {
        return [this](std::function<void()> work) {
            {
                std::lock_guard lock(mutex_);
                work_.push_back(std::move(work));
            }
            arrived_.notify_all();
        };
    }

    // Runs every piece of work posted so far (and what that work posts).
    // Returns how many ran.
    int drain() {
        int n = 0;
        while (auto w = take()) {
            (*w)();
            ++n;
        }
        return n;
    }

    // Waits until `done()` holds, running posted work as it arrives. Gives up
    // after a generous bound so that a broken test fails instead of hanging.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            std::unique_lock lock(mutex_);
            if (work_.empty() && !arrived_.wait_until(lock, deadline, [this] { return !work_.empty(); })) return false;
            auto w = std::move(work_.front());
            work_.pop_front();
            lock.unlock();
            w();
        }
        return true;
    }

    bool isMainThread() const { return std::this_thread::get_id() == owner_; }

private:
    std::optional<std::function<void()>> take() {
        std::lock_guard lock(mutex_);
        if (work_.empty()) return std::nullopt;
        auto w = std::move(work_.front());
        work_.pop_front();
        return w;
    }

    std::thread::id owner_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> work_;
};

}  // namespace tessary::test
