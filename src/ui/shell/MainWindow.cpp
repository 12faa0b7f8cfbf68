#include "ui/shell/MainWindow.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/settings/UpdateService.h"
#include "app/shell/FolderNoticeState.h"
#include "core/i18n/AppEdition.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "ui/components/Keyboard.h"
#include "ui/components/ModalBackdrop.h"
#include "ui/components/Paint.h"
#include "ui/disk/CleanHistorySheet.h"
#include "ui/disk/HomeView.h"
#include "ui/disk/SmartScanView.h"
#include "ui/shell/FolderNoticeBanner.h"
#include "ui/shell/NavRow.h"
#include "ui/shell/ScreenRouter.h"
#include "ui/shell/ShellStates.h"
#include "ui/shell/SidebarView.h"
#include "ui/theme/Theme.h"

namespace tessary {

MainWindow::MainWindow(ShellStates& states, LocalizationManager& localization, QWidget* parent)
    : QWidget(parent), states_(states), localization_(localization) {
    setMinimumSize(kMinimumSize);
    resize(kIdealSize);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::canvas());
    setPalette(pal);
    frame_ = new QHBoxLayout(this);
    frame_->setContentsMargins(0, 0, 0, 0);
    frame_->setSpacing(0);
    column_ = new QVBoxLayout;
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    frame_->addLayout(column_, 1);

    // Closing the window quits on Linux (the last window closed ends the
    // program); Ctrl+Q closes it from anywhere inside.
    auto* quit = new QShortcut(QKeySequence::Quit, this);
    quit->setContext(Qt::ApplicationShortcut);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
    auto* settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    connect(settings, &QShortcut::activated, this, &MainWindow::openSettings);

    connect(&states_, &ShellStates::navChanged, this, &MainWindow::showSection);
    connect(&states_, &ShellStates::sidebarChanged, this, [this] {
        if (sidebar_) sidebar_->setFigures(states_.sidebarFigures());
    });
    connect(&states_, &ShellStates::finderRevealErrorChanged, this, &MainWindow::showFinderAlert);
    connect(&states_, &ShellStates::deepStorageErrorChanged, this, &MainWindow::showStorageAlert);
    // The observer may be told on any thread that changes the language; the
    // rebuild always runs on the window's.
    languageObserver_ = localization_.observe([self = QPointer<MainWindow>(this)](const std::string&) {
        if (self) QMetaObject::invokeMethod(self, &MainWindow::rebuild, Qt::QueuedConnection);
    });
    // Every sheet, panel and alert in front of the window dims it, whichever
    // screen presents it.
    ModalBackdrop::install(this);
    connect(qApp, &QApplication::focusChanged, this, &MainWindow::followFocus);
    rebuild();
    showStorageAlert();
}

MainWindow::~MainWindow() {
    // The screens go with the window; their focus is no longer followed.
    disconnect(qApp, nullptr, this, nullptr);
    setAdrift(false);
    localization_.stopObserving(languageObserver_);
}

void MainWindow::rebuild() {
    setWindowTitle(Paint::qs(AppEdition::displayName()));
    if (sidebar_) {
        frame_->removeWidget(sidebar_);
        sidebar_->deleteLater();
    }
    // View-local state below the frame starts afresh: an open sheet closes.
    if (sheet_) sheet_->close();
    sidebar_ = new SidebarView;
    sidebar_->setFigures(states_.sidebarFigures());
    connect(sidebar_, &SidebarView::sectionChosen, &states_, &ShellStates::selectNav);
    connect(sidebar_, &SidebarView::settingsRequested, this, &MainWindow::openSettings);
    if (updates_) {
        sidebar_->setCanCheckForUpdates(updates_->canCheck());
        if (!updates_->configured()) sidebar_->setUpdatesUnavailableReason(Paint::qs(L("settings.update.noFeed")));
        connect(sidebar_, &SidebarView::checkForUpdatesRequested, updates_, &UpdateService::checkForUpdates);
        connect(updates_, &UpdateService::canCheckChanged, sidebar_,
                [this] { sidebar_->setCanCheckForUpdates(updates_->canCheck()); });
    }
    frame_->insertWidget(0, sidebar_);
    showFolderNotice();
    showSection();
}

