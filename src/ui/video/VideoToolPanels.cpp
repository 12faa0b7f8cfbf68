/*
 * Connects the sessions' folder pickers to a dialog. install stores closures that build a request
 * and pass it to the chooser, so nothing opens until a session calls its picker. The path, or
 * none, goes back to the session as the return value.
 */
#include "ui/video/VideoToolPanels.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

#include "app/crop/VideoCropBatchSession.h"
#include "app/repair/VideoRepairSession.h"
#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"

namespace tessary::VideoToolPanels {

Chooser standardChooser() {
    return [](const Request& request) -> std::optional<std::filesystem::path> {
        // The dialog has no place for a message: it becomes the window's
        // title, and the title the accept button's.
        QFileDialog dialog(QApplication::activeWindow(), request.message.isEmpty() ? request.title : request.message);
        dialog.setFileMode(QFileDialog::Directory);
        // Not the working directory the program happened to start in.
        dialog.setDirectory(QDir::homePath());
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        // Read-only mode is what takes away the means to create folders; of the requests below
        // only the repair's destination allows it.
        dialog.setOption(QFileDialog::ReadOnly, !request.canCreateFolders);
        dialog.setLabelText(QFileDialog::Accept, request.title);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return std::filesystem::path(dialog.selectedFiles().front().toStdString());
    };
}

void install(VideoRepairSession& repair, VideoCropBatchSession* crop, Chooser chooser) {
    // Each closure keeps its own copy of the chooser, so it stays valid after install returns. The
    // texts are looked up when the panel is asked for, not here.
    repair.engines.folderPicker = [chooser] { return chooser({Paint::qs(L("video.repair.choose")), {}, false}); };
    repair.engines.destinationPicker = [chooser] {
        return chooser(
            {Paint::qs(L("video.repair.destination")), Paint::qs(L("video.repair.destinationMessage")), true});
    };
    // Without a crop session only the repair gets its panels.
    if (crop != nullptr)
        crop->engines.folderPicker = [chooser] {
            return chooser({Paint::qs(L("video.crop.chooseFolder")), {}, false});
        };
}

}  // namespace tessary::VideoToolPanels
