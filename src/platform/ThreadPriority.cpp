/*
 * Raises the calling thread's nice value by the given steps, relative to its present one.
 */
#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace tessary {

void lowerCurrentThreadPriority(int steps) {
    if (steps <= 0) return;
    const auto self = static_cast<id_t>(gettid());
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure apart.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, self);
    if (current == -1 && errno != 0) return;
    (void)setpriority(PRIO_PROCESS, self, current + steps);
}

}  // namespace tessary
