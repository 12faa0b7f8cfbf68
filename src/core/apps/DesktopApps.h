#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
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
// the tool that removes it. Reads the disk and asks the formats' own tools
// (flatpak, snap, dpkg-query, apt-get) through argument vectors; a tool that is
// missing or fails gives no apps of its kind. Keeps no state; any thread.
namespace DesktopApps {

using Path = std::filesystem::path;

using Kind = DesktopAppKind;
using App = DesktopApp;

// "flatpak", "snap", "appImage", "debianPackage".
[[nodiscard]] std::string_view rawValue(Kind kind);
// "uninstall.appKind." + raw value.
[[nodiscard]] std::string titleKey(Kind kind);

// The keys of an entry's "[Desktop Entry]" group the uninstaller reads.
struct DesktopEntry {
    std::string desktopID{};  // "org.example.App.desktop", sub-folders joined by "-"
    Path file{};
    std::string type{};
    std::string name{};
    std::string exec{};
    std::string icon{};
    std::string startupWMClass{};
    std::string flatpakID{};  // X-Flatpak
    std::string snapName{};   // X-SnapInstanceName
    bool noDisplay = false;
    bool hidden = false;
    std::vector<std::string> onlyShowIn{};
    std::vector<std::string> notShowIn{};

    bool operator==(const DesktopEntry&) const = default;
};

// The entry's keys; nothing when the file cannot be read or has no
// "[Desktop Entry]" group. Localized keys ("Name[de]") are skipped.
[[nodiscard]] std::optional<DesktopEntry> parseEntry(std::string_view text);
[[nodiscard]] std::optional<DesktopEntry> readEntry(const Path& file, std::string desktopID);

// The words of an Exec line, quotes and escapes resolved, field codes ("%f",
// "%U", ...) dropped and "%%" kept as "%".
[[nodiscard]] std::vector<std::string> execArguments(std::string_view exec);

// An application entry the user sees on one of these desktops (names as in
// $XDG_CURRENT_DESKTOP): Type=Application, neither NoDisplay nor Hidden, and
// OnlyShowIn/NotShowIn allowing it.
[[nodiscard]] bool isVisible(const DesktopEntry& entry, const std::vector<std::string>& currentDesktops);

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
// Besides the entries, AppImages lying in ~/Applications, ~/.local/bin and
// ~/Downloads are listed by their file name.
[[nodiscard]] std::vector<App> installedApps(const Environment& env, const Options& options = {},
                                             std::stop_token stop = {});

// Whether the file starts like an AppImage (ELF with the type-2 mark, or a
// name ending in ".AppImage").
[[nodiscard]] bool isAppImage(const Path& file);

// The app as the uninstaller lists it: its deployment (the desktop entry for
// a Debian package) as id and url.
[[nodiscard]] LocalApp localApp(const App& app, bool running);

// ---- leftovers ---------------------------------------------------------------

// The names the app's data goes by: identity, StartupWMClass, program and icon
// names, the package. Generic program names (env, sh, python...) are left out.
[[nodiscard]] std::vector<std::string> dataNames(const App& app);

// The app's data in the home folder's XDG folders, ~/.var/app/<ID> and
// ~/snap/<name>: items whose name equals one of the app's names (case
// ignored). The desktops' shared folders and files are never offered.
[[nodiscard]] std::vector<ResidueItem> leftovers(const App& app, const Environment& env);

// A top-level name in ~/.config or ~/.local/share that belongs to the desktop
// as a whole and is never an app's leftover.
[[nodiscard]] bool isSharedDesktopName(std::string_view name);

// ---- removal -----------------------------------------------------------------

struct Removal {
    // The argument vector run as the user (Flatpak, snap) or by the privileged
    // script (Debian), argv[0] first. Empty for AppImages, which are trashed.
    std::vector<std::string> command{};
    bool needsAdmin = false;
    // AppImage: the image, its desktop entry and its icons, to the Trash.
    std::vector<Path> trash{};
    // Not offered: the system's package manager removes it (the simulated
    // removal takes other packages, or the tool is missing).
    bool managedBySystem = false;

