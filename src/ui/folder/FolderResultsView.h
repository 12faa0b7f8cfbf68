#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>
#include <string_view>
#include <vector>

#include "app/photos/PhotoThumbnailCache.h"
#include "core/folder/FolderModels.h"
#include "ui/components/CleanupReviewSheet.h"
#include "ui/folder/FolderPicker.h"

class QAbstractButton;
class QDialog;
class QLabel;
class QVBoxLayout;

namespace tessary {

class ElidedLabel;
class FolderCleanState;
class FolderCompressSection;
class FolderDamagedCard;
class FolderGroupSection;
class PrimaryButton;
class SecondaryButton;
class SegmentedControl;

// The kinds of findings the results screen shows on its tabs, in tab order.
enum class FolderResultTab { duplicates, similar, photos, videos };
std::string_view rawValue(FolderResultTab tab);
// Exactly the four raw values; nothing for any other text.
std::optional<FolderResultTab> folderResultTab(std::string_view raw);
// The tabs a result has findings for, in tab order; none without a result.
std::vector<FolderResultTab> availableResultTabs(const std::optional<FolderScanResult>& result);

// The folder scan's result, where the user decides what the cleanup does:
// the folder with the savings of the selection, one tab per kind of
// finding, the shown tab's section, and the bar that starts the cleanup.
// When originals would be deleted for good the cleanup starts only from the
// confirmed review sheet. Main thread; follows the state's result and
// selection.
class FolderResultsView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderResultsView)

public:
    FolderResultsView(FolderCleanState& state, PhotoThumbnailCache& thumbnails, FolderChooser choose,
                      QWidget* parent = nullptr);
    ~FolderResultsView() override;

    // What the tests and the screens tool look at.
    QStringList tabTitles() const;
    // The shown tab's page is built in the turn after the screen's first
    // frame, so that the frame that brings the screen carries only its
    // frame, and shown in a turn after that; until then, and while the
    // screen is not shown, it is due.
    bool sectionDue() const { return sectionDue_; }
    SegmentedControl* tabControl() const { return tabBar_; }
    std::optional<FolderResultTab> shownTab() const { return shown_; }
    void showTab(FolderResultTab tab);
    QString savingsText() const;
    QString hintText() const;
    QString summaryText() const;
    PrimaryButton* executeButton() const { return execute_; }
    QAbstractButton* backButton() const { return back_; }
    SecondaryButton* reselectButton() const { return reselect_; }
    FolderGroupSection* groupSection() const { return groups_; }
    FolderCompressSection* compressSection() const { return compress_; }
    CleanupReviewSheet* reviewSheet() const { return sheet_; }
    // The card leading to the damaged videos; none without them.
    FolderDamagedCard* damagedCard() const { return damaged_; }

signals:
    void previewRequested(const QString& path);
    void revealRequested(const QString& path);
    void cropRequested(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* header();
    QWidget* executeBar();
    void refreshHeader();
    void refreshTabs();
    void refreshSelection();
    // The page is shown at once, or (after the screen's first frame) in a
    // turn after the one that builds it.
    enum class Reveal { now, later };
    void buildSection(Reveal reveal = Reveal::now);
    void orderFocus();
    void startCleanup();
    void presentReview();
    void closeReview();

    FolderCleanState& state_;
    PhotoThumbnailCache& thumbnails_;
    FolderChooser choose_;
    std::vector<FolderResultTab> tabs_;
    std::optional<FolderResultTab> selected_;
    std::optional<FolderResultTab> shown_;
    bool sectionDue_ = false;
    bool framed_ = false;
    QLabel* name_ = nullptr;
    QLabel* savings_ = nullptr;
    ElidedLabel* path_ = nullptr;
    QWidget* pathRow_ = nullptr;
    QLabel* summary_ = nullptr;
    QAbstractButton* back_ = nullptr;
    SecondaryButton* reselect_ = nullptr;
    SegmentedControl* tabBar_ = nullptr;
    QWidget* tabRow_ = nullptr;
    QWidget* sectionHost_ = nullptr;
    QWidget* section_ = nullptr;
    FolderGroupSection* groups_ = nullptr;
    FolderCompressSection* compress_ = nullptr;
    FolderDamagedCard* damaged_ = nullptr;
    QLabel* hint_ = nullptr;
    PrimaryButton* execute_ = nullptr;
    QPointer<QDialog> reviewDialog_;
    QPointer<CleanupReviewSheet> sheet_;
};

}  // namespace tessary
