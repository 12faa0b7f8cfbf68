#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace tessary {

// A map over a list with a bounded number of workers, for the per-video work
// of duplicate detection (fingerprinting, timelines, alignment): results in
// input order, at most `concurrency` operations in flight, items started in
// input order as slots free up. Keeps no state between calls.
//
// Threads: map() blocks the calling thread. With one worker everything runs
// on it; with more, each item runs on one of `workers` threads started for
// the call, which take the items in input order and call onItemStart too. onItemCompletion and
// onCompletion always run on the calling thread, one at a time, in the order
// the items finish. Cancellation: once `stop` is seen no further item starts
// and the result is empty, never partial; the call returns only after the
// running operations (which get the same token) have returned.
namespace VideoScanWorkPool {

// The number of videos worked on at once by default: 1 below 2 active
// processors, half the count (rounded down) from 2 to 5, 3 from 6 on.
[[nodiscard]] int concurrencyFor(int activeProcessors);
// concurrencyFor() of the processors this process may run on, read on every
// call.
[[nodiscard]] int defaultConcurrency();
[[nodiscard]] int activeProcessorCount();

template <class Item, class Result>
struct Callbacks {
    std::function<void(int done, int total)> onCompletion;
    std::function<void(const Item&)> onItemStart;
    std::function<void(const Item&, int done, int total)> onItemCompletion;
};

template <class Item, class Result>
using Operation = std::function<std::optional<Result>(const Item&, std::stop_token)>;

namespace detail {

template <class Item, class Result>
std::vector<std::optional<Result>> sequential(const std::vector<Item>& items, const Callbacks<Item, Result>& cb,
                                              const Operation<Item, Result>& operation, std::stop_token stop) {
    const int total = static_cast<int>(items.size());
    std::vector<std::optional<Result>> results;
    results.reserve(items.size());
    for (const Item& item : items) {
        if (stop.stop_requested()) return {};
        if (cb.onItemStart) cb.onItemStart(item);
        results.push_back(operation(item, stop));
        const int done = static_cast<int>(results.size());
        if (cb.onItemCompletion) cb.onItemCompletion(item, done, total);
        if (cb.onCompletion) cb.onCompletion(done, total);
    }
    if (stop.stop_requested()) return {};
    return results;
}

template <class Item, class Result>
std::vector<std::optional<Result>> parallel(const std::vector<Item>& items, std::size_t workers,
                                            const Callbacks<Item, Result>& cb, const Operation<Item, Result>& operation,
                                            std::stop_token stop) {
    struct Finished {
        std::size_t index;
        std::optional<Result> result;
    };
    struct Shared {
        std::mutex lock;
        std::condition_variable toCaller;
        std::deque<Finished> finished;
        std::size_t next = 0;  // the next item to start
        bool closing = false;
    } shared;

    const int total = static_cast<int>(items.size());
    std::vector<std::optional<Result>> results(items.size());
    bool cancelled = false;
    {
        // Each worker takes the next item in input order as soon as its
        // previous one is done, so at most `workers` run at once and a slow
        // caller callback never holds a worker idle.
        std::vector<std::jthread> threads;
        threads.reserve(workers);
        for (std::size_t w = 0; w < workers; ++w) {
            threads.emplace_back([&] {
                for (;;) {
                    std::size_t index = 0;
                    {
                        std::lock_guard guard(shared.lock);
                        if (shared.closing || shared.next >= items.size()) return;
                        index = shared.next++;
                    }
                    std::optional<Result> result;
                    // An item whose turn comes after the stop is not begun.
                    if (!stop.stop_requested()) {
                        if (cb.onItemStart) cb.onItemStart(items[index]);
                        result = operation(items[index], stop);
                    }
                    std::lock_guard guard(shared.lock);
                    shared.finished.push_back({index, std::move(result)});
                    shared.toCaller.notify_one();
                }
            });
        }

        for (int finishedCount = 0; finishedCount < total;) {
            std::deque<Finished> batch;
            {
                std::unique_lock guard(shared.lock);
                shared.toCaller.wait(guard, [&] { return !shared.finished.empty(); });
                batch.swap(shared.finished);
            }
            for (auto& one : batch) {
                if (stop.stop_requested()) {
                    cancelled = true;
                    break;
                }
                results[one.index] = std::move(one.result);
                ++finishedCount;
                if (cb.onItemCompletion) cb.onItemCompletion(items[one.index], finishedCount, total);
                if (cb.onCompletion) cb.onCompletion(finishedCount, total);
            }
            if (cancelled) break;
        }
        {
            std::lock_guard guard(shared.lock);
            shared.closing = true;
        }
        // Leaving the scope joins every worker: nothing of this call runs on
        // after it returns.
    }
    if (cancelled || stop.stop_requested()) return {};
    return results;
}

}  // namespace detail

// Runs `operation` over `items` with min(max(concurrency, 1), items) workers.
// onCompletion is called with (0, total) before the first item and then
// after each; an empty list or a stop requested before the call gives the
// empty list without any callback.
template <class Item, class Result>
[[nodiscard]] std::vector<std::optional<Result>> map(const std::vector<Item>& items, int concurrency,
                                                     const Callbacks<Item, Result>& callbacks,
                                                     const Operation<Item, Result>& operation,
                                                     std::stop_token stop = {}) {
    if (stop.stop_requested() || items.empty()) return {};
    const std::size_t workers = std::min(static_cast<std::size_t>(concurrency < 1 ? 1 : concurrency), items.size());
    if (callbacks.onCompletion) callbacks.onCompletion(0, static_cast<int>(items.size()));
    if (workers == 1) return detail::sequential(items, callbacks, operation, stop);
    return detail::parallel(items, workers, callbacks, operation, stop);
}

}  // namespace VideoScanWorkPool
}  // namespace tessary
