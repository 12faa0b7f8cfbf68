#pragma once

#include <QObject>
#include <vector>

#include "core/model/DeepVerdictKind.h"
#include "core/model/ScanItem.h"

namespace tessary {

class AppSession;
class DeepReportState;
class DiskScanState;
class FollowUpState;
class NavigationState;
class ReviewState;

// The AI report screens' binding to the feature states they render: the
// navigation (flow, tab, file manager), the disk scan (the volume's name),
// the review (the report's folders and their selection), the AI report and
// the follow-up conversation. It keeps nothing of its own; it gathers the
// states' change signals into one signal per thing the screens show and
// derives the two values every part of the screen asks for.
//
// Main thread; lives as long as the screen and never outlives the states.
class InsightsStates final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InsightsStates)

public:
    InsightsStates(NavigationState& navigation, DiskScanState& scan, ReviewState& review, DeepReportState& report,
                   FollowUpState& followUp, QObject* parent = nullptr);
    explicit InsightsStates(AppSession& session, QObject* parent = nullptr);

    NavigationState& navigation() const { return navigation_; }
    DiskScanState& scan() const { return scan_; }
    ReviewState& review() const { return review_; }
    DeepReportState& report() const { return report_; }
    FollowUpState& followUp() const { return followUp_; }

    // A finished report is on screen: no request pending or failed, and a
    // summary present.
    bool complete() const;
    // The report's folders with a verdict of `kind`, largest first.
    std::vector<ScanItem> items(DeepVerdictKind kind) const;

signals:
    // The report itself: its request, verdicts, summary, session, folders,
    // the volume's name and the flow.
    void reportChanged();
    // What is selected for the plan, and what may be.
    void selectionChanged();
    // The turns, the pending flags, the question's focus and the discovered
    // folders.
    void conversationChanged();
    void tabChanged();
    void actionErrorChanged();

private:
    NavigationState& navigation_;
    DiskScanState& scan_;
    ReviewState& review_;
    DeepReportState& report_;
    FollowUpState& followUp_;
};

}  // namespace tessary
