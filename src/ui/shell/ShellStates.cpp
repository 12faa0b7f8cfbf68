#include "ui/shell/ShellStates.h"

#include "app/AppSession.h"
#include "app/crop/VideoCropBatchSession.h"
#include "app/disk/DiskScanState.h"
#include "app/folder/FolderCleanState.h"
#include "app/insights/DeepReportState.h"
#include "app/photos/PhotoCleanupState.h"
#include "app/shell/CleanupHistoryState.h"
#include "app/shell/NavigationState.h"
#include "core/support/Settings.h"

namespace tessary {

ShellStates::ShellStates(NavigationState& navigation, DiskScanState& scan, DeepReportState& report,
                         CleanupHistoryState& history, Settings& settings, QObject* parent)
    : QObject(parent), navigation_(navigation), scan_(scan), report_(report), history_(history), settings_(settings) {
    connect(&navigation_, &NavigationState::navChanged, this, &ShellStates::navChanged);
    connect(&navigation_, &NavigationState::navChanged, this, &ShellStates::sidebarChanged);
    connect(&navigation_, &NavigationState::finderRevealErrorChanged, this, &ShellStates::finderRevealErrorChanged);
    connect(&scan_, &DiskScanState::diskInfoChanged, this, &ShellStates::sidebarChanged);
    connect(&scan_, &DiskScanState::figuresChanged, this, &ShellStates::homeChanged);
    connect(&report_, &DeepReportState::deepSessionChanged, this, &ShellStates::homeChanged);
    connect(&report_, &DeepReportState::deepStorageErrorChanged, this, &ShellStates::deepStorageErrorChanged);
    connect(&history_, &CleanupHistoryState::changed, this, &ShellStates::historyChanged);
}

ShellStates::ShellStates(AppSession& session, CleanupHistoryState& history, Settings& settings, QObject* parent)
    : ShellStates(session.navigation(), session.scan(), session.report(), history, settings, parent) {
    disk_.emplace(DiskStates{session.navigation(), session.scan(), session.review(), session.quickSelection(),
                             session.clean(), session.history(), session.fda(), session.report(), session.followUp(),
                             history});
}

void ShellStates::setPhotos(PhotoCleanupState* photos, FolderCleanState* folder) {
    if (photos_ != nullptr) disconnect(photos_, &PhotoCleanupState::figuresChanged, this, &ShellStates::homeChanged);
    photos_ = photos;
    folder_ = folder;
    if (photos_ != nullptr) connect(photos_, &PhotoCleanupState::figuresChanged, this, &ShellStates::homeChanged);
}

NavSection ShellStates::nav() const { return navigation_.nav(); }

SidebarFigures ShellStates::sidebarFigures() const {
    return {navigation_.nav(), scan_.diskDisplayName(), scan_.diskTotal(), scan_.diskFree(), scan_.diskUsed()};
}

HomeFigures ShellStates::homeFigures() const {
    HomeFigures f;
    f.diskReclaimable = scan_.lastCleanableBytes();
    f.diskResultTimestamp = scan_.lastDiskResultTimestamp();
    // Written by the Photos tool after its scans.
    f.photoReclaimable = settings_.integer("photo.lastReclaimable").value_or(0);
    f.photoScanTimestamp = settings_.real("photo.lastScanDate").value_or(0);
    f.hasSavedDeepReport = report_.hasSavedDeepReport();
    f.deepEntryTitle = report_.deepEntryTitle();
    f.aiServiceConfigured = report_.aiServiceConfigured();
    f.lastScanText = scan_.lastScanText();
    f.protectedCountText = scan_.protectedCountText();
    return f;
}

const std::optional<std::string>& ShellStates::finderRevealError() const { return navigation_.finderRevealError(); }

bool ShellStates::deepStorageError() const { return report_.deepStorageError(); }
void ShellStates::dismissStorageError() { report_.dismissStorageError(); }

void ShellStates::selectNav(NavSection section) {
    if (section == NavSection::photos && navigation_.nav() == NavSection::photos) backToPhotosLanding();
    if (section == NavSection::photos && navigation_.nav() != NavSection::photos) leaveFinishedPhotoScreens();
    navigation_.selectNav(section);
}

// The Photos section entered from another: a cleanup that finished while the
// user was away (or before they left) is history, and the files it reported
// may have changed since; the landing shows the library as it is now.
void ShellStates::leaveFinishedPhotoScreens() {
    if (folder_ != nullptr && folder_->flow() == FolderCleanFlow::done) folder_->backToLanding();
    if (photos_ != nullptr && photos_->flow() == PhotoFlow::done) photos_->doneToLanding();
}

// The Photos section chosen again while one of its tools is shown: the tool
// gives way to the landing, unless it works (a running tool stays in view).
// A Photos cleanup's done screen behind the folder tool is history as well.
void ShellStates::backToPhotosLanding() {
    bool folderLeft = false;
    if (folder_ != nullptr && folder_->flow() != FolderCleanFlow::idle && !folder_->isBusy()) {
        folder_->backToLanding();
        folderLeft = true;
    }
    if (photos_ == nullptr) return;
    const PhotoFlow flow = photos_->flow();
    if (folderLeft && flow == PhotoFlow::done) {
        photos_->doneToLanding();
    } else if (photos_->videoRepairVisible() || photos_->videoCropVisible() || flow == PhotoFlow::videoAccess ||
               flow == PhotoFlow::videoEmpty) {
        photos_->backToLanding();
    }
}

void ShellStates::enterPhotos() {
    if (navigation_.nav() != NavSection::photos) leaveFinishedPhotoScreens();
    navigation_.selectNav(NavSection::photos);
}

bool ShellStates::mediaWorkRunning() const {
    return folder_->isBusy() || photos_->scanning() || photos_->flow() == PhotoFlow::cleaning ||
           photos_->videoRepair().isBusy() || (videoCrop_ != nullptr && videoCrop_->isBusy());
}

void ShellStates::startQuickScan(const std::string& source) { scan_.startQuickScan(source); }
void ShellStates::startScan(const std::string& source) { scan_.startScan(source); }
void ShellStates::resumeSavedDeepReport() { report_.resumeSavedDeepReport(); }

void ShellStates::openFolderTool(QWidget* parent) {
    // A run finished behind the section is history: the card asks for a
    // folder again.
    if (navigation_.nav() != NavSection::photos) leaveFinishedPhotoScreens();
    if (photos_ != nullptr && folder_ != nullptr && folder_->flow() == FolderCleanFlow::idle && !mediaWorkRunning()) {
        if (!presentFolderPicker(*folder_, folderChooser_, parent)) return;
        // The folder tool, not a video tool left open, fills the section.
        photos_->setVideoRepairVisible(false);
        photos_->setVideoCropVisible(false);
    }
    navigation_.selectNav(NavSection::photos);
}

void ShellStates::openVideoTool() {
    // The Videos page of the Photos section, from which the slimming, crop
    // and repair tools open; nothing changes while other media work runs.
    if (photos_ != nullptr && folder_ != nullptr && !folder_->isBusy() && !photos_->scanning() &&
        photos_->flow() != PhotoFlow::cleaning) {
        folder_->backToLanding();
        photos_->openVideoCompression();
    }
    enterPhotos();
}

void ShellStates::clearFinderRevealError() { navigation_.clearFinderRevealError(); }
void ShellStates::syncUIContext() { navigation_.syncUIContext(); }

void ShellStates::windowAppeared() {
    if (!report_.hasSavedDeepReport()) scan_.resumeAfterFDARestart();
}

void ShellStates::loadHistory(HomeView::HistoryLoader::argument_type completion) {
    history_.load(std::move(completion));
}

}  // namespace tessary

#include "moc_ShellStates.cpp"
