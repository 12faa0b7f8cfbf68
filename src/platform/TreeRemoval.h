#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/MountKey.h"

namespace tessary {

// Removal and walks of whole folder trees relative to open folder
// descriptors: every step is an openat, fstatat or unlinkat on the folder
// that was opened one level up, never a path resolved again, so a folder
// swapped for a symbolic link while the tree is worked on leads nowhere.
// Links are never followed; folders of another mount are never entered.
//
// Iterative: the depth of a tree costs memory for its names, not stack, and
// at most `kOpenFolders` descriptors are open at once; a folder whose
// descriptor was let go is opened again through ".." of its child and must
// be the very folder (device and inode) it was. Stateless; any thread; not
// cancellable.
namespace TreeRemoval {

inline constexpr std::size_t kOpenFolders = 32;

// The names in the open folder `folderFd` ("." and ".." left out), hidden
// ones included, in listing order; the descriptor stays open.
[[nodiscard]] std::expected<std::vector<std::string>, int> listNames(int folderFd);

// What a removal really took away: the regular files it unlinked and the
// bytes they held on disk (st_blocks × 512, as scans measure), counted only
// for a file whose last name went, since a file with another name frees
// nothing. Folders and links are not counted.
struct Tally {
    std::int64_t bytes = 0;
    std::int64_t files = 0;

    bool operator==(const Tally&) const = default;
};

// Removes the entry `name` in the open folder `parentFd`, a whole tree for a
// folder, without leaving `mount` (the file system the entry's item lies
// on): a folder on another mount, the entry itself included, ends the
// removal with EBUSY and is left whole. Stops at the first entry that cannot
// be removed; the error carries its path, made from `shown` (the entry's
// path) and the names below it. What was unlinked, up to a failure too, is
// added to `tally` when given.
[[nodiscard]] std::expected<void, Error> removeAt(int parentFd, const std::string& name, const MountKey& mount,
                                                  const std::filesystem::path& shown, Tally* tally = nullptr);

// What a walk does after an entry was visited.
enum class Visit { proceed, skipDescendants, stop };

// One entry met by walk(): the open folder holding it, its name there, its
// values (read without following a link) and its depth (0: the entry the
// walk started at).
struct Visited {
    int dirFd = -1;
    const std::string& name;
    const struct statx& values;
    std::size_t depth = 0;
};

// Visits the entry `name` in `parentFd` and, for a real folder on `mount`,
// everything below it, parents before their children. Entries of another
// mount are not visited; folders that cannot be opened or listed end their
// branch quietly.
void walk(int parentFd, const std::string& name, const MountKey& mount,
          const std::function<Visit(const Visited&)>& visit);

}  // namespace TreeRemoval
}  // namespace tessary
