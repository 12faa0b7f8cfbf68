/*
 * Maps a localized progress text back to its place in the ordered key list, from which the row
 * states and the overall fraction both follow.
 */
#include "app/photos/PhotoScanStages.h"

#include <algorithm>

#include "core/i18n/Localization.h"

namespace tessary::PhotoScanStages {

std::vector<std::pair<std::string, StageState>> of(const std::string& progressDetail) {
    const auto match =
        std::ranges::find_if(kKeys, [&progressDetail](std::string_view key) { return L(key) == progressDetail; });
    std::vector<std::pair<std::string, StageState>> out;
    for (auto it = kKeys.begin(); it != kKeys.end(); ++it) {
        StageState state = StageState::pending;
        // With no match, `match` is the end and every row lies before it, so the first test keeps
        // them all pending.
        if (match != kKeys.end() && it < match) state = StageState::done;
        if (it == match) state = *it == "photo.scan.done" ? StageState::done : StageState::active;
        out.emplace_back(std::string(*it), state);
    }
    return out;
}

double fraction(const std::string& progressDetail, double activeShare) {
    const auto stages = of(progressDetail);
    const auto done = std::ranges::count(stages, StageState::done, &std::pair<std::string, StageState>::second);
    const auto active = std::ranges::count(stages, StageState::active, &std::pair<std::string, StageState>::second);
    // With the third stage active and a share of 0.5, the result is (2 + 0.5) / 6, about 0.42.
    const double share = active > 0 ? std::clamp(activeShare, 0.0, 1.0) : 0.0;
    return (double(done) + share) / double(stages.size());
}

}  // namespace tessary::PhotoScanStages
