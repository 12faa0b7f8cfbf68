#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CleanRecord.h"
#include "core/model/NavSection.h"
#include "ui/disk/DiskStates.h"
#include "ui/disk/HomeView.h"
#include "ui/folder/FolderPicker.h"
#include "ui/shell/SidebarView.h"

namespace tessary {

class AppSession;
class VideoCropBatchSession;
class CleanupHistoryState;
class DeepReportState;
class DiskScanState;
class FolderCleanState;
class NavigationState;
class PhotoCleanupState;
class Settings;
class UninstallState;

// The window's binding to the feature states: the few fields and operations
// the frame, the sidebar and the home screen use, with one change signal per
// thing they show. It forwards to navigation, the disk scan, the AI report and
// the cleanup history, and reads the figures the Photos tool stores; it holds
// nothing of its own except how the home's folder card asks for a folder.
//
// Main thread; it lives as long as the window and never outlives the states.
class ShellStates final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShellStates)

public:
    ShellStates(NavigationState& navigation, DiskScanState& scan, DeepReportState& report, CleanupHistoryState& history,
                Settings& settings, QObject* parent = nullptr);
    // The same over a session's states, with the disk-cleanup section's.
    ShellStates(AppSession& session, CleanupHistoryState& history, Settings& settings, QObject* parent = nullptr);

    NavSection nav() const;
    SidebarFigures sidebarFigures() const;
    HomeFigures homeFigures() const;
    // The disk-cleanup section's states; none when built without a session.
    const std::optional<DiskStates>& diskStates() const { return disk_; }
    CleanupHistoryState& cleanupHistory() { return history_; }
    const std::optional<std::string>& finderRevealError() const;
    // The AI report could not be saved.
    bool deepStorageError() const;
    void dismissStorageError();

    void selectNav(NavSection section);
    void startQuickScan(const std::string& source);
    void startScan(const std::string& source);
    void resumeSavedDeepReport();
    // The home's folder card: while no media work runs it asks for a folder
    // (the dialog over `parent`) and, once one is chosen, shows the folder
    // tool in the Photos section; a cancelled question changes nothing but
    // that a finished run's screens are left, as entering the section does.
    // While media work runs it opens the Photos section on that work.
    void openFolderTool(QWidget* parent);
    void openVideoTool();
    void clearFinderRevealError();
    void syncUIContext();
    // The window's first appearance: resumes a scan interrupted by granting
    // disk access, unless an AI report was saved.
    void windowAppeared();

    void loadHistory(HomeView::HistoryLoader::argument_type completion);

    // The uninstaller's state, when the section has one to render.
    UninstallState* uninstall() const { return uninstall_; }
    void setUninstall(UninstallState* state) { uninstall_ = state; }
    // The Photos tool and the folder cleanup, when the section has them.
    PhotoCleanupState* photos() const { return photos_; }
    FolderCleanState* folder() const { return folder_; }
    // The folder crop tool the Photos section shows, when the section has it.
    VideoCropBatchSession* videoCrop() const { return videoCrop_; }
    void setVideoCrop(VideoCropBatchSession* crop) { videoCrop_ = crop; }
    // The home's Photos figure follows the Photos tool's.
    void setPhotos(PhotoCleanupState* photos, FolderCleanState* folder);
    // How the folder card asks for a folder; the desktop's dialog by default.
    void setFolderChooser(FolderChooser choose) { folderChooser_ = std::move(choose); }

signals:
    void navChanged();
    void sidebarChanged();
    void homeChanged();
    void finderRevealErrorChanged();
    void deepStorageErrorChanged();
    void historyChanged();

private:
    void backToPhotosLanding();
    void leaveFinishedPhotoScreens();
    // The Photos section shown from a card of another section.
    void enterPhotos();
    // A folder scan or cleanup, a Photos scan or cleanup, the repair or the
    // crop tool at work.
    bool mediaWorkRunning() const;

    NavigationState& navigation_;
    DiskScanState& scan_;
    DeepReportState& report_;
    CleanupHistoryState& history_;
    Settings& settings_;
    FolderChooser folderChooser_ = standardFolderChooser();
    std::optional<DiskStates> disk_;
    UninstallState* uninstall_ = nullptr;
    PhotoCleanupState* photos_ = nullptr;
    FolderCleanState* folder_ = nullptr;
    VideoCropBatchSession* videoCrop_ = nullptr;
};

}  // namespace tessary
