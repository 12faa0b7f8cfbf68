#pragma once

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace tessary {

class FolderCleanState;

// Asks the user for one folder; none when the question was cancelled.
using FolderChooser = std::function<std::optional<std::string>(QWidget* parent)>;

// The desktop's standard folder dialog, its confirm button titled for the
// folder tool.
FolderChooser standardFolderChooser();

// Asks through `choose` and hands a chosen folder to the state, which starts
// its scan (or explains a refusal). True when a folder was chosen, also when
// the state then refused it.
bool presentFolderPicker(FolderCleanState& state, const FolderChooser& choose, QWidget* parent);

}  // namespace tessary
