#pragma once

#include "core/model/CleanMode.h"
#include "core/model/ScanFlow.h"

namespace tessary {

// The screens the disk-cleanup section can show.
enum class DiskScreen {
    home,              // the disk-cleanup home (also over running work)
    scanProgress,      // a quick scan runs
    cleanProgress,     // a cleanup runs, after a quick or a deep plan
    deepScanProgress,  // a deep scan runs (the AI screens)
    quickReview,
    deepAnalysis,  // the AI report
    plan,
    done,
};

// The screen for the section's three inputs, the first rule that holds:
// the overview wins over any step; idle shows the home; scanning shows the
// progress of its mode; cleaning the cleanup progress in either mode;
// diagnosis the review of its mode; plan and done their screens. Nothing
// sets `confirm`; it shows the home, so a stray step never strands the user.
DiskScreen diskScreenFor(bool overviewVisible, const ScanFlow& flow, CleanMode mode);

}  // namespace tessary
