#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "core/model/DeepVerdictKind.h"
#include "core/model/ScanItem.h"
#include "ui/insights/DeepQuestionDraft.h"
#include "ui/theme/Motion.h"

class QWidget;

namespace tessary {

class InsightsStates;

// The AI report screen's presentation state, shared by its parts: the
// question draft, which rows are expanded and which sections collapsed, the
// two popovers of the analysis tab, the plan tray's highlight and where the
// plan fly-in starts and ends. None of it is report data; it lives as long
// as the screen, so switching tabs keeps it.
//
// Main thread; owned by the screen.
class DeepReportViewState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeepReportViewState)

public:
    explicit DeepReportViewState(InsightsStates& states, QObject* parent = nullptr);

    InsightsStates& states() const { return states_; }
    DeepQuestionDraft& draft() { return draft_; }

    bool isExpanded(const Uuid& id) const { return expandedItemIDs_.contains(id); }
    void setExpanded(const Uuid& id, bool expanded);
    bool isCollapsed(DeepVerdictKind kind) const { return collapsedSections_.contains(kind); }
    void setCollapsed(DeepVerdictKind kind, bool collapsed);

    bool showingDirectoryPicker() const { return showingDirectoryPicker_; }
    void setShowingDirectoryPicker(bool showing);
    bool showingFolderScope() const { return showingFolderScope_; }
    void setShowingFolderScope(bool showing);

    bool planHighlighted() const { return planHighlighted_; }
    void setPlanHighlighted(bool highlighted);
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce) { reduceMotion_ = reduce; }

    // Makes the folder the question's only focus, opens the analysis tab and
    // puts the prepared question into the draft, replacing what was typed.
    // Nothing is sent.
    void askAbout(const ScanItem& item);

    // Where an element that starts or ends a fly-in is, by key ("plan-tray",
    // an action card's key); forgotten when the element goes.
    void reportFrame(const std::string& key, QWidget* widget);
    QWidget* frameOf(const std::string& key) const;
    // Set by the screen: starts the fly-in from the element under `key`.
    std::function<void(const std::string&)> planAdded;

signals:
    void expansionChanged();
    void sectionsChanged();
    void directoryPickerChanged();
    void folderScopeChanged();
    void planHighlightChanged();

private:
    InsightsStates& states_;
    DeepQuestionDraft draft_;
    std::set<Uuid> expandedItemIDs_;
    std::set<DeepVerdictKind> collapsedSections_;
    bool showingDirectoryPicker_ = false;
    bool showingFolderScope_ = false;
    bool planHighlighted_ = false;
    bool reduceMotion_ = Motion::reduced();
    std::map<std::string, QPointer<QWidget>> frames_;
};

}  // namespace tessary