    bool operator==(const Removal&) const = default;
};

// The text key of the note telling how the app goes ("uninstall.removal." +
// the kind, or "uninstall.removal.managedBySystem" when it is not offered).
[[nodiscard]] std::string removalTextKey(Kind kind, const Removal& removal);

// The Debian packages a simulated removal of `package` would remove, from
// "apt-get -s remove" output ("Remv name [version]" lines).
[[nodiscard]] std::vector<std::string> simulatedRemovals(std::string_view aptOutput);

// How to remove the app. Debian packages are simulated first with the
// Environment's "apt-get"; only a simulation that removes that package alone
// gives a command, "dpkg --remove PACKAGE", which removes that one package or
// nothing.
[[nodiscard]] Removal removal(const App& app, const Environment& env, std::stop_token stop = {});

// The privileged script that runs the command: each word quoted, standard
// input closed, and one last line telling the command's exit status, read
// back by adminScriptSucceeded.
[[nodiscard]] std::string adminScript(const std::vector<std::string>& command);
// Whether the script's output says the command exited with status 0.
[[nodiscard]] bool adminScriptSucceeded(std::string_view output);

// What removing went like.
struct RemovalOutcome {
    enum class Kind {
        removed,
        running,     // the app runs: nothing was touched
        notOffered,  // left to the system's package manager
        refused,     // the administrator prompt was refused
        failed,      // the tool failed, or the app is still there after it
    };
    Kind kind = Kind::failed;
    std::vector<Path> trashed{};
    std::vector<Path> notTrashed{};

    bool operator==(const RemovalOutcome&) const = default;
};

struct RemovalActions {
    // Moves one item to the Trash; true when it went.
    std::function<bool(const Path&)> trash{};
    // Asked right before removing.
    std::function<bool()> isRunning{};
    // Runs a privileged command line; nothing when the prompt was refused,
    // else whether it exited with status 0. Empty: privileged removal refused.
    std::function<std::optional<bool>(const std::vector<std::string>&)> admin{};
    std::chrono::milliseconds toolTimeout{std::chrono::minutes(10)};
};

// Removes the app the way `removal` says, unless it runs. A Flatpak or snap
// command that exits with 0 while the app's deployment is still there is a
// failure. The
// image of an AppImage goes to the Trash first; when it does not, its entry
// and icons stay.
[[nodiscard]] RemovalOutcome remove(const App& app, const Removal& removal, const RemovalActions& actions,
                                    std::stop_token stop = {});

// The icon files of the hicolor theme named by the app's icon, in the data
// folders, largest size first (64 to 256 pixels, then scalable).
[[nodiscard]] std::vector<Path> iconFiles(const App& app, const std::vector<Path>& dataDirs);

// ---- running -----------------------------------------------------------------

// Whether a process belongs to the app: its executable lies in the app's
// deployment, or (AppImage) its APPIMAGE variable names the image. The
// Flatpak IDs running, from "flatpak ps", are given by the caller.
[[nodiscard]] bool isRunning(const App& app, const std::set<std::string>& runningFlatpaks,
                             const Path& procRoot = "/proc");
// The processes of the app that run now: for a Flatpak those "flatpak ps"
// names (the sandbox and the app inside it), for the other kinds those
// isRunning finds in `procRoot`.
[[nodiscard]] std::vector<int> processIDs(const App& app, const Environment& env, const Path& procRoot = "/proc",
                                          std::stop_token stop = {});
// The Flatpak app IDs that run now ("flatpak ps --columns=application").
[[nodiscard]] std::set<std::string> runningFlatpaks(const Environment& env, std::stop_token stop = {});

}  // namespace DesktopApps
}  // namespace tessary
