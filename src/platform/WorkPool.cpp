#include "platform/WorkPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/CpuBudget.h"

namespace tessary {
namespace {

struct Job {
    const std::function<void(std::size_t)>* body = nullptr;
    std::size_t count = 0;
    std::stop_token stop;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::atomic<std::size_t> helpersLeft{0};  // how many more workers may join
    std::atomic<bool> failed{false};
    std::exception_ptr failure;  // the first one; under `mutex`
    std::mutex mutex;
    std::condition_variable done;

    // Claims and runs iterations until none is left; returns how many it ran.
    // An iteration that throws ends the loop: no further one starts, and the
    // caller gets the exception once those running elsewhere are over. On a
    // worker it would otherwise end the program, and the caller would wait
    // for an iteration that never counts itself finished.
    void drain() {
        for (;;) {
            std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) return;
            if (!stop.stop_requested() && !failed.load(std::memory_order_acquire)) {
                try {
                    (*body)(i);
                } catch (...) {
                    std::lock_guard lock(mutex);
                    if (!failure) failure = std::current_exception();
                    failed.store(true, std::memory_order_release);
                }
            }
            if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
                std::lock_guard lock(mutex);
                done.notify_all();
            }
        }
    }
};

}  // namespace

struct WorkPool::Impl {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> queue;
    std::vector<std::jthread> threads;
    bool quitting = false;

    void workerLoop() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return quitting || !queue.empty(); });
                if (quitting && queue.empty()) return;
                job = queue.front();
                // A job stays queued until as many helpers as it may use
                // have taken it.
                if (job->helpersLeft.fetch_sub(1) <= 1) queue.pop_front();
            }
            job->drain();
        }
    }
};

WorkPool::WorkPool(std::size_t threads) : impl_(new Impl) {
    if (threads == 0) {
        const std::size_t cores = CpuBudget::usableCores();
        threads = cores > 1 ? cores - 1 : 1;
    }
    impl_->threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        impl_->threads.emplace_back([this] { impl_->workerLoop(); });
    }
}

WorkPool::~WorkPool() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->quitting = true;
    }
    impl_->wake.notify_all();
    impl_->threads.clear();  // joins
    delete impl_;
}

WorkPool& WorkPool::shared() {
    static WorkPool pool;
    return pool;
}

std::size_t WorkPool::workerCount() const { return impl_->threads.size(); }

void WorkPool::parallelFor(std::size_t count, const std::function<void(std::size_t)>& body, std::size_t maxParallel,
                           std::stop_token stop) {
    if (count == 0) return;
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->count = count;
    job->stop = stop;
    std::size_t helpers = std::min(count - 1, impl_->threads.size());
    if (maxParallel > 0) helpers = std::min(helpers, maxParallel - 1);
    if (helpers > 0) {
        job->helpersLeft = helpers;
        {
            std::lock_guard lock(impl_->mutex);
            impl_->queue.push_back(job);
        }
        if (helpers == 1) {
            impl_->wake.notify_one();
        } else {
            impl_->wake.notify_all();
        }
    }
    job->drain();
    // Only iterations already running on other threads are left: wait for them.
    std::unique_lock lock(job->mutex);
    job->done.wait(lock, [&] { return job->finished.load(std::memory_order_acquire) == count; });
    if (job->failure) std::rethrow_exception(job->failure);
    // The job may still sit in the queue with helper slots nobody used;
    // workers that take it later find nothing left to claim. `body` is not
    // touched after drain() finds the range exhausted.
}

}  // namespace tessary
