#pragma once

namespace tessary {

class NavigationState;
class DiskScanState;
class ReviewState;
class QuickSelectionState;
class CleanState;
class DiskHistoryState;
class FullDiskAccessState;
class DeepReportState;
class FollowUpState;

// The feature states of one session, as each of them sees the others. The
// AppSession fills it once every state exists and keeps it for their whole
// life; a state reaches a sibling only through it, and only for what crosses
// features (a scan that resets the review, a follow-up that saves the report).
struct SessionPeers {
    NavigationState* navigation = nullptr;
    DiskScanState* scan = nullptr;
    ReviewState* review = nullptr;
    QuickSelectionState* quickSelection = nullptr;
    CleanState* clean = nullptr;
    DiskHistoryState* history = nullptr;
    FullDiskAccessState* fda = nullptr;
    DeepReportState* report = nullptr;
    FollowUpState* followUp = nullptr;
};

}  // namespace tessary
