#include "core/media/AviRemuxer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessary::AviRemuxer {
namespace {

int evenSide(double scaled) {
    // Sides come from containers and may be anything; clamp before the
    // integer conversion.
    const double rounded = std::round(std::clamp(scaled, 0.0, static_cast<double>(std::numeric_limits<int>::max())));
    const int side = static_cast<int>(rounded) & ~1;
    return side < 3 ? 2 : side;
}

}  // namespace

std::pair<int, int> targetSize(int width, int height, VideoQuality quality) {
    const int target = shortSide(quality);
    const int shortest = std::min(width, height);
    if (shortest <= 0) return {target, target};
    const double scale = std::min(1.0, static_cast<double>(target) / shortest);
    return {evenSide(width * scale), evenSide(height * scale)};
}

}  // namespace tessary::AviRemuxer
