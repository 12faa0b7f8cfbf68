/*
 * Turns a length in seconds into the short clock text shown for videos.
 */
#include "ui/photos/VideoDuration.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tessary {

std::string formatVideoDuration(double seconds) {
    // Clamped before rounding: a length past any video's (or infinite) would
    // overflow the integer.
    constexpr double kLongest = 1e12;
    // NaN and infinity end here as 0, so the rounding below works on a finite number.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Rounding comes before the split, so 59.6 s reads 1:00 and never 0:60.
    const auto total = static_cast<std::int64_t>(std::round(std::min(seconds, kLongest)));
    const std::int64_t minutes = (total % 3600) / 60;
    const std::int64_t rest = total % 60;
    char text[40];
    // 3,725 s gives 1:02:05, while 3,599 s stays 59:59.
    if (total < 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(rest));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                      static_cast<long long>(minutes), static_cast<long long>(rest));
    }
    return text;
}

}  // namespace tessary
