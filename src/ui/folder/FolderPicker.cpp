/*
 * Gets a folder from the user and passes it to the state. `presentFolderPicker` calls whichever
 * chooser it is given; the standard one builds `folderDialog`, runs it modally and turns its
 * outcome into an optional path. Only a path that came back reaches the state's `pick`, so a
 * cancelled question leaves the state untouched.
 */
#include "ui/folder/FolderPicker.h"

#include <QDir>
#include <QFileDialog>
#include <memory>

#include "app/folder/FolderCleanState.h"
#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"

namespace tessary {

std::unique_ptr<QFileDialog> folderDialog(QWidget* parent) {
    auto dialog = std::make_unique<QFileDialog>(parent);
    // Our own words throughout: Qt's dialog otherwise shows its English
    // "Find Directory" and labels in every language.
    dialog->setWindowTitle(Paint::qs(L("folder.picker.title")));
    dialog->setFileMode(QFileDialog::Directory);
    // Not the working directory the program happened to start in.
    dialog->setDirectory(QDir::homePath());
    // Takes effect only in the Directory mode set above.
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, Paint::qs(L("folder.entry.choose")));
    dialog->setLabelText(QFileDialog::Reject, Paint::qs(L("common.cancel")));
    dialog->setLabelText(QFileDialog::LookIn, Paint::qs(L("folder.picker.lookIn")));
    dialog->setLabelText(QFileDialog::FileName, Paint::qs(L("folder.picker.folder")));
    dialog->setLabelText(QFileDialog::FileType, Paint::qs(L("folder.picker.fileType")));
    return dialog;
}

FolderChooser standardFolderChooser() {
    return [](QWidget* parent) -> std::optional<std::string> {
        // The dialog lives for this one question: the unique_ptr deletes it on each way out, so
        // its path is copied into a string first.
        const auto dialog = folderDialog(parent);
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
        const QString path = dialog->selectedFiles().constFirst();
        if (path.isEmpty()) return std::nullopt;
        return path.toStdString();
    };
}

bool presentFolderPicker(FolderCleanState& state, const FolderChooser& choose, QWidget* parent) {
    // An empty std::function would throw when called, so a missing chooser counts as no choice.
    if (!choose) return false;
    const auto path = choose(parent);
    if (!path) return false;
    state.pick(*path);
    return true;
}

}  // namespace tessary
