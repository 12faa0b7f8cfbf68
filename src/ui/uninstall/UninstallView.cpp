/*
 * Turns the uninstall state into widgets. The state's signals lead to slots that read it afresh
 * and bring the stacked screen, the quit alert or the failure alert into line. Input goes the
 * other way, as calls on the state from the buttons and the review sheet. The alerts, the sheet
 * and the screens other than the list come and go, so they are held in QPointers, and code that
 * closes one also clears its pointer, because deletion on close is deferred.
 */
#include "ui/uninstall/UninstallView.h"

#include "ui/uninstall/UninstallPresentation.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <chrono>

#include "app/uninstall/UninstallState.h"
#include "core/i18n/Localization.h"
#include "ui/components/CleanupReviewSheet.h"
#include "ui/components/FailureAlert.h"
#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"
#include "ui/uninstall/UninstallDetailScreen.h"
#include "ui/uninstall/UninstallDoneScreen.h"
#include "ui/uninstall/UninstallLayout.h"
#include "ui/uninstall/UninstallListScreen.h"
#include "ui/uninstall/UninstallProgressScreen.h"

namespace tessary {

using QuitPhase = UninstallState::QuitPhase;

UninstallView::UninstallView(UninstallState& state, std::function<Date()> now, QWidget* parent)
    : QWidget(parent), state_(state) {
    // An omitted `now` arrives as an empty std::function, and calling that would throw, so the
    // system clock takes its place before the list screen gets it.
    if (!now) now = [] { return std::chrono::system_clock::now(); };
    UninstallLayout::fill(this, Theme::white());
    stack_ = new QStackedLayout(this);
    list_ = new UninstallListScreen(state_, std::move(now));
    stack_->addWidget(list_);
    connect(&state_, &UninstallState::flowChanged, this, &UninstallView::showFlow);
    connect(&state_, &UninstallState::awaitingAuthorizationChanged, this, &UninstallView::refreshWorking);
    connect(&state_, &UninstallState::quitChanged, this, &UninstallView::showQuitAlert);
    connect(&state_, &UninstallState::failureChanged, this, &UninstallView::showFailure);
    // The signals tell only of later changes, so a state that is already scanning or already has a
    // quit candidate is drawn here by hand.
    showFlow();
    showQuitAlert();
}

void UninstallView::showFailure() {
    const auto& failure = state_.failure();
    // At most one failure alert exists at a time. The pointer reads null again once that alert is
    // destroyed, and a signal that comes without a failure opens nothing.
    if (failureAlert_ || !failure) return;
    failureAlert_ = FailureAlert::open(this, Paint::qs(L("task.failedTitle")), Paint::qs(*failure),
                                       [this] { state_.dismissFailure(); });
}

// The quit alert is a child, so ~QWidget would delete it after this class's members are gone. Its
// connections to the view are cut first, so that its finished handler cannot write to those
// members or cancel the quit at that point.
UninstallView::~UninstallView() {
    if (alert_) alert_->disconnect(this);
    if (failureAlert_) failureAlert_->disconnect(this);
    if (sheetDialog_) {
        sheetDialog_->disconnect(this);
        sheetDialog_->close();
    }
}

UninstallProgressScreen* UninstallView::progressScreen() const { return progress_; }
UninstallDetailScreen* UninstallView::detailScreen() const { return detail_; }
UninstallDoneScreen* UninstallView::doneScreen() const { return done_; }
QMessageBox* UninstallView::quitAlert() const { return alert_; }
CleanupReviewSheet* UninstallView::reviewSheet() const { return sheet_; }

void UninstallView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    state_.loadApps();
}

// Puts up the screen of the current flow, then drops the one before it. Screens other than the
// list are built anew on each call, so from list to scanning to detail the scanning screen is
// added, shown and then discarded when the detail screen takes over.
void UninstallView::showFlow() {
    QWidget* next = nullptr;
    switch (state_.flow()) {
        case UninstallFlow::list:
            next = list_;
            break;
        case UninstallFlow::scanning:
            // The target may be absent; the title is then made with an empty name instead of
            // reading an empty optional.
            progress_ = new UninstallProgressScreen(
                Paint::qs(L("uninstall.scanning", state_.target() ? state_.target()->name : std::string())));
            next = progress_;
            break;
        case UninstallFlow::detail:
            detail_ = new UninstallDetailScreen(state_);
            connect(detail_, &UninstallDetailScreen::reviewRequested, this, &UninstallView::presentReview);
            next = detail_;
            break;
        case UninstallFlow::working:
            // The title starts empty because refreshWorking() fills it at the end of this method,
            // when progress_ already points to this screen.
            progress_ = new UninstallProgressScreen({});
            next = progress_;
            break;
        case UninstallFlow::done:
            done_ = new UninstallDoneScreen(state_);
            next = done_;
            break;
    }
    // The list screen was added in the constructor and stays in the stack, so it is only made
    // current again. The switch comes before the old screen is removed, because a stacked layout
    // that loses its current widget picks another one by itself.
    if (next != list_) stack_->addWidget(next);
    stack_->setCurrentWidget(next);
    // The screen of the flow before goes; the list keeps its search and sort.
    if (current_ && current_ != list_ && current_ != next) {
        stack_->removeWidget(current_);
        Paint::discard(current_);
    }
    current_ = next;
    if (state_.flow() == UninstallFlow::working) refreshWorking();
    // A review belongs to the detail screen and must not outlast it. A flow change that lands on
    // detail again leaves an open sheet alone.
    if (state_.flow() != UninstallFlow::detail) closeReview();
}

