#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/DesktopApp.h"
#include "core/apps/DesktopAppTrash.h"
#include "core/support/Environment.h"

namespace tessary {

// How a desktop app goes: the command of its format's tool (flatpak, snap,
// dpkg after an apt-get simulation), or for an AppImage its image, entry and
// icons to the Trash. Plans and carries out one removal; keeps no state; any
// thread.
namespace DesktopAppRemoval {

using Path = std::filesystem::path;

// One file that goes to the Trash with the app, as it was found: reached
// from `anchor` without a link on the way, and still `identity` when it goes.
struct TrashItem {
    Path path{};
    Path anchor{};
    FileIdentity identity{};

    bool operator==(const TrashItem&) const = default;
};

struct Plan {
    // The argument vector run as the user (Flatpak, snap) or by the privileged
    // script (Debian), argv[0] first. Empty for AppImages, which are trashed.
    std::vector<std::string> command{};
    bool needsAdmin = false;
    // AppImage: the image, then its desktop entry and its icons, those that
    // lie where such files belong (the image below ~/Applications,
    // ~/.local/bin or ~/Downloads, the entry and icons in the user's data
    // folder), none of them a link.
    std::vector<TrashItem> trash{};
    // Not offered: the system's package manager removes it (the simulated
    // removal takes other packages, or the tool is missing), or the image is
    // not where an AppImage of the user's lies.
    bool managedBySystem = false;

    bool operator==(const Plan&) const = default;
};

// The text key of the note telling how the app goes ("uninstall.removal." +
// the kind, or "uninstall.removal.managedBySystem" when it is not offered).
[[nodiscard]] std::string textKey(DesktopAppKind kind, const Plan& plan);

// The Debian packages a simulated removal of `package` would remove, from
// "apt-get -s remove" output ("Remv name [version]" lines).
[[nodiscard]] std::vector<std::string> simulatedRemovals(std::string_view aptOutput);

// How to remove the app. Debian packages are simulated first with the
// Environment's "apt-get"; only a simulation that removes that package alone
// gives a command, "dpkg --remove PACKAGE", which removes that one package or
// nothing.
[[nodiscard]] Plan plan(const DesktopApp& app, const Environment& env, std::stop_token stop = {});

// The privileged script that runs the command: each word quoted, standard
// input closed, and one last line telling the command's exit status, read
// back by adminScriptSucceeded.
[[nodiscard]] std::string adminScript(const std::vector<std::string>& command);
// Whether the script's output says the command exited with status 0.
[[nodiscard]] bool adminScriptSucceeded(std::string_view output);

// What removing went like.
struct Outcome {
    enum class Kind {
        removed,
        running,     // the app runs: nothing was touched
        notOffered,  // left to the system's package manager
        refused,     // the administrator prompt was refused
        changed,     // the image is not the one listed, or no longer reached without a link: nothing was touched
        failed,      // the tool failed, or the app is still there after it
    };
    // A file that went, with what it took, measured as it went: a file with
    // another name frees nothing, and what a link names is never counted.
    struct Trashed {
        Path path{};
        std::int64_t freed = 0;

        bool operator==(const Trashed&) const = default;
    };
    Kind kind = Kind::failed;
    std::vector<Trashed> trashed{};
    std::vector<Path> notTrashed{};

    bool operator==(const Outcome&) const = default;
};

struct Actions {
    // Moves one item to the Trash.
    std::function<DesktopAppTrash::Outcome(const TrashItem&)> trash{};
    // Asked right before removing.
    std::function<bool()> isRunning{};
    // Runs a privileged command line; nothing when the prompt was refused,
    // else whether it exited with status 0. Empty: privileged removal refused.
    std::function<std::optional<bool>(const std::vector<std::string>&)> admin{};
    std::chrono::milliseconds toolTimeout{std::chrono::minutes(10)};
};

// Removes the app the way the plan says, unless it runs. A Flatpak or snap
// command that exits with 0 while the app's deployment is still there is a
// failure. The image of an AppImage goes to the Trash first; when it does
// not (changed when it is not the image listed), its entry and icons stay.
[[nodiscard]] Outcome remove(const DesktopApp& app, const Plan& plan, const Actions& actions,
                             std::stop_token stop = {});

}  // namespace DesktopAppRemoval
}  // namespace tessary
