#include "core/media/AudioTimeline.h"

#include <algorithm>
#include <cmath>

namespace tessary::AudioTimeline {

std::vector<std::int64_t> silenceBefore(double start, double end, int rate) {
    std::vector<std::int64_t> pieces;
    if (!std::isfinite(start) || !std::isfinite(end) || rate <= 0) return pieces;
    // A damaged time stamp must not ask for hours of silence; the span is
    // bounded by what any real file holds (a day).
    constexpr double longest = 86400.0;
    double hole = std::min(start - end, longest);
    while (hole > gapTolerance) {
        const double chunk = std::min(hole, silenceChunk);
        const auto frames = static_cast<std::int64_t>(std::llround(chunk * rate));
        if (frames < 1) break;
        pieces.push_back(frames);
        hole -= static_cast<double>(frames) / rate;
    }
    return pieces;
}

}  // namespace tessary::AudioTimeline
