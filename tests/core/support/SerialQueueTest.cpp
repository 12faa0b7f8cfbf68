#include "core/support/SerialQueue.h"

#include <gtest/gtest.h>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tessary {
namespace SerialQueueTest {

TEST(SerialQueueTest, RunsTasksOneAtATimeInQueueOrderOffTheCallingThread) {
    SerialQueue queue("test.serial");
    std::vector<int> seen;  // touched only by the queue's thread
    std::atomic<int> running{0};
    bool overlapped = false;
    bool offCaller = true;
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            if (running.fetch_add(1) != 0) overlapped = true;
            if (std::this_thread::get_id() == caller) offCaller = false;
            seen.push_back(i);
            running.fetch_sub(1);
        });
    }
    queue.sync();
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(offCaller);
}

TEST(SerialQueueTest, DestructionRunsEverythingAlreadyQueued) {
    std::atomic<int> ran{0};
    {
        SerialQueue queue("test.shutdown");
        queue.async([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
        for (int i = 0; i < 50; ++i) queue.async([&] { ran.fetch_add(1); });
    }
    EXPECT_EQ(ran.load(), 50);
}

TEST(SerialQueueTest, SyncFromItsOwnTaskDoesNotWaitForItselfAndAThrowingTaskDoesNotStopTheQueue) {
    SerialQueue queue("test.reentrant");
    bool current = false;
    queue.async([&] {
        current = queue.isCurrent();
        queue.sync();
    });
    queue.async([] { throw std::runtime_error("boom"); });
    bool after = false;
    queue.async([&] { after = true; });
    queue.sync();
    EXPECT_TRUE(current);
    EXPECT_TRUE(after);
    EXPECT_FALSE(queue.isCurrent());
}

}  // namespace SerialQueueTest
}  // namespace tessary
