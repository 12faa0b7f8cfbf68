#include "core/media/EncoderLane.h"

#include <algorithm>
#include <thread>

namespace tessary {

EncoderLane EncoderLane::share(int lanes, std::string speed) {
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    return EncoderLane{std::max(1, cores / std::max(1, lanes)), std::move(speed)};
}

}  // namespace tessary
