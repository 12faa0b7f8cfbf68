#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>

namespace tessary::screens {

// Saves a widget to a PNG file; false when it could not be written.
using Saver = std::function<bool(QWidget&, const std::filesystem::path&)>;

// Renders the uninstaller's screens (list, no match, scanning, detail,
// working, done, quit alert) from fake engines over `root`; the number of
// files that could not be written.
int renderUninstall(const std::filesystem::path& out, const std::filesystem::path& root, const Saver& save);

}  // namespace tessary::screens
