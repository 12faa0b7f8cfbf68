#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/DesktopApp.h"
#include "core/apps/UninstallModels.h"
#include "core/support/Environment.h"

namespace tessary {

// The applications of a Linux desktop: the desktop entries a user sees in the
// XDG data folders, each tied to the package format that brought it and so to
// the tool that removes it (DesktopAppRemoval). Reads the disk and asks the
// formats' own tools (flatpak, snap, dpkg-query) through argument vectors; a
// tool that is missing or fails gives no apps of its kind. Keeps no state;
// any thread.
namespace DesktopApps {

using Path = std::filesystem::path;

using Kind = DesktopAppKind;
using App = DesktopApp;

// "flatpak", "snap", "appImage", "debianPackage".
[[nodiscard]] std::string_view rawValue(Kind kind);
// "uninstall.appKind." + raw value.
[[nodiscard]] std::string titleKey(Kind kind);

struct Options {
    // The data folders searched, most important first. Empty: $XDG_DATA_HOME,
    // the Flatpak export folders, each of $XDG_DATA_DIRS (default
    // /usr/local/share:/usr/share) and snap's desktop folder, all below the
    // Environment's roots.
    std::vector<Path> dataDirs{};
    // Empty: $XDG_CURRENT_DESKTOP.
    std::optional<std::vector<std::string>> currentDesktops{};
    std::chrono::milliseconds toolTimeout{std::chrono::seconds(20)};
};

// The data folders the inventory searches when the options give none.
[[nodiscard]] std::vector<Path> defaultDataDirs(const Environment& env);

// The visible applications, one per identity, in name order. The tools are
// the Environment's "flatpak", "snap" and "dpkg-query"; AppImages need none.
// A Debian package's size is its own (what its removal frees); the packages
// of its program that stay come from dpkg's status database, read as a file.
// An AppImage is the user's only where the user keeps them (below
// ~/Applications, ~/.local/bin or ~/Downloads), reached without a link: an
// entry naming an image elsewhere, or a link, gives no app. Besides the
// entries, the images lying directly in those folders are listed by their
// file name.
[[nodiscard]] std::vector<App> installedApps(const Environment& env, const Options& options = {},
                                             std::stop_token stop = {});

// The app as the uninstaller lists it: its deployment (the desktop entry for
// a Debian package) as id and url.
[[nodiscard]] LocalApp localApp(const App& app, bool running);

}  // namespace DesktopApps
}  // namespace tessary
