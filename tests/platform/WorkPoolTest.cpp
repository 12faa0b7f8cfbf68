#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sched.h>

#include "platform/WorkPool.h"

namespace tessary {

TEST(WorkPoolTest, RunsEveryIterationOnceAndRespectsTheBound) {
    WorkPool pool(4);
    for (std::size_t bound : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
        std::vector<std::atomic<int>> hits(500);
        std::atomic<int> running{0};
        std::atomic<int> peak{0};
        pool.parallelFor(
            hits.size(),
            [&](std::size_t i) {
                int now = ++running;
                int p = peak.load();
                while (now > p && !peak.compare_exchange_weak(p, now)) {
                }
                hits[i]++;
                std::this_thread::yield();
                --running;
            },
            bound);
        for (auto& h : hits) EXPECT_EQ(h.load(), 1);
        if (bound > 0) {
            EXPECT_LE(peak.load(), static_cast<int>(bound));
        }
    }
}

TEST(WorkPoolTest, NestedLoopsOnASingleWorkerFinish) {
    // One worker and loops nested three deep: every level must be able to
    // finish on the threads that are already busy in it.
    WorkPool pool(1);
    std::atomic<int> leaves{0};
    pool.parallelFor(4, [&](std::size_t) {
        pool.parallelFor(4, [&](std::size_t) { pool.parallelFor(4, [&](std::size_t) { ++leaves; }); });
    });
    EXPECT_EQ(leaves.load(), 64);
}

TEST(WorkPoolTest, StopPreventsFurtherIterations) {
    WorkPool pool(2);
    std::stop_source source;
    std::atomic<int> ran{0};
    pool.parallelFor(
        1000,
        [&](std::size_t i) {
            ++ran;
            if (i == 0) source.request_stop();
        },
        1, source.get_token());
    EXPECT_EQ(ran.load(), 1);
}

TEST(WorkPoolTest, UsesThreadsOtherThanTheCaller) {
    WorkPool pool(3);
    std::mutex m;
    std::condition_variable joined;
    std::set<std::thread::id> ids;
    pool.parallelFor(64, [&](std::size_t) {
        std::unique_lock lock(m);
        ids.insert(std::this_thread::get_id());
        joined.notify_all();
        // The first thread in keeps its iteration until a second one has
        // joined in, however late a loaded machine wakes the workers; a pool
        // that never helps fails at the bound instead of hanging.
        joined.wait_for(lock, std::chrono::seconds(20), [&] { return ids.size() > 1; });
    });
    EXPECT_GT(ids.size(), 1u);
}

// Pinned to two cores, the pool sizes itself for two threads (one worker
// and the caller), whatever the number of cores of the machine.
TEST(WorkPoolTest, AnAffinityMaskOfTwoCoresGivesTwoThreads) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "fewer than two cores allowed";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, picked = 0; cpu < CPU_SETSIZE && picked < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++picked;
        }
    }
    std::size_t workers = 0;
    std::set<std::thread::id> ids;
    int peak = 0;
    // The mask is the thread's own, and threads inherit it: a thread of its
    // own leaves the test process's other threads as they were.
    std::thread pinned([&] {
        if (::sched_setaffinity(0, sizeof two, &two) != 0) return;
        WorkPool pool;
        workers = pool.workerCount();
        std::mutex m;
        std::condition_variable joined;
        int inside = 0;
        pool.parallelFor(64, [&](std::size_t) {
            std::unique_lock lock(m);
            ids.insert(std::this_thread::get_id());
            peak = std::max(peak, ++inside);
            joined.notify_all();
            // Each iteration waits for a second thread to be inside, with a
            // bound only as a safety net.
            joined.wait_for(lock, std::chrono::seconds(20), [&] { return inside > 1 || ids.size() > 1; });
            --inside;
        });
    });
    pinned.join();
    EXPECT_EQ(workers, 1u);
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(peak, 2);
}

// An iteration that throws, on a worker or on the caller, ends the loop: no
// further iteration starts, every running one finishes, and the caller gets
// the first exception. On a worker it used to end the program.
TEST(WorkPoolTest, AnIterationThatThrowsEndsTheLoopAndReachesTheCaller) {
    WorkPool pool(3);
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> started{0};
        std::atomic<int> running{0};
        try {
            pool.parallelFor(1000, [&](std::size_t i) {
                ++started;
                ++running;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                --running;
                if (i == 10) throw std::runtime_error("iteration 10");
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "iteration 10");
        }
        EXPECT_EQ(running.load(), 0);
        EXPECT_LT(started.load(), 1000);
    }
    // The pool still works afterwards.
    std::atomic<int> hits{0};
    pool.parallelFor(100, [&](std::size_t) { ++hits; });
    EXPECT_EQ(hits.load(), 100);
}

}  // namespace tessary
