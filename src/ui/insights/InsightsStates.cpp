/*
 * Passes the change signals of five feature states on as the few that the report screens listen
 * to. The constructor connects signal to signal, so a change goes straight through without a
 * handler or a stored copy, and listeners read the new value from the states themselves. The
 * session constructor only unpacks its states into the same wiring.
 */
#include "ui/insights/InsightsStates.h"

#include "app/AppSession.h"
#include "ui/insights/DeepReportModel.h"

namespace tessary {

InsightsStates::InsightsStates(NavigationState& navigation, DiskScanState& scan, ReviewState& review,
                               DeepReportState& report, FollowUpState& followUp, QObject* parent)
    : QObject(parent), navigation_(navigation), scan_(scan), review_(review), report_(report), followUp_(followUp) {
    connect(&report_, &DeepReportState::deepAnalysisChanged, this, &InsightsStates::reportChanged);
    connect(&report_, &DeepReportState::deepSessionChanged, this, &InsightsStates::reportChanged);
    connect(&review_, &ReviewState::groupsChanged, this, &InsightsStates::reportChanged);
    connect(&scan_, &DiskScanState::diskInfoChanged, this, &InsightsStates::reportChanged);
    connect(&navigation_, &NavigationState::flowChanged, this, &InsightsStates::reportChanged);
    connect(&navigation_, &NavigationState::cleanModeChanged, this, &InsightsStates::reportChanged);

    connect(&review_, &ReviewState::selectionChanged, this, &InsightsStates::selectionChanged);
    // New groups change both the report and what may be selected, so groupsChanged feeds two
    // signals; a slot connected to both runs twice for one change. The same holds for
    // discoveredChanged, which feeds this signal and conversationChanged.
    connect(&review_, &ReviewState::groupsChanged, this, &InsightsStates::selectionChanged);
    connect(&followUp_, &FollowUpState::discoveredChanged, this, &InsightsStates::selectionChanged);

    connect(&followUp_, &FollowUpState::conversationChanged, this, &InsightsStates::conversationChanged);
    connect(&followUp_, &FollowUpState::discoveredChanged, this, &InsightsStates::conversationChanged);
    connect(&navigation_, &NavigationState::deepShowingAnalysisChanged, this, &InsightsStates::tabChanged);
    connect(&followUp_, &FollowUpState::deepActionErrorChanged, this, &InsightsStates::actionErrorChanged);
}

InsightsStates::InsightsStates(AppSession& session, QObject* parent)
    : InsightsStates(session.navigation(), session.scan(), session.review(), session.report(), session.followUp(),
                     parent) {}

bool InsightsStates::complete() const {
    return DeepReportModel::complete(report_.deepAnalysisPending(), report_.deepAnalysisFailed(),
                                     report_.deepSummary().has_value());
}

// Choosing the folders is left to DeepReportModel; the lambda lends it the verdict lookup, so it
// needs no access to the review state.
std::vector<ScanItem> InsightsStates::items(DeepVerdictKind kind) const {
    return DeepReportModel::sectionItems(review_.deepItems(), kind,
                                         [this](const ScanItem& item) { return review_.deepVerdict(item); });
}

}  // namespace tessary

#include "moc_InsightsStates.cpp"
