/*
 * Turns counts and seconds into localized progress lines, choosing the text key by phase or by
 * length of time.
 */
#include "core/folder/FolderProgressText.h"

#include <algorithm>
#include <cmath>

#include "core/i18n/Localization.h"

namespace tessary::FolderProgressText {

std::string videoAnalysis(const FolderVideoProgress& progress) {
    const auto key =
        progress.phase == FolderVideoProgress::Phase::analyzing ? "folder.scanning.videos" : "folder.scanning.clips";
    return L(key, LNumber(progress.done), LNumber(progress.total));
}

std::string workCount(std::int64_t done, std::int64_t total) {
    return LP("folder.working.count", total, LNumber(done));
}

std::string remaining(double seconds) {
    // Written as a negation because comparisons with not-a-number are false, which sends it here
    // too.
    if (!(seconds >= 60)) return L("folder.working.eta.lessThanMinute");
    // Far beyond any real run; keeps the conversion below defined.
    const double capped = std::min(seconds, 1e12);
    // Rounding comes before the choice of form: 3570 seconds is 59.5 minutes, becomes 60, and
    // reads as 1 hour 0 minutes.
    const auto minutes = std::max<std::int64_t>(static_cast<std::int64_t>(std::round(capped / 60)), 1);
    if (minutes < 60) return L("folder.working.eta.minutes", std::to_string(minutes));
    return L("folder.working.eta.hours", std::to_string(minutes / 60), std::to_string(minutes % 60));
}

}  // namespace tessary::FolderProgressText
