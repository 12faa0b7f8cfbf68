#pragma once

#include <QObject>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "app/SessionPeers.h"
#include "core/model/GroupKind.h"
#include "core/model/ScanGroup.h"
#include "core/model/ScanItem.h"
#include "core/rules/QuickCleanPreferences.h"
#include "core/rules/QuickCleanReview.h"

namespace tessary {

class AppContext;

// What the user chose of a quick scan's result: the items left out of the
// quick selection, whether the choice is remembered, the stored per-rule
// preferences and the quick plan built from the choice. The groups it
// chooses from are the review's (ReviewState::groups).
//
// Created by the AppSession on the main thread and only touched there. It
// runs nothing in the background; the preference file is small and read or
// written on the spot.
class QuickSelectionState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuickSelectionState)

public:
    QuickSelectionState(AppContext& context, const SessionPeers& peers, QObject* parent = nullptr);

    const std::unordered_set<Uuid>& quickExcludedItemIDs() const { return quickExcludedItemIDs_; }
    bool quickRememberSelection() const { return quickRememberSelection_; }
    const std::optional<QuickCleanReview>& quickReview() const { return quickReview_; }
    const QuickCleanPreferences& quickPreferences() const { return quickPreferences_; }
    bool quickHasSavedSelection() const { return quickPreferences_.hasSavedSelection; }

    std::vector<ScanItem> quickItems() const;
    std::vector<ScanItem> quickSelectedItems() const;
    bool isQuickItemSelected(const ScanItem& item, GroupKind group) const;
    std::int64_t quickSelectedSize() const;
    std::int64_t quickSelectedCount() const;
    std::int64_t quickSelectableCount() const;
    bool canCleanQuickPlan() const;
    std::vector<ScanItem> quickKeptItems() const;

    // What the quick review and plan screens do.
    void toggleQuickItem(const ScanItem& item, GroupKind group);
    void setQuickRememberSelection(bool remember);
    void saveQuickSelection();
    void resetQuickSelection();
    void proceedToQuickPlan();

    // What the review, the scans and the clean change here.
    void reloadQuickPreferences();
    // A new scan starts: nothing is chosen and no plan is left; a quick scan
    // also turns remembering back on.
    void resetForScan(bool resetQuickRemember);
    // A quick result arrived: the items with a rule that are selected by
    // default and, when a selection was saved, whose rule it enabled, are
    // chosen.
    void applyQuickResult(const std::vector<ScanGroup>& groups);
    // A stored quick result is shown again: nothing is chosen until a new
    // scan has rebuilt the selection.
    void restoreQuickSnapshot(const std::vector<ScanGroup>& groups);
    void clearQuickReview();
    void clearQuickSelection();

signals:
    void selectionChanged();  // quickExcludedItemIDs
    void quickRememberSelectionChanged();
    void quickReviewChanged();
    void quickPreferencesChanged();

private:
    bool hasQuickRule(const ScanItem& item, GroupKind group) const;
    void excludeQuickByDefault();
    const std::vector<ScanGroup>& groups() const;

    AppContext& context_;
    const SessionPeers& peers_;
    std::unordered_set<Uuid> quickExcludedItemIDs_;
    bool quickRememberSelection_ = true;
    std::optional<QuickCleanReview> quickReview_;
    QuickCleanPreferences quickPreferences_;
};

}  // namespace tessary
