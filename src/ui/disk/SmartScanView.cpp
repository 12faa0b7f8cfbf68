/*
 * Keeps one disk-cleanup screen in a column layout and swaps it as navigation changes. Three
 * navigation signals lead to follow(), which works out the wanted screen and calls showScreen()
 * only when it differs from the one up. showScreen() discards the old widget, then build() makes
 * the new one and hands it the shared states it works on. Scan failures take a path of their own,
 * as an alert over whichever screen is up.
 */
#include "ui/disk/SmartScanView.h"

#include <QVBoxLayout>

#include "app/disk/DiskScanState.h"
#include "app/shell/NavigationState.h"
#include "core/i18n/Localization.h"
#include "ui/components/FailureAlert.h"
#include "ui/components/Paint.h"
#include "ui/disk/DiskCleanupHomeView.h"
#include "ui/disk/DoneView.h"
#include "ui/disk/PlanView.h"
#include "ui/disk/QuickCleanView.h"
#include "ui/disk/ScanProgressView.h"

namespace tessary {

SmartScanView::SmartScanView(DiskStates states, DeepScreens deepScreens, QWidget* parent)
    : QWidget(parent), states_(states), deepScreens_(std::move(deepScreens)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    NavigationState& nav = states_.navigation;
    // One action may change several of these in turn. Each signal reads all three values afresh,
    // so a change that leaves the selection as it was rebuilds nothing.
    connect(&nav, &NavigationState::flowChanged, this, &SmartScanView::follow);
    connect(&nav, &NavigationState::cleanModeChanged, this, &SmartScanView::follow);
    connect(&nav, &NavigationState::diskOverviewVisibleChanged, this, &SmartScanView::follow);
    connect(&states_.scan, &DiskScanState::failureChanged, this, &SmartScanView::showFailure);
    // No signal announces the state navigation is already in, so the first screen is chosen here.
    showScreen(diskScreenFor(nav.diskOverviewVisible(), nav.flow(), nav.cleanMode()));
}

void SmartScanView::showFailure() {
    const auto& failure = states_.scan.failure();
    // One alert at a time; a change to no failure has nothing to show. The QPointer turns null
    // once the alert is destroyed, which lets the next one open.
    if (alert_ || !failure) return;
    alert_ = FailureAlert::open(this, Paint::qs(L("task.failedTitle")), Paint::qs(*failure),
                                [this] { states_.scan.dismissFailure(); });
}

void SmartScanView::follow() {
    const NavigationState& nav = states_.navigation;
    const DiskScreen next = diskScreenFor(nav.diskOverviewVisible(), nav.flow(), nav.cleanMode());
    if (next != screen_ || current_ == nullptr) showScreen(next);
}

void SmartScanView::showScreen(DiskScreen screen) {
    screen_ = screen;
    if (current_) {
        column_->removeWidget(current_);
        // The old screen may be the sender of the change (a button's click).
        Paint::discard(current_);
    }
    current_ = build(screen);
    column_->addWidget(current_, 1);
}

QWidget* SmartScanView::build(DiskScreen screen) {
    DiskStates& s = states_;
    switch (screen) {
        case DiskScreen::home: {
            auto* home = new DiskCleanupHomeView(s.navigation, s.scan, s.report, s.diskHistory, s.history);
            connect(home, &DiskCleanupHomeView::historyRequested, this, &SmartScanView::historyRequested);
            return home;
        }
        case DiskScreen::scanProgress:
            return new ScanProgressView(Paint::qs(L("scan.progress.scanning")), s.navigation, s.clean);
        case DiskScreen::cleanProgress:
            return new ScanProgressView(Paint::qs(L("scan.progress.cleaning")), s.navigation, s.clean);
        case DiskScreen::plan:
            return new PlanView(s.navigation, s.review, s.quick, s.followUp, s.clean);
        case DiskScreen::done:
            return new DoneView(s.clean, s.navigation, s.report);
        case DiskScreen::quickReview:
            return new QuickCleanView(s.navigation, s.review, s.quick, s.fda, s.scan);
        case DiskScreen::deepScanProgress:
        case DiskScreen::deepAnalysis:
            break;
    }
    // Only the two AI screens get here. The factory must be set, since calling an empty
    // std::function throws, and its widget goes straight into the layout.
    return deepScreens_(screen);
}

}  // namespace tessary

#include "moc_SmartScanView.cpp"
