#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/model/CleanupReview.h"
#include "core/support/Json.h"

class QMessageBox;
class QStackedLayout;

namespace tessary {

class CleanupReviewSheet;
class UninstallDetailScreen;
class UninstallDoneScreen;
class UninstallListScreen;
class UninstallProgressScreen;
class UninstallState;

// The uninstaller section: shows the screen of the state's flow (the app
// list, the scan's progress, the detail, the working and done screens),
// presents the quit dialogue's three alerts by the quit phase and the review
// sheet the detail screen asks for. Asks for the app list each time it comes
// on screen.
//
// Main thread; renders the state it is given and lives no longer than it.
// The list screen (with its search text and sort) lives as long as the view;
// the others are built when their flow begins.
class UninstallView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UninstallView)

public:
    // `now` dates the relative last-use texts (the clock by default).
    explicit UninstallView(UninstallState& state, std::function<Date()> now = {}, QWidget* parent = nullptr);
    ~UninstallView() override;

    UninstallListScreen* listScreen() const { return list_; }
    UninstallProgressScreen* progressScreen() const;
    UninstallDetailScreen* detailScreen() const;
    UninstallDoneScreen* doneScreen() const;
    QMessageBox* quitAlert() const;
    CleanupReviewSheet* reviewSheet() const;

    // Opens the review sheet (the detail screen's review button).
    void presentReview(const CleanupReview& review);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showFlow();
    void refreshWorking();
    void showQuitAlert();
    // Says why loading or looking for leftovers stopped by an error.
    void showFailure();
    void closeReview();

    UninstallState& state_;
    QStackedLayout* stack_ = nullptr;
    UninstallListScreen* list_ = nullptr;
    QPointer<UninstallProgressScreen> progress_;
    QPointer<UninstallDetailScreen> detail_;
    QPointer<UninstallDoneScreen> done_;
    QPointer<QWidget> current_;
    QPointer<QMessageBox> alert_;
    QPointer<QMessageBox> failureAlert_;
    int alertPhase_ = -1;
    QPointer<CleanupReviewSheet> sheet_;
    QPointer<QWidget> sheetDialog_;
};

}  // namespace tessary
