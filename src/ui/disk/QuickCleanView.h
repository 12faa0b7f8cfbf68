#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/model/GroupKind.h"
#include "core/model/ScanGroup.h"
#include "core/model/ScanItem.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

class QScrollArea;

namespace tessary {

class DiskScanState;
class FullDiskAccessState;
class NavigationState;
class PrimaryButton;
class QuickSelectionState;
class ReviewState;
class SymbolView;

// The review after a quick scan: the findings grouped by kind, each item
// chosen or not, the way to remember or reset the choice, the Full Disk
// Access banner, and the way on to the plan. The choice itself lives in the
// quick selection state; the screen keeps only which groups are open (the
// first visible group, when it first shows).
//
// Main thread; redraws the choice in place at each selection change and
// builds the groups anew when the scan's groups change.
class QuickCleanView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuickCleanView)

public:
    struct Status {
        std::string key;
        QColor color;
        bool operator==(const Status&) const = default;
    };
    // The first rule that holds: read-only, administrator step, then the cost.
    static Status statusFor(const ScanItem& item);
    // The groups the review lists: the quick-clean groups without the items
    // of 0 bytes, which would free nothing (an empty Trash).
    static std::vector<ScanGroup> offeredGroups(const std::vector<ScanGroup>& groups);

    QuickCleanView(NavigationState& navigation, ReviewState& review, QuickSelectionState& quick,
                   FullDiskAccessState& fda, DiskScanState& scan, QWidget* parent = nullptr);

    const std::set<GroupKind>& expandedGroups() const { return expanded_; }
    void toggleGroup(GroupKind kind);

    // What tests and the screens tool look at.
    QStringList groupTitles() const;
    QStringList groupCounts() const;
    int itemRowCount() const;
    QString titleText() const;
    QString footerSizeText() const;
    QString footerCountText() const;
    PrimaryButton* proceedButton() const { return proceed_; }
    QCheckBox* rememberToggle() const { return remember_; }
    QWidget* restoreButton() const { return restore_; }
    bool emptyStateShown() const { return empty_ != nullptr; }
    // The selection line of the item with this id, if its group is open.
    QWidget* itemLine(const Uuid& id) const;
    QWidget* groupHeader(GroupKind kind) const;
    QScrollArea* scrollArea() const { return scroll_; }

private:
    struct ItemRow {
        ScanItem item;
        GroupKind group;
        SymbolView* check = nullptr;
        QWidget* line = nullptr;
    };
    struct GroupRow {
        GroupKind kind;
        QLabel* summary = nullptr;
        QLabel* count = nullptr;
        QWidget* header = nullptr;
    };

    QWidget* header();
    QWidget* scrollingContent(FullDiskAccessState& fda, DiskScanState& scan);
    QWidget* footer();
    void rebuildGroups();
    void refreshSelection();
    void keepAnchor();
    void orderFooterAfterGroups();
    QWidget* groupSection(const ScanGroup& group);
    QWidget* itemRow(const ScanItem& item, GroupKind kind);
    QHBoxLayout* pathsRow(const ScanItem& item, const std::vector<std::filesystem::path>& all);
    void reveal(const std::vector<std::filesystem::path>& paths);

    NavigationState& navigation_;
    ReviewState& review_;
    QuickSelectionState& quick_;
    std::set<GroupKind> expanded_;
    bool didSetInitialExpansion_ = false;
    bool rebuildQueued_ = false;
    // The group header a toggle was clicked on and where it stood in the
    // viewport: the rebuilt list is scrolled to keep it there.
    std::optional<std::pair<GroupKind, int>> anchor_;

    QLabel* title_ = nullptr;
    QWidget* groupsHost_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* footerSize_ = nullptr;
    QLabel* footerCount_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QWidget* restore_ = nullptr;
    PrimaryButton* proceed_ = nullptr;
    std::vector<ItemRow> rows_;
    std::vector<GroupRow> groupRows_;
};

}  // namespace tessary
