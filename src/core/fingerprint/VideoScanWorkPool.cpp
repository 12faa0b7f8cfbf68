#include "core/fingerprint/VideoScanWorkPool.h"

#include "platform/CpuBudget.h"

namespace tessary::VideoScanWorkPool {

int concurrencyFor(int activeProcessors) {
    if (activeProcessors < 2) return 1;
    if (activeProcessors < 6) return activeProcessors / 2;
    return 3;
}

int activeProcessorCount() {
    // A container or a pinned CI job gets fewer processors than the machine
    // has, and a CPU quota fewer again.
    return static_cast<int>(CpuBudget::usableCores());
}

int defaultConcurrency() { return concurrencyFor(activeProcessorCount()); }

}  // namespace tessary::VideoScanWorkPool