void MainWindow::setFolderNotices(FolderNoticeState& notices) {
    folderNotices_ = &notices;
    showFolderNotice();
}

void MainWindow::showFolderNotice() {
    if (folderNoticeBox_) {
        column_->removeWidget(folderNoticeBox_);
        folderNoticeBox_->hide();
        folderNoticeBox_->deleteLater();
        folderNoticeBox_ = nullptr;
        folderNotice_ = nullptr;
    }
    if (!folderNotices_ || !folderNotices_->shown()) return;
    // Inset from the screen's edges as the screens' own cards are.
    folderNoticeBox_ = new QWidget;
    auto* margin = new QVBoxLayout(folderNoticeBox_);
    margin->setContentsMargins(24, 14, 24, 0);
    folderNotice_ = new FolderNoticeBanner(*folderNotices_);
    margin->addWidget(folderNotice_);
    connect(folderNotices_, &FolderNoticeState::shownChanged, folderNoticeBox_, [this] {
        if (folderNoticeBox_ && !folderNotices_->shown()) folderNoticeBox_->hide();
    });
    column_->insertWidget(0, folderNoticeBox_);
}

void MainWindow::setSettingsStates(SettingsState& settings, UpdateService& updates) {
    settingsState_ = &settings;
    updates_ = &updates;
    connect(updates_, &UpdateService::userCheckFinished, this,
            [this](UpdateService::UserCheckOutcome outcome, const std::string& version) {
                showUpdateResult(static_cast<int>(outcome), version);
            });
    rebuild();
}

