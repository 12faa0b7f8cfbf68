#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QFileDialog;
class QWidget;

namespace tessary {

class FolderCleanState;

// Asks the user for one folder; none when the question was cancelled.
using FolderChooser = std::function<std::optional<std::string>(QWidget* parent)>;

// The dialog that asks for the folder to clean up: folders only, starting
// at home, with the folder tool's title and button and label texts.
std::unique_ptr<QFileDialog> folderDialog(QWidget* parent);

// Asks with `folderDialog`, modally.
FolderChooser standardFolderChooser();

// Asks through `choose` and hands a chosen folder to the state, which starts
// its scan (or explains a refusal). True when a folder was chosen, also when
// the state then refused it.
bool presentFolderPicker(FolderCleanState& state, const FolderChooser& choose, QWidget* parent);

}  // namespace tessary
