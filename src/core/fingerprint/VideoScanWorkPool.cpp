#include "core/fingerprint/VideoScanWorkPool.h"

#include <sched.h>

namespace tessary::VideoScanWorkPool {

int concurrencyFor(int activeProcessors) {
    if (activeProcessors < 2) return 1;
    if (activeProcessors < 6) return activeProcessors / 2;
    return 3;
}

int activeProcessorCount() {
    // The processors this process may run on: a container or a pinned CI job
    // gets fewer than the machine has.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

int defaultConcurrency() { return concurrencyFor(activeProcessorCount()); }

}  // namespace tessary::VideoScanWorkPool
