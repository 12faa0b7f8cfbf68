/*
 * Picks a screen as a pure function: it keeps no state, so the same overview flag, flow step and
 * mode give the same answer.
 */
#include "ui/disk/DiskScreen.h"

namespace tessary {

DiskScreen diskScreenFor(bool overviewVisible, const ScanFlow& flow, CleanMode mode) {
    if (overviewVisible) return DiskScreen::home;
    const bool deep = mode == CleanMode::deep;
    switch (flow.kind()) {
        case ScanFlow::Case::scanning:
            return deep ? DiskScreen::deepScanProgress : DiskScreen::scanProgress;
        case ScanFlow::Case::cleaning:
            return DiskScreen::cleanProgress;
        case ScanFlow::Case::diagnosis:
            return deep ? DiskScreen::deepAnalysis : DiskScreen::quickReview;
        case ScanFlow::Case::plan:
            return DiskScreen::plan;
        case ScanFlow::Case::done:
            return DiskScreen::done;
        // These steps are listed rather than left to a default, so a compiler's switch warning can
        // point out a step added later.
        case ScanFlow::Case::idle:
        case ScanFlow::Case::confirm:
            break;
    }
    return DiskScreen::home;
}

}  // namespace tessary
