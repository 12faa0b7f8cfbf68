/*
 * Sends small integer jobs through a pool that maps items to optional results, and checks order,
 * threads and stopping. Results keep the input order, while progress and completion reports follow
 * the finishing and arrive on the calling thread. The item function gets a stop token, and a
 * stopped call gives an empty vector even where items had succeeded. Recorder turns the callbacks
 * into strings to compare. A latch and stop-aware waits force the overlaps that matter, so the
 * results do not hang on the scheduler.
 */
#include "core/fingerprint/VideoScanWorkPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <string>
#include <thread>

namespace tessary {
namespace VideoScanWorkPoolTest {

using Pool = VideoScanWorkPool::Callbacks<int, int>;

// What a run reported, in order.
struct Recorder {
    // Guards the list, since starts may be reported from a worker while the caller records a
    // completion.
    std::mutex lock;
    std::vector<std::string> events;
    // Taken when the Recorder is built, so it must be built on the thread that later calls map.
    std::thread::id caller = std::this_thread::get_id();
    // Set once a progress or completion report comes from another thread; starts are exempt.
    bool completionsOffCaller = false;

    // The lambdas hold this, so the Recorder must outlive the map call that uses them.
    Pool callbacks() {
        return {[this](int done, int total) { add("progress " + std::to_string(done) + "/" + std::to_string(total)); },
                [this](const int& item) { add("start " + std::to_string(item)); },
                [this](const int& item, int done, int total) {
                    add("done " + std::to_string(item) + " " + std::to_string(done) + "/" + std::to_string(total));
                }};
    }
    void add(std::string e) {
        std::lock_guard guard(lock);
        if (e.rfind("start", 0) != 0 && std::this_thread::get_id() != caller) completionsOffCaller = true;
        events.push_back(std::move(e));
    }
};

TEST(VideoScanWorkPool, DefaultConcurrencyTable) {
    // The values fit half the processors, rounded down and held between 1 and 3: 3 gives 1, 5
    // gives 2 and 16 gives 3. Zero matters because the standard library may report it when the
    // count is unknown.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {16, 3}};
    for (const auto& [processors, workers] : cases) EXPECT_EQ(VideoScanWorkPool::concurrencyFor(processors), workers);
    EXPECT_GE(VideoScanWorkPool::defaultConcurrency(), 1);
    EXPECT_LE(VideoScanWorkPool::defaultConcurrency(), 3);
}

TEST(VideoScanWorkPool, SequentialModeRunsInOrderOnTheCaller) {
    // Zero and negative counts must behave like 1 rather than start no worker and hang.
    for (const int concurrency : {0, -3, 1}) {
        Recorder rec;
        const auto out = VideoScanWorkPool::map<int, int>(
            {1, 2, 3}, concurrency, rec.callbacks(),
            [](const int& i, std::stop_token) { return i == 2 ? std::nullopt : std::optional(i * 10); });
        // An item without a result keeps its slot as nullopt and still counts as done, so progress
        // reaches 3/3.
        EXPECT_EQ(out, (std::vector<std::optional<int>>{10, std::nullopt, 30}));
        EXPECT_EQ(rec.events,
                  (std::vector<std::string>{"progress 0/3", "start 1", "done 1 1/3", "progress 1/3", "start 2",
                                            "done 2 2/3", "progress 2/3", "start 3", "done 3 3/3", "progress 3/3"}));
        EXPECT_FALSE(rec.completionsOffCaller);
    }
}

TEST(VideoScanWorkPool, ParallelResultsKeepInputOrderWhileCallbacksFollowFinishing) {
    // Item 0 waits until the caller has been told item 1 finished, so the
    // two finish out of order whatever the scheduler does.
    std::latch secondDone(1);
    std::atomic<bool> secondEnded{false};
    // Item 1 sets secondEnded just before it returns. If item 2 starts while that is still false,
    // a third item was let in beside two running ones.
    std::atomic<bool> thirdStartedEarly{false};
    Recorder rec;
    auto callbacks = rec.callbacks();
    // Copies are needed because the members are replaced below; calling the members from the new
    // lambdas would recurse without end.
    const auto recordStart = callbacks.onItemStart;
    const auto recordCompletion = callbacks.onItemCompletion;
    callbacks.onItemCompletion = [&](const int& item, int done, int total) {
        recordCompletion(item, done, total);
        // Releases item 0 after the report is recorded, so "done 1 1/5" must come first in the
        // list.
        if (item == 1) secondDone.count_down();
    };
    callbacks.onItemStart = [&](const int& item) {
        // With two workers busy on items 0 and 1, item 2 can only take the
        // slot item 1 frees.
        if (item == 2 && !secondEnded) thirdStartedEarly = true;
        recordStart(item);
    };
    std::atomic<int> inFlight{0};
    std::atomic<int> most{0};
    const auto out =
        VideoScanWorkPool::map<int, int>({0, 1, 2, 3, 4}, 2, callbacks, [&](const int& i, std::stop_token) {
            const int now = ++inFlight;
            int seen = most.load();
            // Raises most to now unless another thread has stored as much. A failed exchange
            // reloads seen, so the test is made against the newest value.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // A pool that held back item 1's report until item 0 had finished would wait here for
            // ever.
            if (i == 0) secondDone.wait();
            --inFlight;
            if (i == 1) secondEnded = true;
            return std::optional(i);
        });
    EXPECT_EQ(out, (std::vector<std::optional<int>>{0, 1, 2, 3, 4}));
    EXPECT_LE(most.load(), 2);
    EXPECT_FALSE(thirdStartedEarly.load());
    EXPECT_FALSE(rec.completionsOffCaller);
    std::vector<std::string> completions;
    for (const auto& e : rec.events)
        if (e.rfind("start", 0) != 0) completions.push_back(e);
    // One opening progress and two reports for each of five items make 11. The "done" of the k-th
    // finish stands at 2k - 1 and its "progress" at 2k.
    ASSERT_EQ(completions.size(), 11U);
    EXPECT_EQ(completions[0], "progress 0/5");
    EXPECT_EQ(completions[1], "done 1 1/5");
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ(completions[static_cast<std::size_t>(2 * k)], "progress " + std::to_string(k) + "/5");
    // Starts are counted but not placed, as they can fall between the other reports.
    EXPECT_EQ(std::count_if(rec.events.begin(), rec.events.end(),
                            [](const std::string& e) { return e.rfind("start", 0) == 0; }),
              5);
}

TEST(VideoScanWorkPool, MoreWorkersThanItemsStartOneChildPerItem) {
    std::mutex lock;
    std::set<std::thread::id> threads;
    const auto out = VideoScanWorkPool::map<int, int>({1, 2}, 8, {}, [&](const int& i, std::stop_token) {
        std::lock_guard guard(lock);
        threads.insert(std::this_thread::get_id());
        return std::optional(i);
    });
    EXPECT_EQ(out.size(), 2U);
    // The bound is not an exact count, since a thread id can be used again once its thread has
    // ended.
    EXPECT_LE(threads.size(), 2U);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST(VideoScanWorkPool, EmptyInputAndAStoppedCallerGiveNothingAndCallNothing) {
    // Both calls share this recorder, so a single report from either one fails the test, even a
    // "progress 0/0".
    Recorder rec;
    EXPECT_TRUE((VideoScanWorkPool::map<int, int>({}, 2, rec.callbacks(), [](const int& i, std::stop_token) {
                    return std::optional(i);
                })).empty());
    std::stop_source stop;
    stop.request_stop();
    // A plain int is enough here because no item may run.
    int calls = 0;
    EXPECT_TRUE((VideoScanWorkPool::map<int, int>(
                     {1, 2, 3}, 2, rec.callbacks(),
                     [&](const int& i, std::stop_token) {
                         ++calls;
                         return std::optional(i);
                     },
                     stop.get_token()))
                    .empty());
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(calls, 0);
}

TEST(VideoScanWorkPool, CancellingWhileItemsRunGivesNothingAfterTheRunningOnesReturn) {
    for (const int concurrency : {1, 3}) {
        std::stop_source stop;
        std::atomic<int> running{0};
        std::atomic<int> begun{0};
        std::atomic<int> begunAfterStop{0};
        const auto out = VideoScanWorkPool::map<int, int>(
            {0, 1, 2, 3, 4, 5, 6, 7}, concurrency, {},
            [&](const int& i, std::stop_token token) {
                // Read before item 1 asks for the stop, so item 1 does not count itself.
                if (token.stop_requested()) ++begunAfterStop;
                ++running;
                ++begun;
                if (i == 1) stop.request_stop();
                // In parallel the other items handed out first stay busy
                // until the stop, whenever item 1's worker gets to run.
                if (concurrency > 1 && i != 1) {
                    std::mutex mutex;
                    std::condition_variable_any stopped;
                    std::unique_lock lock(mutex);
                    // The predicate never holds, so the stop alone ends the wait. The token must
                    // follow the caller's stop source, or the parallel run would hang.
                    stopped.wait(lock, token, [] { return false; });
                }
                // Keeps items busy past the stop, so a call that came back without waiting for
                // them would leave running above zero.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                --running;
                return std::optional(i);
            },
            stop.get_token());
        EXPECT_TRUE(out.empty()) << concurrency;
        EXPECT_EQ(running.load(), 0) << "the call returned with work still running";
        // Sequentially nothing starts after item 1; in parallel at most the
        // items handed out before the stop was seen.
        if (concurrency == 1) {
            EXPECT_EQ(begun.load(), 2);
            EXPECT_EQ(begunAfterStop.load(), 0);
        } else {
            // Three items run at first; the bound leaves room for two more taken before the stop
            // got through.
            EXPECT_LE(begun.load(), 5);
        }
    }
}

TEST(VideoScanWorkPool, AStopDuringTheLastItemStillGivesNothing) {
    std::stop_source stop;
    // Both items succeed, so the pool has to look for a stop after the last one as well. For
    // non-empty input, the empty vector is how a caller recognises a cancelled call.
    const auto out = VideoScanWorkPool::map<int, int>(
        {1, 2}, 1, {},
        [&](const int& i, std::stop_token) {
            if (i == 2) stop.request_stop();
            return std::optional(i);
        },
        stop.get_token());
    EXPECT_TRUE(out.empty());
}

}  // namespace VideoScanWorkPoolTest
}  // namespace tessary
