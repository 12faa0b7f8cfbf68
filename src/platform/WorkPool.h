#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>

namespace tessary {

// A bounded pool of worker threads shared by the engines. A parallel loop
// runs its iterations on the pool *and* on the calling thread, and the caller
// only ever waits for iterations that are already running elsewhere: a loop
// started from inside another loop's iteration (a scan stage that runs its
// own concurrent walk) therefore always makes progress, never deadlocks and
// never spawns a thread per item.
class WorkPool {
public:
    // `threads` workers besides the callers; 0 means one per usable core
    // (CpuBudget) minus one.
    explicit WorkPool(std::size_t threads = 0);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // The process-wide pool, created on first use.
    static WorkPool& shared();

    std::size_t workerCount() const;

    // Runs body(i) for every i in [0, count), using at most `maxParallel`
    // threads at once (the caller included; 0 means no extra bound). Returns
    // when every started iteration has finished. Once `stop` is requested no
    // further iterations start. An exception escaping `body` stops the loop the
    // same way, and the first one is thrown again here once every started
    // iteration has finished.
    void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body, std::size_t maxParallel = 0,
                     std::stop_token stop = {});

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace tessary
