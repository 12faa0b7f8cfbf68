#include "core/model/CleanResult.h"

#include <algorithm>
#include <cmath>

#include "core/i18n/Localization.h"

namespace tessary {

CleanResult::DurationText CleanResult::durationTextFor(double seconds) {
    // A duration is never negative or NaN when measured; should one arrive,
    // it is shown as the shortest duration instead of an absurd number.
    double rounded = std::isfinite(seconds) ? std::round(seconds) : 0.0;
    if (rounded > 1e15) rounded = 1e15;
    const std::int64_t s = std::max<std::int64_t>(1, static_cast<std::int64_t>(rounded));
    if (s >= 60) return {"done.durationMin", {std::to_string(s / 60), std::to_string(s % 60)}};
    return {"done.durationSec", {std::to_string(s)}};
}

std::string CleanResult::durationText() const {
    const DurationText t = durationTextFor(duration);
    // Passed as texts, so the tables show plain digits without grouping.
    std::vector<FormatArg> args(t.args.begin(), t.args.end());
    return LFormat(t.key, args);
}

}  // namespace tessary
