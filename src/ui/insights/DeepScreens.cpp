/*
 * Builds either deep-mode page by one shared route: a fresh binding to the five feature states,
 * the page constructed over it, then the binding handed to the page as its child.
 */
#include "ui/insights/DeepScreens.h"

#include "ui/insights/DeepAnalysisView.h"
#include "ui/insights/DeepScanProgressView.h"
#include "ui/insights/InsightsStates.h"

namespace tessary::DeepScreens {
namespace {

template <class Screen>
QWidget* owning(NavigationState& navigation, DiskScanState& scan, ReviewState& review, DeepReportState& report,
                FollowUpState& followUp) {
    // The page's constructor needs the binding, so it starts without a parent; once adopted below,
    // it is deleted along with the page.
    auto* states = new InsightsStates(navigation, scan, review, report, followUp);
    auto* screen = new Screen(*states);
    // A child created after the page's own parts goes after them.
    states->setParent(screen);
    return screen;
}

}  // namespace

QWidget* scanProgress(NavigationState& navigation, DiskScanState& scan, ReviewState& review, DeepReportState& report,
                      FollowUpState& followUp) {
    return owning<DeepScanProgressView>(navigation, scan, review, report, followUp);
}

QWidget* analysis(NavigationState& navigation, DiskScanState& scan, ReviewState& review, DeepReportState& report,
                  FollowUpState& followUp) {
    return owning<DeepAnalysisView>(navigation, scan, review, report, followUp);
}

}  // namespace tessary::DeepScreens
