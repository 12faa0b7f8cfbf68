#pragma once

namespace tessary {

// Lowers the scheduling priority of the calling thread (Linux keeps a nice
// value per thread) by `steps` nice steps; threads it starts afterwards
// inherit it. For background work that must never keep the interface thread
// from its CPU. Failures are ignored: the work then runs at normal priority.
void lowerCurrentThreadPriority(int steps);

}  // namespace tessary
