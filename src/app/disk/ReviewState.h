#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/SessionPeers.h"
#include "core/model/DecisionQuestion.h"
#include "core/model/DeepAnalysisVerdict.h"
#include "core/model/ScanGroup.h"
#include "core/model/ScanItem.h"

namespace tessary {

class AppContext;

// The scan result on screen and what the user chose of it in the question by
// question review and the AI analysis: the groups, the decision questions and
// their answers, the excluded and locked items, and the deep plan built from
// them. The quick mode's choice is the QuickSelectionState's; this state hands
// it every result it takes.
//
// Created by the AppSession on the main thread and only touched there. It
// runs nothing in the background: the scans, the AI report and the follow-up
// fill it from their own results, which they have checked against their own
// generation counters.
class ReviewState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewState)

public:
    ReviewState(AppContext& context, const SessionPeers& peers, QObject* parent = nullptr);

    const std::vector<ScanGroup>& groups() const { return groups_; }
    const std::vector<DecisionQuestion>& questions() const { return questions_; }
    int currentQuestionIndex() const { return currentQuestionIndex_; }
    const std::map<Uuid, bool>& decisions() const { return decisions_; }
    const std::unordered_set<Uuid>& excludedItemIDs() const { return excludedItemIDs_; }
    const std::unordered_set<Uuid>& lockedItemIDs() const { return lockedItemIDs_; }
    const std::optional<std::string>& currentDiskScanID() const { return currentDiskScanID_; }
    std::int64_t totalCleanable() const;

    // Decision questions.
    const DecisionQuestion* currentQuestion() const;
    std::vector<const DecisionQuestion*> confirmedQuestions() const;
    std::vector<const DecisionQuestion*> skippedQuestions() const;
    std::vector<ScanItem> selectedItems(const DecisionQuestion& question) const;
    std::int64_t selectedSize(const DecisionQuestion& question) const;
    std::int64_t confirmedSize() const;
    std::vector<ScanItem> deepPlannedItems() const;
    std::vector<ScanItem> excludedFromConfirmed() const;

    // Items.
    bool isItemSelected(const ScanItem& item) const;
    bool isItemLocked(const ScanItem& item) const { return lockedItemIDs_.contains(item.id); }
    std::optional<DeepAnalysisVerdict> deepVerdict(const ScanItem& item) const;

    // Deep mode.
    std::vector<ScanItem> deepItems() const;
    std::vector<ScanItem> deepKnownItems() const;
    std::vector<ScanItem> deepSelectedItems() const;
    std::int64_t deepSelectedSize() const;
    std::int64_t deepPotentialSize() const;
    bool canReviewDeepPlan() const;
    bool canCleanDeepPlan() const;
    bool isDeepPlanItemUnavailable(const ScanItem& item) const { return !canPlanDeepItem(item, std::nullopt); }
    // Whether the item may enter a deep plan, judged by its verdict or by the
    // `proposed` one, and by its folder still being the one that was judged.
    bool canPlanDeepItem(const ScanItem& item, std::optional<DeepVerdictKind> proposed) const;

    // What the review, AI analysis and plan screens do.
    void toggleItem(const ScanItem& item);
    void setDeepItemSelected(const ScanItem& item, bool selected);
    void proceedToConfirm();
    void answerCurrentQuestion(bool confirmed);
    void jumpToQuestion(int index);
    void proceedToDeepPlan();
    // Leaves the plan for the review; in deep mode `showAnalysis` (when
    // given) chooses whether the AI analysis page is shown.
    void backToConfirm(std::optional<bool> showAnalysis = std::nullopt);

    // What the scans, the AI report, the follow-up and the clean change here.
    void setCurrentDiskScanID(std::optional<std::string> id);
    // The resets and results below also reset or fill the quick selection.
    void resetForScan(bool resetQuickRemember);
    void applyQuickResult(std::vector<ScanGroup> groups);
    void applyDeepResult(std::vector<ScanGroup> groups);
    void applyScannedGroups(std::vector<ScanGroup> groups);
    void restoreQuickSnapshot(std::vector<ScanGroup> groups);
    void restoreDeepResult(std::vector<ScanGroup> groups, std::unordered_set<Uuid> excluded,
                           std::unordered_set<Uuid> locked);
    // The selection an AI verdict set or a clean leaves: `lock` items are
    // locked and excluded; `exclude` replaces the excluded set when given.
    void setDeepSelection(std::unordered_set<Uuid> locked, std::unordered_set<Uuid> excluded);
    void lockItems(const std::vector<Uuid>& ids);
    void setExcludedItemIDs(std::unordered_set<Uuid> excluded);
    void includeItems(const std::vector<Uuid>& ids);
    void setDeepPlanItems(std::vector<ScanItem> items);
    void relocalizeItems(const std::function<ScanItem(ScanItem, GroupKind)>& relocalized);

signals:
    void groupsChanged();
    void questionsChanged();  // questions, currentQuestionIndex, decisions
    void selectionChanged();  // the excluded and locked sets

private:
    const SessionPeers& peers_;
    std::optional<std::string> currentDiskScanID_;
    std::vector<ScanGroup> groups_;
    std::vector<DecisionQuestion> questions_;
    int currentQuestionIndex_ = 0;
    std::map<Uuid, bool> decisions_;
    std::unordered_set<Uuid> excludedItemIDs_;
    std::unordered_set<Uuid> lockedItemIDs_;
};

}  // namespace tessary
