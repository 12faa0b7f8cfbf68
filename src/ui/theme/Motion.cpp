/*
 * One process-wide flag, off by default; relaxed order suffices because no other data is published
 * through it.
 */
#include "ui/theme/Motion.h"

#include <atomic>

namespace tessary::Motion {
namespace {
std::atomic<bool> reducedMotion{false};
}

bool reduced() { return reducedMotion.load(std::memory_order_relaxed); }
void setReduced(bool reduced) { reducedMotion.store(reduced, std::memory_order_relaxed); }

}  // namespace tessary::Motion
