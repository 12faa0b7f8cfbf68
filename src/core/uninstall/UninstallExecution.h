#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/apps/DesktopAppRemoval.h"
#include "core/apps/UninstallModels.h"
#include "core/clean/AdminScriptRunner.h"
#include "core/clean/FileCleaner.h"
#include "core/model/CleanRecordItem.h"
#include "core/uninstall/AdminUninstaller.h"

namespace tessary {

// One uninstall: removes the picked leftovers of an app in a fixed order (the
// app bundle, then the system launch items through one privileged script,
// then the rest with the user's rights) and reports what went and what
// stayed. Every removal of a bundle's leftovers is permanent. An app of the
// desktop's package formats goes through its format's own tool instead (an
// AppImage to the Trash), never as a bundle, and its leftovers go to the
// Trash. When the app cannot be removed, nothing else is touched.
//
// Stateless. run() blocks for the whole uninstall, the authorization prompt
// included; the uninstaller state calls it on a background thread with its
// injected actions. Not cancellable: an uninstall runs to its end.
namespace UninstallExecution {

// How removing a bundle with the user's rights went.
struct BundleRemoval {
    enum class Kind {
        removed,
        missing,     // nothing was at the path
        blocked,     // EPERM: the system refused; the bundle is still there
        needsAdmin,  // EACCES: administrator rights would be needed
        failed,
    };
    Kind kind = Kind::failed;
    // Set when the bundle was moved aside and could not be put back: where
    // it lies now.
    std::optional<std::filesystem::path> strandedAt;

    bool operator==(const BundleRemoval&) const = default;
};

using AdminRun = std::function<std::vector<AdminUninstaller::Status>(const std::vector<AdminUninstaller::Step>&,
                                                                     const std::string& appName)>;

// Every action may be called from any thread.
struct Dependencies {
    std::function<BundleRemoval(const std::filesystem::path&)> bundleRemover;
    // Removes one item permanently; true on success.
    std::function<bool(const std::filesystem::path&)> itemDeleter;
    // All privileged steps at once; one status per step, in step order.
    AdminRun admin;
    // Unloads the user launch agent whose property list is at the path;
    // false when there is no tool to do it with.
    std::function<bool(const std::filesystem::path&)> userAgentBootout;
    std::function<bool()> fullDiskAccess;
    // Removes a desktop app the way its format does; called once, when its
    // own item is picked.
    std::function<DesktopAppRemoval::Outcome(const DesktopApp&)> desktopRemover;
    // Moves one leftover of a desktop app to the Trash; true when it went.
    std::function<bool(const ResidueItem&)> itemTrasher;
    // Whether the privileged script can unload system launch jobs.
    bool launchctlAvailable = true;
    // The home folder of the privacy-protected containers.
    std::filesystem::path home;
};

struct Report {
    std::int64_t freed = 0;
    std::int64_t fileCount = 0;
    std::vector<CleanRecordItem> items;  // removal order
    std::vector<std::string> failed;     // paths left in place
    std::vector<UninstallNotice> notices;
    // "none", "refused", "failed" or "granted".
    std::string adminResult = "none";
    // Where the app bundle lies when it could be neither removed nor put back.
    std::optional<std::string> strandedAt;

    bool operator==(const Report&) const = default;
};

[[nodiscard]] Report run(const std::vector<ResidueItem>& picked, const std::optional<LocalApp>& target,
                         const Dependencies& deps);

// Moves the bundle into a new private folder beside it (same file system),
// then deletes that folder without following links or leaving the file
// system. Every step works on the folder that holds the bundle, reached from
// its root (the home folder or the system root) without following a link or
// entering another mount, and opened once: a folder on the way swapped for a
// link fails the removal, and one swapped later changes nothing. When the
// deletion fails and the former place is still free, the bundle is moved
// back; when it cannot be, the result says where it is. `afterStaging`
// (tests) runs once the bundle lies in the private folder.
[[nodiscard]] BundleRemoval removeBundleAsUser(const std::filesystem::path& bundle, const FileCleaner::Roots& roots,
                                               const std::function<void()>& afterStaging = {});

// EPERM: blocked; EACCES: needsAdmin; anything else: failed.
[[nodiscard]] BundleRemoval::Kind classify(int error);

// The last guard before an item is removed: an absolute, sane path that is
// neither "/" nor the home folder nor a folder above it.
[[nodiscard]] bool isDeletablePath(const std::filesystem::path& path, const std::filesystem::path& home);

// The default item deleter: isDeletablePath, then the disk cleaner's
// removal beneath the roots (FileCleaner::removeBeneath): nothing is reached
// through a link or another mount on the way, and the removal never follows
// a link nor leaves the item's file system.
[[nodiscard]] bool deleteItem(const std::filesystem::path& path, const FileCleaner::Roots& roots);

// The default leftover trasher: isDeletablePath, then the item is reached
// again from the home folder (or the XDG folder it lies in) without a link
// on the way, must be the file the scan pinned (device and inode) and goes
// to the Trash from its folder held open (DesktopAppTrash). An item the scan
// did not pin stays. A failed move never becomes a deletion. `atHandOver`
// (tests) runs right before the hand-over.
[[nodiscard]] bool trashItem(const ResidueItem& item, const std::filesystem::path& home,
                             const std::function<void()>& atHandOver = {});

// Runs a desktop app's privileged command line through the runner as one
// script: nothing when the authorization was refused, else whether the
// command exited with status 0.
[[nodiscard]] std::optional<bool> runPrivileged(const std::vector<std::string>& command,
                                                const AdminScriptRunner& runner);

// The default desktop-app remover: the removal planned afresh (a Debian
// package is simulated again), blocked while a process of the app runs,
// files to the Trash as trashItem moves leftovers (the image and entry
// pinned as the inventory listed them), privileged commands through
// `admin`. `atHandOver` (tests) runs right before each file's hand-over.
[[nodiscard]] DesktopAppRemoval::Outcome removeDesktopApp(
    const DesktopApp& app, const Environment& env,
    const std::function<std::optional<bool>(const std::vector<std::string>&)>& admin,
    const std::function<void(const std::filesystem::path&)>& atHandOver = {});

// Runs "<launchctl> bootout gui/<uid> <path>"; its outcome is not used (an
// agent that was not loaded is no failure). Both output streams are drained
// and the run has a deadline, so a tool that talks a lot or hangs cannot
// hold the uninstall. False when there is no launchctl.
bool bootoutUserAgent(const std::filesystem::path& plist, const std::filesystem::path& launchctl, uid_t uid);

}  // namespace UninstallExecution
}  // namespace tessary
