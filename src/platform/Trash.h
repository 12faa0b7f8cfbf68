#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"

namespace tessary {

// The user's Trash (the freedesktop.org trash that file managers share),
// implemented here on descriptors rather than handed to GIO by path: the
// entry leaves a folder held open, so that a folder on its way swapped for a
// link cannot send another file to the Trash. The entry itself is moved: a
// symbolic link goes to the Trash as a link, its target stays. There is no
// fallback: when the Trash cannot take an entry (another file system without
// a usable trash folder, no permission) the move fails and nothing is
// deleted. Safe from any thread.
//
// Where an entry goes: the home trash ("$XDG_DATA_HOME/Trash") when the
// entry's folder is on the same device; else, at the top of the entry's file
// system, "$top/.Trash/$uid" when "$top/.Trash" is a real folder with the
// sticky bit (not a link), else "$top/.Trash-$uid". Trash folders and their
// "files" and "info" folders are opened without following a link, made 0700
// when missing, and used only when they belong to the user and lie on the
// entry's device.
namespace Trash {

// Moves the entry `name` of the folder held open at `heldDirFd` into the
// Trash when it is still the entry with that device and inode (checked
// without following a link, before and after the move), recorded as coming
// from `restoresTo` (an absolute path), so that a file manager's "put back"
// returns it there. The record ("<name>.trashinfo", a number added to both
// names when one is taken) is reserved first and removed on every failure.
// An entry found not to be the expected one fails with ESTALE ("changed"),
// and one moved already is put back under its name without replacing
// anything. Other errors carry the nearest errno (ENOENT, EACCES, EXDEV,
// ENOSPC, ...).
[[nodiscard]] std::expected<void, Error> moveToTrashAt(int heldDirFd, const std::string& name, dev_t expectedDevice,
                                                       ino_t expectedInode, const std::filesystem::path& restoresTo);

// Moves the entry at `path` into the Trash: its folder is opened and the
// entry found there is moved as moveToTrashAt does, recorded as coming from
// `path`. The error's code is the nearest errno.
[[nodiscard]] std::expected<void, Error> moveToTrash(const std::filesystem::path& path);

// The same for an entry that waits in a scratch folder of ours, recorded as
// coming from `restoresTo`, so that a file manager's "put back" returns it
// there and not into the scratch folder.
[[nodiscard]] std::expected<void, Error> moveToTrashRestoringTo(const std::filesystem::path& path,
                                                                const std::filesystem::path& restoresTo);

// The trash folders an entry at `path` may be moved into, whether they
// exist or not: the home trash, then those at the top of the file system
// that holds the entry ("$top/.Trash/$uid", "$top/.Trash-$uid"). Each holds
// "files" and "info".
[[nodiscard]] std::vector<std::filesystem::path> trashFolders(const std::filesystem::path& path);

// The same for an entry of the folder held open at `dirFd`, its file
// system's top found from the descriptor, whatever its path shows now.
[[nodiscard]] std::vector<std::filesystem::path> trashFoldersAt(int dirFd);

// Whether `trashName` is a name the Trash gives an entry called `name`: its
// own, or one of its numbered forms ("a.2.jpg").
[[nodiscard]] bool isNameFor(std::string_view trashName, const std::string& name);

// Where the record of the entry `trashName` of the trash folder
// `trashFolder` says the entry came from: its Path, decoded, made absolute
// against the top of the file system for a volume's trash. None when the
// record is missing, no regular file, larger than a record can be, or names
// no place. The record is read without following a link.
[[nodiscard]] std::optional<std::filesystem::path> recordedOrigin(const std::filesystem::path& trashFolder,
                                                                  const std::string& trashName);

// Test hook: called by moveToTrashAt at the moment of the hand-over (the
// record written, the entry checked, just before it is renamed into the
// Trash), so that tests can swap folders there. Empty to remove it.
void setHandOverHookForTests(std::function<void(int heldDirFd, const std::string& name)> hook);

}  // namespace Trash
}  // namespace tessary
