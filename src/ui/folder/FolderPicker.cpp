#include "ui/folder/FolderPicker.h"

#include <QDir>
#include <QFileDialog>

#include "app/folder/FolderCleanState.h"
#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"

namespace tessary {

FolderChooser standardFolderChooser() {
    return [](QWidget* parent) -> std::optional<std::string> {
        QFileDialog dialog(parent);
        dialog.setFileMode(QFileDialog::Directory);
        // Not the working directory the program happened to start in.
        dialog.setDirectory(QDir::homePath());
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, Paint::qs(L("folder.entry.choose")));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        const QString path = dialog.selectedFiles().constFirst();
        if (path.isEmpty()) return std::nullopt;
        return path.toStdString();
    };
}

bool presentFolderPicker(FolderCleanState& state, const FolderChooser& choose, QWidget* parent) {
    if (!choose) return false;
    const auto path = choose(parent);
    if (!path) return false;
    state.pick(*path);
    return true;
}

}  // namespace tessary
