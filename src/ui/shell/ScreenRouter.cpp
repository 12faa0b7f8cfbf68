/*
 * Turns a section into a freshly built widget and ties that widget to the shell's states. Requests
 * travel from a view's signals into ShellStates or the session's navigation, and for the home
 * screen changes come back through the states' signals. The widgets are created without a parent
 * here, so the caller has to give them an owner. Several hold references into the states, which
 * must therefore outlive them.
 */
#include "ui/shell/ScreenRouter.h"

#include "app/disk/FullDiskAccessState.h"
#include "app/shell/NavigationState.h"
#include "core/i18n/Localization.h"
#include "core/telemetry/AnalyticsTracker.h"
#include "ui/components/Paint.h"
#include "ui/disk/CleanHistorySheet.h"
#include "ui/disk/HomeView.h"
#include "ui/disk/SmartScanView.h"
#include "ui/insights/DeepScreens.h"
#include "ui/photos/PhotoCleanupView.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/PlaceholderPage.h"
#include "ui/shell/ShellStates.h"
#include "ui/uninstall/UninstallView.h"

namespace tessary::ScreenRouter {
namespace {

// Handed to HomeView as a callback. The byte total goes out both exact and as a bucket; the bucket
// is copied into a string of its own for the event.
void trackHistoryViewed(const HomeView::Records& records, std::int64_t totalFreed) {
    AnalyticsTracker::shared().track(AnalyticsEvent::historyViewed,
                                     {{"record_count", static_cast<std::int64_t>(records.size())},
                                      {"total_freed_bytes", totalFreed},
                                      {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(totalFreed))}});
}

QWidget* home(ShellStates& states) {
    // The history loader keeps a reference to the states and passes the view's completion on to
    // them. The figures given here are only the starting ones; the homeChanged connection below
    // replaces them.
    auto* view = new HomeView([&states](auto completion) { states.loadHistory(std::move(completion)); }, {},
                              &trackHistoryViewed, states.homeFigures());
    // With the view as context, Qt drops this connection when the view is destroyed, so the lambda
    // never runs on a dead view.
    QObject::connect(&states, &ShellStates::homeChanged, view,
                     [view, &states] { view->setFigures(states.homeFigures()); });
    QObject::connect(&states, &ShellStates::historyChanged, view, &HomeView::reloadHistory);
    QObject::connect(view, &HomeView::quickScanRequested, &states, [&states] { states.startQuickScan("home_quick"); });
    QObject::connect(view, &HomeView::deepScanRequested, &states, [&states] { states.startScan("home_deep"); });
    QObject::connect(view, &HomeView::photosRequested, &states, [&states] { states.selectNav(NavSection::photos); });
    QObject::connect(view, &HomeView::resumeReportRequested, &states, &ShellStates::resumeSavedDeepReport);
    QObject::connect(view, &HomeView::uninstallRequested, &states,
                     [&states] { states.selectNav(NavSection::uninstall); });
    // The view is captured as parent for the folder dialog. Only its own signal runs this lambda,
    // so the pointer is valid at the call.
    QObject::connect(view, &HomeView::folderRequested, &states, [view, &states] { states.openFolderTool(view); });
    QObject::connect(view, &HomeView::videoRequested, &states, &ShellStates::openVideoTool);
    return view;
}

QWidget* photos(const ShellStates& states) {
    // The view takes both states by reference, so one alone is not enough and leads to the title
    // page.
    if (states.photos() && states.folder()) {
        auto* view = new PhotoCleanupView(*states.photos(), *states.folder());
        // Passed as a pointer because the crop tool is optional: it stays null until
        // ShellStates::setVideoCrop is called.
        view->setVideoCrop(states.videoCrop());
        // Disk states exist only when the shell was built over a session. Without them the view
        // still works, but its reveal and trash requests lead nowhere.
        if (const auto& disk = states.diskStates()) {
            NavigationState* navigation = &disk->navigation;
            QObject::connect(view, &PhotoCleanupView::revealRequested, navigation,
                             [navigation](const QString& path) { navigation->revealInFinder({path.toStdString()}); });
            QObject::connect(view, &PhotoCleanupView::trashRequested, navigation, &NavigationState::openTrash);
        }
        return view;
    }
    return new PlaceholderPage(Paint::qs(L("nav.photos")));
}

QWidget* smartScan(ShellStates& states) {
    const auto& disk = states.diskStates();
    if (!disk) return new PlaceholderPage(Paint::qs(L("nav.smartScan")));
    // Refers into the optional held by ShellStates, which is filled in its constructor and not
    // replaced later, so the builder lambda may keep the reference while the states live.
    const DiskStates& d = *disk;
    return new SmartScanView(d, [&d](DiskScreen screen) -> QWidget* {
        if (screen == DiskScreen::deepScanProgress) {
            return DeepScreens::scanProgress(d.navigation, d.scan, d.review, d.report, d.followUp);
        }
        // Any screen other than the scan progress gets the analysis, so a new DiskScreen value
        // needs its own branch above to be shown differently.
        return DeepScreens::analysis(d.navigation, d.scan, d.review, d.report, d.followUp);
    });
}

}  // namespace

QWidget* screenFor(NavSection section, ShellStates& states) {
    switch (section) {
        case NavSection::home:
            return home(states);
        case NavSection::photos:
            return photos(states);
        case NavSection::smartScan:
            return smartScan(states);
        case NavSection::uninstall:
            if (auto* state = states.uninstall()) return new UninstallView(*state);
            break;
        // Settings has no screen in the detail area; its content comes from settingsWindow. Asked
        // for here, it falls through to the title page, as does an uninstaller without a state.
        case NavSection::settings:
            break;
    }
    return new PlaceholderPage(Paint::qs(L(titleKey(section))));
}

CleanHistorySheet* historySheet(const QString& recordID, ShellStates& states) {
    auto* sheet = new CleanHistorySheet(states.cleanupHistory(), Uuid::parse(recordID.toStdString()));
    // The sheet reads the cleanup history, which the shell has with or without a session; only
    // revealing a file and opening the trash need the session's navigation.
    if (const auto& disk = states.diskStates()) {
        NavigationState* navigation = &disk->navigation;
        QObject::connect(sheet, &CleanHistorySheet::revealRequested, navigation,
                         [navigation](const QString& path) { navigation->revealQuietly({path.toStdString()}); });
        QObject::connect(sheet, &CleanHistorySheet::trashRequested, navigation, &NavigationState::openTrash);
    }
    return sheet;
}

QWidget* settingsWindow(SettingsState& settings, UpdateService& updates) { return new SettingsView(settings, updates); }

}  // namespace tessary::ScreenRouter
