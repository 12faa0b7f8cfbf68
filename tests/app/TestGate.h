#pragma once

#include <condition_variable>
#include <mutex>
#include <set>

namespace tessary::test {

// Holds a fake engine call at a numbered point until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<int> reached;
    std::set<int> opened;
    bool all = false;

    void arrive(int point) {
        std::unique_lock lock(mutex);
        reached.insert(point);
        changed.notify_all();
        changed.wait(lock, [&] { return all || opened.contains(point); });
    }
    bool hasReached(int point) {
        std::lock_guard lock(mutex);
        return reached.contains(point);
    }
    void open(int point) {
        std::lock_guard lock(mutex);
        opened.insert(point);
        changed.notify_all();
    }
    void openAll() {
        std::lock_guard lock(mutex);
        all = true;
        changed.notify_all();
    }
};

}  // namespace tessary::test