void MainWindow::openSettings() {
    if (settingsWindow_) {
        settingsWindow_->raise();
        settingsWindow_->activateWindow();
        return;
    }
    if (!settingsState_ || !updates_) return;
    QWidget* window = ScreenRouter::settingsWindow(*settingsState_, *updates_);
    // A window of its own, as the settings window is, at its fixed size; it
    // outlives no state because the main window owns it.
    window->setParent(this, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setFixedSize(720, 560);
    // A window of its own closes from the keyboard as a dialog would.
    Keyboard::setClosesFromKeyboard(window);
    settingsWindow_ = window;
    window->show();
}

void MainWindow::showSection() {
    bool focusInScreen = false;
    bool focusFromKeyboard = false;
    if (detail_) {
        // Focus inside the old screen is dropped, not handed on along the
        // focus chain: it would land on a sidebar row (or the brand), where
        // the next Space would switch sections or open the menu.
        if (QWidget* focus = QApplication::focusWidget(); focus && detail_->isAncestorOf(focus)) {
            focusInScreen = true;
            focusFromKeyboard = Keyboard::ringTarget() == focus;
            focus->clearFocus();
        }
        column_->removeWidget(detail_);
        detail_->hide();
        detail_->deleteLater();
    }
    detail_ = ScreenRouter::screenFor(states_.nav(), states_);
    detail_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (auto* home = qobject_cast<HomeView*>(detail_)) {
        connect(home, &HomeView::historyRequested, this, &MainWindow::presentHistory);
    }
    if (auto* disk = qobject_cast<SmartScanView*>(detail_)) {
        connect(disk, &SmartScanView::historyRequested, this, &MainWindow::presentHistory);
    }
    column_->addWidget(detail_, 1);
    // The focus the user had in the old screen goes on in the new one, at its
    // first control, outlined only if it had been.
    if (focusInScreen && isVisible()) {
        detail_->show();
        if (QWidget* primary = Keyboard::primaryControl(detail_)) {
            primary->setFocus(Qt::TabFocusReason);
        } else if (QWidget* first = firstScreenControl()) {
            first->setFocus(focusFromKeyboard ? Qt::TabFocusReason : Qt::MouseFocusReason);
        }
    }
    if (sidebar_) sidebar_->setFigures(states_.sidebarFigures());
    states_.syncUIContext();
}

QWidget* MainWindow::firstScreenControl() const {
    if (!detail_) return nullptr;
    int steps = 0;
    // The chain is the window's, in the order the widgets joined it.
    for (QWidget* w = nextInFocusChain(); w != nullptr && w != this && steps < 100'000;
         w = w->nextInFocusChain(), ++steps) {
        if (detail_->isAncestorOf(w) && Keyboard::isTabStop(w)) return w;
    }
    return nullptr;
}

void MainWindow::followFocus(QWidget* old, QWidget* now) {
    if (detail_ == nullptr) return;
    if (now != nullptr) {
        if (detail_->isAncestorOf(now)) screenFocusOutlined_ = Keyboard::ringTarget() == now;
        setAdrift(false);
        return;
    }
    // Focus lost while the window keeps the keyboard: its control was taken
    // away (a page of the screen replaced by the next) or gave the focus up.
    // The window losing the keyboard gets its focus back by itself.
    if (old == nullptr || QApplication::activeWindow() != this || !detail_->isAncestorOf(old)) return;
    lostFocus_ = old;
    lostFocusOutlined_ = screenFocusOutlined_;
    // Of several losses the last one decides.
    const int landing = ++landing_;
    QMetaObject::invokeMethod(
        this, [this, landing] { landLostFocus(landing, 1); }, Qt::QueuedConnection);
}

void MainWindow::landLostFocus(int landing, int turn) {
    if (landing != landing_) return;
    // A control that is still there gave the focus up on purpose; one the
    // user or the program focused meanwhile keeps it.
    if (lostFocus_ && lostFocus_->isVisibleTo(this)) return;
    if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && focus != this) return;
    if (!isVisible()) return;
    // A screen that names its primary control starts there, outlined, so
    // that Enter presses what is seen; not at whatever control its layout
    // happens to put first (a row's reveal button).
    if (QWidget* primary = Keyboard::primaryControl(detail_)) {
        primary->setFocus(Qt::TabFocusReason);
        return;
    }
    if (QWidget* first = firstScreenControl()) {
        first->setFocus(lostFocusOutlined_ ? Qt::TabFocusReason : Qt::MouseFocusReason);
        return;
    }
    // The page that replaces the old one shows in a later turn of the event
    // loop (a page put into a layout shows with the next turn, some are built
    // in a turn of their own); only then has it a control to take the focus.
    // A page that offers none within a few turns (one that shows progress)
    // leaves the focus unset until the next page of the screen shows.
    constexpr int kTurns = 4;
    if (turn < kTurns) {
        QMetaObject::invokeMethod(
            this, [this, landing, turn] { landLostFocus(landing, turn + 1); }, Qt::QueuedConnection);
    } else {
        setAdrift(true);
    }
}

