#pragma once

#include <QWidget>
#include <array>
#include <optional>

#include "core/folder/FolderModels.h"

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace tessary {

class ElidedLabel;
class FolderCleanState;
class SecondaryButton;

// The folder tool while its scan runs: the folder, the four stages with the
// one in progress, the duplicate-video counts while they are compared, and
// back and cancel, which both stop the scan. Main thread; renders the state,
// builds its stage list again when a stage ends and shows the counts in
// place.
class FolderScanningView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderScanningView)

public:
    enum class StageMark { done, current, pending };
    static constexpr std::size_t kStageCount = 4;
    // The mark of each stage while `current` runs (all pending before the
    // first stage is known).
    static std::array<StageMark, kStageCount> stageMarks(std::optional<FolderScanStage> current);

    explicit FolderScanningView(FolderCleanState& state, QWidget* parent = nullptr);

    // What the tests and the screens tool look at.
    StageMark shownMark(std::size_t row) const { return shown_.at(row); }
    QString stageDetailText() const;
    QString titleText() const;
    bool subtitleShown() const;
    // Per mille of the video phase under way; none while the bar only shows
    // that work goes on.
    std::optional<int> barPerMille() const;
    SecondaryButton* backButton() const { return back_; }
    SecondaryButton* cancelButton() const { return cancel_; }

private:
    void refresh();
    void buildStages(const std::array<StageMark, kStageCount>& marks);
    void showVideoCounts();

    FolderCleanState& state_;
    QLabel* title_ = nullptr;
    ElidedLabel* subtitle_ = nullptr;
    QWidget* stages_ = nullptr;  // built again whole when a stage ends
    QVBoxLayout* stageHost_ = nullptr;
    QLabel* detail_ = nullptr;
    QProgressBar* bar_ = nullptr;
    std::array<StageMark, kStageCount> shown_{};
    SecondaryButton* back_ = nullptr;
    SecondaryButton* cancel_ = nullptr;
};

}  // namespace tessary
