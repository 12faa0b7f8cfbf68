#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "core/model/CleanMode.h"
#include "core/model/ScanItem.h"

class QVBoxLayout;

namespace tessary {

class CleanState;
class FollowUpState;
class NavigationState;
class PrimaryButton;
class QuickSelectionState;
class ReviewState;

// The last screen before anything is deleted: exactly what the cleanup will
// remove (the quick review's items, the deep plan's folders, or the
// confirmed question cards), its size and count, the permanent-deletion
// warning (and the administrator note), and back, ask-the-AI and start.
//
// Main thread; everything shown is read from the states at each change,
// and every action is one of their operations. Records "plan_viewed" once
// each time it is shown.
class PlanView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlanView)

public:
    enum class Kind { quick, deep, questions };
    static Kind kindFor(CleanMode mode, bool deepItemsEmpty);

    PlanView(NavigationState& navigation, ReviewState& review, QuickSelectionState& quick, FollowUpState& followUp,
             CleanState& clean, QWidget* parent = nullptr);

    Kind kind() const;
    std::int64_t planSize() const;
    std::int64_t planCount() const;
    bool canClean() const;
    bool plansAdminItems() const;
    bool pending() const;

    // What tests and the screens tool look at.
    PrimaryButton* startButton() const { return start_; }
    QWidget* backButton() const { return back_; }
    int rowCount() const;
    bool adminNoteShown() const;
    // No administrator prompt can appear: the plan says its system items
    // will be skipped.
    bool adminSkipNoteShown() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void queueRebuild();
    std::vector<ScanItem> planItems() const;
    QWidget* header();
    QWidget* executePanel();
    QWidget* quickPlanRow(const ScanItem& item);
    QWidget* deepPlanRow(const ScanItem& item);
    QWidget* deletionWarning();
    QWidget* actions();

    NavigationState& navigation_;
    ReviewState& review_;
    QuickSelectionState& quick_;
    FollowUpState& followUp_;
    CleanState& clean_;
    bool viewedOnce_ = false;
    bool rebuildQueued_ = false;
    PrimaryButton* start_ = nullptr;
    QWidget* back_ = nullptr;
};

}  // namespace tessary