void UninstallView::refreshWorking() {
    // The authorization signal can come during any flow, and progress_ may then point to the
    // scanning screen, whose title must stay. Hence the flow is tested as well as the pointer.
    if (state_.flow() != UninstallFlow::working || !progress_) return;
    if (state_.awaitingAuthorization()) {
        progress_->setTexts(Paint::qs(L("admin.waiting.title")), Paint::qs(L("admin.waiting.detail")));
    } else {
        progress_->setTexts(Paint::qs(L("scan.progress.cleaning")), std::nullopt);
    }
}

// One alert per quit phase; an alert dismissed by Escape or its close button
// cancels only while its own phase still holds, so a button that already
// moved the phase on is not undone.
void UninstallView::showQuitAlert() {
    const auto& candidate = state_.quitCandidate();
    const QuitPhase phase = state_.quitPhase();
    const bool shown = candidate.has_value() && phase != QuitPhase::waiting;
    // The alert to show is coded as the phase's number, or -1 for none. If alertPhase_ already
    // equals it and the alert is open, a repeated signal leaves that alert untouched.
    const int wanted = shown ? static_cast<int>(phase) : -1;
    if (alert_ && alertPhase_ == wanted) return;
    if (alert_) {
        // Closing a dialog emits finished, and the handler below reads that as a dismissal. With
        // the connection cut first, replacing an alert from code does not run it.
        alert_->disconnect(this);
        alert_->close();
        alert_ = nullptr;
    }
    alertPhase_ = wanted;
    if (!shown) return;

    const std::string name = candidate ? candidate->name : std::string();
    auto* alert = new QMessageBox(this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // The app's name goes into these texts, so they are set as plain text: markup characters in a
    // name show as typed.
    alert->setTextFormat(Qt::PlainText);
    QPushButton* cancel = nullptr;
    switch (phase) {
        case QuitPhase::idle: {
            alert->setIcon(QMessageBox::Question);
            alert->setText(Paint::qs(L("uninstall.quit.title", name)));
            alert->setInformativeText(Paint::qs(L("uninstall.quit.message")));
            auto* quit = alert->addButton(Paint::qs(L("uninstall.quit.action")), QMessageBox::AcceptRole);
            cancel = alert->addButton(Paint::qs(L("common.cancel")), QMessageBox::RejectRole);
            connect(quit, &QPushButton::clicked, &state_, &UninstallState::requestQuit);
            break;
        }
        case QuitPhase::confirmForce: {
            alert->setIcon(QMessageBox::Warning);
            alert->setText(Paint::qs(L("uninstall.quit.forceTitle")));
            alert->setInformativeText(Paint::qs(L("uninstall.quit.forceMessage")));
            auto* force = alert->addButton(Paint::qs(L("uninstall.quit.forceAction")), QMessageBox::DestructiveRole);
            cancel = alert->addButton(Paint::qs(L("common.cancel")), QMessageBox::RejectRole);
            connect(force, &QPushButton::clicked, &state_, &UninstallState::confirmForceQuit);
            break;
        }
        case QuitPhase::failed:
            alert->setIcon(QMessageBox::Critical);
            alert->setText(Paint::qs(L("uninstall.quit.failedTitle")));
            alert->setInformativeText(Paint::qs(L("uninstall.quit.failedMessage", name)));
            cancel = alert->addButton(Paint::qs(L("common.done")), QMessageBox::RejectRole);
            break;
        // Not reached, since waiting counts as not shown and returned above. The case keeps the
        // switch complete, and in the other three phases cancel is set before it is used below.
        case QuitPhase::waiting:
            break;
    }
    alert->setWindowTitle(alert->text());
    // With more than one button the message box needs to be told which one Escape and the window's
    // close button stand for.
    alert->setEscapeButton(cancel);
    connect(cancel, &QPushButton::clicked, &state_, &UninstallState::cancelQuit);
    // The phase is captured by value, so the handler compares the phase this alert was opened for
    // with the one the state is in now. If they differ, or the candidate is gone, nothing is
    // cancelled.
    connect(alert, &QMessageBox::finished, this, [this, phase] {
        alert_ = nullptr;
        alertPhase_ = -1;
        if (state_.quitCandidate() && state_.quitPhase() == phase) state_.cancelQuit();
    });
    alert_ = alert;
    // open() returns at once, so quitChanged still arrives while the alert is up and can close or
    // replace it.
    alert->open();
}

void UninstallView::presentReview(const CleanupReview& review) {
    // Any earlier sheet goes first, so sheet_ and sheetDialog_ always refer to the same, single
    // dialog.
    closeReview();
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    auto* sheet = new CleanupReviewSheet(review, Paint::qs(state_.reviewImpact()),
                                         Paint::qs(UninstallPresentation::confirmTitle(review.items)),
                                         PrimaryButton::Tint::red, state_.canUninstall(review));
    column->addWidget(sheet);
    connect(sheet, &CleanupReviewSheet::cancelled, this, &UninstallView::closeReview);
    // The review is captured as a copy, because the caller's reference need not live until the
    // user confirms and the sheet's own copy goes with the dialog.
    connect(sheet, &CleanupReviewSheet::confirmed, this, [this, review] {
        // The sheet closes before the uninstall starts.
        closeReview();
        state_.uninstall(review);
    });
    // A selection changed behind the sheet cannot be confirmed any more.
    connect(&state_, &UninstallState::selectionChanged, sheet,
            [this, sheet] { sheet->setCanConfirm(state_.canUninstall(sheet->review())); });
    sheet_ = sheet;
    sheetDialog_ = dialog;
    dialog->open();
}

// Does nothing harmful without a sheet. The pointers are cleared by hand since the closed dialog
// is deleted only later, and reviewSheet() should report null straight away.
void UninstallView::closeReview() {
    if (sheetDialog_) sheetDialog_->close();
    sheetDialog_ = nullptr;
    sheet_ = nullptr;
}

}  // namespace tessary

#include "moc_UninstallView.cpp"
