#include "ui/shell/ShellStates.h"

#include "app/AppState.h"
#include "app/shell/CleanupHistoryState.h"

namespace tessary {

ShellStates::ShellStates(AppState& app, CleanupHistoryState& history, QObject* parent)
    : QObject(parent), app_(app), history_(history), lastNav_(app.nav()), lastFinderError_(app.finderRevealError()) {
    // The application state has one broad signal for navigation, the flow
    // and the Finder error; the window rebuilds its detail area only when
    // the section itself changed.
    connect(&app_, &AppState::navigationChanged, this, [this] {
        if (app_.nav() != lastNav_) {
            lastNav_ = app_.nav();
            emit navChanged();
            emit sidebarChanged();
        }
        if (app_.finderRevealError() != lastFinderError_) {
            lastFinderError_ = app_.finderRevealError();
            emit finderRevealErrorChanged();
        }
    });
    connect(&app_, &AppState::diskInfoChanged, this, &ShellStates::sidebarChanged);
    connect(&app_, &AppState::settingsChanged, this, &ShellStates::homeChanged);
    connect(&app_, &AppState::deepChanged, this, &ShellStates::homeChanged);
    connect(&app_, &AppState::historyChanged, this, &ShellStates::homeChanged);
    connect(&app_, &AppState::resultChanged, this, &ShellStates::homeChanged);
    connect(&history_, &CleanupHistoryState::changed, this, &ShellStates::historyChanged);
}

NavSection ShellStates::nav() const { return app_.nav(); }

SidebarFigures ShellStates::sidebarFigures() const {
    return {app_.nav(), app_.diskDisplayName(), app_.diskTotal(), app_.diskFree()};
}

HomeFigures ShellStates::homeFigures() const {
    const Settings& s = app_.settings();
    HomeFigures f;
    f.diskReclaimable = app_.lastCleanableBytes();
    f.diskResultTimestamp = app_.lastDiskResultTimestamp();
    // Written by the Photos tool after its scans.
    f.photoReclaimable = s.integer("photo.lastReclaimable").value_or(0);
    f.photoScanTimestamp = s.real("photo.lastScanDate").value_or(0);
    f.hasSavedDeepReport = app_.hasSavedDeepReport();
    f.deepEntryTitle = app_.deepEntryTitle();
    f.lastScanText = app_.lastScanText();
    f.protectedCountText = app_.protectedCountText();
    return f;
}

const std::optional<std::string>& ShellStates::finderRevealError() const { return app_.finderRevealError(); }

void ShellStates::selectNav(NavSection section) {
    if (section == NavSection::photos && app_.nav() != NavSection::photos) photosTool_ = PhotosTool::landing;
    app_.selectNav(section);
}

void ShellStates::startQuickScan(const std::string& source) { app_.startQuickScan(source); }
void ShellStates::startScan(const std::string& source) { app_.startScan(source); }
void ShellStates::resumeSavedDeepReport() { app_.resumeSavedDeepReport(); }

void ShellStates::openFolderTool() {
    const bool wasPhotos = app_.nav() == NavSection::photos;
    photosTool_ = PhotosTool::folder;
    app_.selectNav(NavSection::photos);
    if (wasPhotos) emit navChanged();
}

void ShellStates::openVideoTool() {
    const bool wasPhotos = app_.nav() == NavSection::photos;
    photosTool_ = PhotosTool::video;
    app_.selectNav(NavSection::photos);
    if (wasPhotos) emit navChanged();
}

void ShellStates::clearFinderRevealError() { app_.clearFinderRevealError(); }
void ShellStates::syncUIContext() { app_.syncUIContext(); }

void ShellStates::windowAppeared() {
    if (!app_.hasSavedDeepReport()) app_.resumeAfterFDARestart();
}

void ShellStates::loadHistory(HomeView::HistoryLoader::argument_type completion) {
    history_.load(std::move(completion));
}

bool ShellStates::hasPendingWrites() const {
    return !app_.waitForPendingWrites(std::chrono::milliseconds(0)) || app_.cleanRunning();
}

bool ShellStates::prepareForQuit(std::chrono::milliseconds timeout) { return app_.prepareForQuit(timeout); }

}  // namespace tessary
