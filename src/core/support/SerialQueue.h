#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tessary {

// Hands a piece of work to the thread that owns the interface state. The app
// layer posts it to the Qt main thread (a queued call on the application
// object); tests collect the work and run it when they choose. Must be
// callable from any thread and must run the work in the order it was posted.
using MainThreadPoster = std::function<void(std::function<void()>)>;

// Runs each task on a background thread, one at a time, in the order it was
// handed over; callable from any thread. A store that shares its owner's
// write queue takes one in place of its own SerialQueue, so that its writes
// and the owner's other writes keep one order.
using SerialRunner = std::function<void(std::function<void()>)>;

// One background thread that runs queued tasks one at a time, in the order
// they were queued. The stores that must never run two file operations at
// once (cleanup history, scan history, the AI request log) each own one.
//
// Owned by the store that created it; tasks may be queued from any thread.
// Destroying the queue runs every task already queued, then joins the thread,
// so nothing queued before shutdown is lost. There is no cancellation: a task
// that was queued runs.
class SerialQueue {
public:
    // `label` names the thread for debuggers (cut to the 15 bytes the kernel
    // keeps).
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    // Queues the task and returns at once.
    void async(std::function<void()> task);

    // Blocks until every task queued before the call has run. Calling it from
    // a task of this queue would wait for itself, so that case runs nothing
    // and returns at once.
    void sync();

    // True on the queue's own thread.
    bool isCurrent() const;

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tessary
