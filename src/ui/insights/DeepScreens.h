#pragma once

class QWidget;

namespace tessary {

class DeepReportState;
class DiskScanState;
class FollowUpState;
class NavigationState;
class ReviewState;

// The two deep-mode pages of the disk-cleanup section, for its router: each
// page owns its binding to the feature states (which outlive it).
namespace DeepScreens {

// While the deep scan runs.
QWidget* scanProgress(NavigationState& navigation, DiskScanState& scan, ReviewState& review, DeepReportState& report,
                      FollowUpState& followUp);
// The AI report with its analysis tab, in the diagnosis step.
QWidget* analysis(NavigationState& navigation, DiskScanState& scan, ReviewState& review, DeepReportState& report,
                  FollowUpState& followUp);

}  // namespace DeepScreens
}  // namespace tessary
