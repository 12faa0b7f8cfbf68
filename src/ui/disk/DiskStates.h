#pragma once

namespace tessary {

class CleanState;
class CleanupHistoryState;
class DeepReportState;
class DiskHistoryState;
class DiskScanState;
class FollowUpState;
class FullDiskAccessState;
class NavigationState;
class QuickSelectionState;
class ReviewState;

// The feature states the disk-cleanup section's screens render, handed to
// its router, which gives each screen only the ones it needs. They outlive
// every screen.
struct DiskStates {
    NavigationState& navigation;
    DiskScanState& scan;
    ReviewState& review;
    QuickSelectionState& quick;
    CleanState& clean;
    DiskHistoryState& diskHistory;
    FullDiskAccessState& fda;
    DeepReportState& report;
    FollowUpState& followUp;
    CleanupHistoryState& history;
};

}  // namespace tessary
