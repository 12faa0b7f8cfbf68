/*
 * Holds what the report's parts share about their presentation and tells them of changes by
 * signals. Setters compare with the stored value first and emit only on a real change, so a
 * listener may set the same value again without starting a loop.
 */
#include "ui/insights/DeepReportViewState.h"

#include <QWidget>

#include "app/insights/FollowUpState.h"
#include "app/shell/NavigationState.h"
#include "ui/insights/InsightsStates.h"
#include "ui/insights/InsightsUi.h"

namespace tessary {

DeepReportViewState::DeepReportViewState(InsightsStates& states, QObject* parent) : QObject(parent), states_(states) {}

void DeepReportViewState::setExpanded(const Uuid& id, bool expanded) {
    // The insert result and the erase count both tell whether the set changed.
    const bool changed = expanded ? expandedItemIDs_.insert(id).second : expandedItemIDs_.erase(id) > 0;
    if (changed) emit expansionChanged();
}

void DeepReportViewState::setCollapsed(DeepVerdictKind kind, bool collapsed) {
    const bool changed = collapsed ? collapsedSections_.insert(kind).second : collapsedSections_.erase(kind) > 0;
    if (changed) emit sectionsChanged();
}

void DeepReportViewState::setShowingDirectoryPicker(bool showing) {
    if (showing == showingDirectoryPicker_) return;
    showingDirectoryPicker_ = showing;
    emit directoryPickerChanged();
}

void DeepReportViewState::setShowingFolderScope(bool showing) {
    if (showing == showingFolderScope_) return;
    showingFolderScope_ = showing;
    emit folderScopeChanged();
}

void DeepReportViewState::setPlanHighlighted(bool highlighted) {
    if (highlighted == planHighlighted_) return;
    planHighlighted_ = highlighted;
    emit planHighlightChanged();
}

void DeepReportViewState::askAbout(const ScanItem& item) {
    // Replaces the whole focus, so folders chosen before are dropped.
    states_.followUp().setDeepQuestionFocusIDs({item.id});
    states_.navigation().setDeepShowingAnalysis(true);
    setShowingDirectoryPicker(false);
    draft_.setText(InsightsUi::text("deep.ui.folderQuestion"));
    draft_.setFocused(true);
}

// A later report under the same key replaces the earlier widget.
void DeepReportViewState::reportFrame(const std::string& key, QWidget* widget) { frames_[key] = widget; }

QWidget* DeepReportViewState::frameOf(const std::string& key) const {
    const auto it = frames_.find(key);
    // The entry outlives its widget, whose QPointer then reads null. A widget inside a hidden
    // parent also counts as absent, so callers must expect null.
    if (it == frames_.end() || !it->second || !it->second->isVisible()) return nullptr;
    return it->second;
}

}  // namespace tessary

#include "moc_DeepReportViewState.cpp"
