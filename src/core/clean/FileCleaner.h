#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/model/CleanFailure.h"
#include "core/model/CleanRecordItem.h"
#include "core/model/ErrorCause.h"
#include "core/model/PathError.h"
#include "core/model/ScanItem.h"
#include "core/support/Environment.h"
#include "platform/Error.h"
#include "platform/MountKey.h"
#include "platform/TreeRemoval.h"
#include "platform/UniqueFd.h"

namespace tessary {

// Permanent removal of what one cleanable item covers, in the user's own
// rights. Nothing goes through the Trash. Removal never follows a symbolic
// link: a link is removed as the link itself, wherever it points.
//
// Stateless; the clean worker calls it from up to three threads at once on
// trees that never overlap. Not cancellable: one item is removed to its end.
namespace FileCleaner {

// The pause before the last attempt on a tree that is being written to.
inline constexpr std::chrono::milliseconds busyRetryDelay{300};

// The roots every path an item removes must lie below: the home folder the
// item was found in, or the system root. The roots are resolved as usual;
// what lies between a root and an item is reached without following a link
// or entering another mount.
struct Roots {
    Roots(std::filesystem::path homeFolder = {}, std::filesystem::path systemRoot = "/",
          std::optional<std::vector<std::filesystem::path>> named = std::nullopt)
        : home(std::move(homeFolder)), system(std::move(systemRoot)), userFolders(std::move(named)) {}

    std::filesystem::path home;
    std::filesystem::path system = "/";
    // The user's own folders user-dirs.dirs names, never removed whole;
    // absent means those the file in the home's ~/.config names.
    std::optional<std::vector<std::filesystem::path>> userFolders;

    // The environment's home and system root, and the user folders its
    // config folder names.
    static Roots of(const Environment& env);
};

// One entry to remove: the open folder holding it, its name there, the mount
// of its item (never left during the removal) and its path, for errors.
// `removed`, when set, is where removeAt adds the files and bytes it really
// unlinks, so that an item records what went rather than what the scan saw.
struct Entry {
    int parentFd = -1;
    std::string name;
    MountKey mount;
    std::filesystem::path path;
    TreeRemoval::Tally* removed = nullptr;
};

// Removes the entry, a whole folder tree for a folder, relative to the open
// folder that holds it: symbolic links are removed as links, never followed,
// and a folder of another mount, the entry itself included, ends the removal
// with EBUSY. Stops at the first entry that cannot be removed; the error
// carries that entry's path and errno.
[[nodiscard]] std::expected<void, Error> removeAt(const Entry& entry);

// removeAt for the entry at `path`, whose parent folders are resolved as
// usual; the item's mount is the parent folder's.
[[nodiscard]] std::expected<void, Error> removeEntry(const std::filesystem::path& path);

// What an app container holds: allocated bytes and number of its regular
// files, and whether every part of it could be read.
struct Measurement {
    std::int64_t size = 0;
    std::int64_t count = 0;
    bool complete = true;

    bool operator==(const Measurement&) const = default;
};

// Measures `root` without following links; direct children whose names are
// in `excludingRootNames` are not counted.
[[nodiscard]] Measurement measure(const std::filesystem::path& root, const std::set<std::string>& excludingRootNames);

// The file-system operations the cleaner performs, replaceable in tests to
// provoke failures that a privileged test run cannot meet for real.
struct Operations {
    std::function<std::expected<void, Error>(const Entry&)> remove = removeAt;
    // Measures an app container without the named direct children.
    std::function<Measurement(const std::filesystem::path&, const std::set<std::string>&)> measure =
        FileCleaner::measure;
};

// An item turned down before anything of it was touched, with the reason
// and the path that decided it.
struct Refusal {
    CleanFailure::Reason reason = CleanFailure::Reason::other;
    std::string path;

