/*
 * Divides the usable cores among parallel encodes, and limits decoder threads by picture memory as
 * well as by the lane's share.
 */
#include "core/media/EncoderLane.h"

#include <algorithm>

#include "platform/CpuBudget.h"

namespace tessary {

EncoderLane EncoderLane::share(int lanes, std::string speed) {
    const int cores = static_cast<int>(CpuBudget::usableCores());
    return EncoderLane{std::max(1, cores / std::max(1, lanes)), std::move(speed)};
}

int EncoderLane::decoderThreads(int width, int height) const {
    // About six 8-bit 4:2:0 pictures per frame thread, within 160 MB.
    constexpr double budget = 160.0 * 1024 * 1024;
    // At 1920x1080 this is 18,662,400 bytes, so 8 threads fit the budget.
    const double perThread = 6.0 * 1.5 * std::max(1, width) * std::max(1, height);
    const int fits = static_cast<int>(budget / perThread);
    return std::clamp(fits, 1, std::max(1, threads));
}

}  // namespace tessary