void MainWindow::setAdrift(bool adrift) {
    if (adrift == adrift_) return;
    adrift_ = adrift;
    if (adrift) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (adrift_ && event->type() == QEvent::Show && watched->isWidgetType() && detail_ != nullptr &&
        detail_->isAncestorOf(static_cast<QWidget*>(watched))) {
        setAdrift(false);
        const int landing = ++landing_;
        QMetaObject::invokeMethod(
            this, [this, landing] { landLostFocus(landing, 1); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

// Tab from a section of the sidebar goes to the open screen's first control
// instead of walking every other section first: the sections are one stop,
// and the arrows move among them.
bool MainWindow::focusNextPrevChild(bool next) {
    QWidget* focus = QApplication::focusWidget();
    // A focused control that is hidden with its page asks the window to pass
    // the focus on. The page that replaces it is not showing yet, so the
    // chain would hand the focus to the sidebar, where the next Space opens
    // the brand's menu or switches sections: the focus waits for the new page
    // instead.
    if (focus != nullptr && detail_ != nullptr && detail_->isAncestorOf(focus) && !focus->isVisibleTo(this)) {
        QWidget* after = Keyboard::nextControl(focus, next);
        if (after == nullptr || !detail_->isAncestorOf(after)) {
            focus->clearFocus();
            return true;
        }
    }
    auto* row = qobject_cast<NavRow*>(focus);
    if (next && row != nullptr && row->section() != NavSection::settings && detail_ != nullptr && sidebar_ != nullptr &&
        sidebar_->isAncestorOf(row)) {
        if (QWidget* first = firstScreenControl()) {
            first->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appeared_) return;
    appeared_ = true;
    states_.windowAppeared();
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow()) return;
    // The window's first activation, or one after the control that had the
    // focus went with its page, would hand the keyboard to the first control
    // of the chain: the sidebar's brand, whose Space opens the program's
    // menu. The screen's first control takes it instead.
    if (QWidget* focus = focusWidget(); focus != nullptr && focus != this && focus->isVisibleTo(this)) return;
    if (QWidget* first = firstScreenControl()) first->setFocus(Qt::ActiveWindowFocusReason);
}

void MainWindow::showFinderAlert() {
    const auto& error = states_.finderRevealError();
    if (!error) {
        if (finderAlert_) finderAlert_->close();
        return;
    }
    if (finderAlert_) {
        finderAlert_->setText(Paint::qs(*error));
        return;
    }
    auto* alert = new QMessageBox(this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(Paint::qs(L("finder.unavailableTitle")));
    alert->setText(Paint::qs(L("finder.unavailableTitle")));
    alert->setInformativeText(Paint::qs(*error));
    alert->setTextFormat(Qt::PlainText);
    alert->addButton(Paint::qs(L("common.close")), QMessageBox::RejectRole);
    // Closing it in any way clears the error.
    connect(alert, &QMessageBox::finished, &states_, [this] {
        if (states_.finderRevealError()) states_.clearFinderRevealError();
    });
    finderAlert_ = alert;
    alert->open();
}

void MainWindow::showStorageAlert() {
    if (!states_.deepStorageError()) {
        if (storageAlert_) storageAlert_->close();
        return;
    }
    if (storageAlert_) return;
    auto* alert = new QMessageBox(this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(Paint::qs(L("deep.saveError")));
    alert->setText(Paint::qs(L("deep.saveError")));
    alert->setTextFormat(Qt::PlainText);
    alert->addButton(Paint::qs(L("common.close")), QMessageBox::RejectRole);
    connect(alert, &QMessageBox::finished, &states_, [this] {
        if (states_.deepStorageError()) states_.dismissStorageError();
    });
    storageAlert_ = alert;
    alert->open();
}

void MainWindow::showUpdateResult(int outcome, const std::string& version) {
    using Outcome = UpdateService::UserCheckOutcome;
    if (updateAlert_) updateAlert_->close();
    auto* alert = new QMessageBox(this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setWindowTitle(Paint::qs(L("settings.update.title")));
    alert->setTextFormat(Qt::PlainText);
    switch (static_cast<Outcome>(outcome)) {
        case Outcome::installed:
            alert->setIcon(QMessageBox::Information);
            alert->setText(Paint::qs(L("update.result.installed", version)));
            break;
        case Outcome::upToDate:
            alert->setIcon(QMessageBox::Information);
            alert->setText(Paint::qs(L("update.result.upToDate", version)));
            break;
        case Outcome::failed:
            alert->setIcon(QMessageBox::Warning);
            alert->setText(Paint::qs(L("update.result.failed")));
            break;
    }
    alert->addButton(Paint::qs(L("common.close")), QMessageBox::RejectRole);
    updateAlert_ = alert;
    alert->open();
}

void MainWindow::presentSheet(QWidget* content, const QSize& size) {
    if (sheet_) sheet_->close();
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->resize(size);
    auto* column = new QVBoxLayout(dialog);
    column->addWidget(content, 1);
    auto* close = new QPushButton(Paint::qs(L("common.close")));
    connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    column->addWidget(close, 0, Qt::AlignRight);
    sheet_ = dialog;
    dialog->open();
}

void MainWindow::presentHistory(const QString& recordID) {
    if (sheet_) sheet_->close();
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(Paint::qs(L("trash.title")));
    dialog->resize(CleanHistorySheet::kSize);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    auto* sheet = ScreenRouter::historySheet(recordID, states_);
    connect(sheet, &CleanHistorySheet::closeRequested, dialog, &QDialog::close);
    column->addWidget(sheet);
    sheet_ = dialog;
    dialog->open();
}

}  // namespace tessary

#include "moc_MainWindow.cpp"