    bool operator==(const Refusal&) const = default;
};

// Why an item was not removed: a bare error for items this cleaner never
// touches (read-only, simulator and administrator items), a refusal, or the
// path at which the removal failed with its error.
using Failure = std::variant<ErrorCause, PathError, Refusal>;

// An absolute path resolved as clean() resolves its targets: the folder
// holding its entry reached from the deeper root that holds the path,
// without following a link or entering another mount, and the entry in it
// (its parentFd is `parent`).
struct ResolvedEntry {
    UniqueFd parent;
    Entry entry;
    bool isFolder = false;
};

// Resolves `path`. A path that is not plainly absolute fails with EINVAL,
// one floorRefusal turns down is refused as protected, a link or another
// mount on the way is "changed", and an entry that is not there fails with
// ENOENT.
[[nodiscard]] std::expected<ResolvedEntry, Failure> resolveBeneath(const std::filesystem::path& path,
                                                                   const Roots& roots);

// Removes the entry at `path`, a whole tree for a folder, reached through
// resolveBeneath, with removeMakingWritable's retries.
[[nodiscard]] std::expected<void, Failure> removeBeneath(const std::filesystem::path& path, const Roots& roots);

// The refusal an item meets whatever its flags, before any of its paths is
// resolved: a path (url or extra URL) holding a NUL byte, naming "/", the
// system root, the home folder or a folder above it, a folder directly below
// "/" or the system root, a user folder or a folder holding one (see
// ProtectedFolders), or lying below neither root is protected. Nothing when every path may be worked on.
[[nodiscard]] std::optional<Refusal> floorRefusal(const ScanItem& item, const Roots& roots);

// Removes everything the item covers: its url, then each of its extraURLs.
// An app container root is emptied but keeps its metadata file; with
// keepRoot a real folder keeps itself and its keepChildren. The first failure
// ends the item (later paths are not attempted, earlier removals stay done).
//
// Before anything is removed, every path is checked and resolved: a relative
// path or one with "." or ".." components fails with EINVAL; floorRefusal
// applies; a symbolic link or another mount between the path's root and its
// entry, or an entry no longer of the kind its URL says (a folder URL now
// naming a link or a file, a file URL now naming a folder) is "changed". A
// kept root or container root on which another file system is mounted is
// busy and not entered.
//
// The record's size and fileCount are what was really unlinked (a tree may
// have shrunk or grown since the scan), not the scan's figures.
[[nodiscard]] std::expected<CleanRecordItem, Failure> clean(const ScanItem& item, const Roots& roots,
                                                            const Operations& ops = {});

// Adds the owner-write bit to the entry and every folder below it that
// belongs to the process's real user and lacks it; gives the number of
// folders changed. Symbolic links are neither followed nor changed, folders
// of another mount than the entry's item are left alone; folders that cannot
// be read or changed are skipped.
std::size_t makeOwnDirectoriesWritable(const Entry& entry);
// The same for the entry at `path`, whose parent is resolved as usual.
std::size_t makeOwnDirectoriesWritable(const std::filesystem::path& root);

// True when a regular file at or below the entry was modified or created at
// or after `since`. Looks at no more than `limit` entries below it, then
// answers false.
[[nodiscard]] bool hasFilesWritten(std::chrono::system_clock::time_point since, const Entry& entry,
                                   std::size_t limit = 20000);
[[nodiscard]] bool hasFilesWritten(std::chrono::system_clock::time_point since, const std::filesystem::path& root,
                                   std::size_t limit = 20000);

// Removes one entry with the cleaner's retries: after a permission denial,
// once more when own read-only folders were made writable; then, when files
// in the tree were written meanwhile, a last time after busyRetryDelay,
// whose failure becomes EBUSY. Otherwise the first error is returned.
[[nodiscard]] std::expected<void, ErrorCause> removeMakingWritable(const Entry& entry, const Operations& ops = {});
// The same for the entry at `path`, whose parent is resolved as usual.
[[nodiscard]] std::expected<void, ErrorCause> removeMakingWritable(const std::filesystem::path& path,
                                                                   const Operations& ops = {});

}  // namespace FileCleaner
}  // namespace tessary
