#pragma once

#include <expected>
#include <filesystem>
#include <vector>

#include "platform/Error.h"

namespace tessary {

// The user's Trash (the freedesktop.org trash that file managers share),
// reached through GIO. The entry itself is moved: a symbolic link goes to the
// Trash as a link, its target stays. There is no fallback: when the Trash
// cannot take an entry (another file system without a trash folder, no
// permission) the move fails and nothing is deleted. Safe from any thread.
namespace Trash {

// Moves the entry at `path` into the Trash. The error's code is the nearest
// errno (EACCES, ENOENT, ENOTSUP, EBUSY, ...; 0 when none fits) and its
// message GIO's text.
[[nodiscard]] std::expected<void, Error> moveToTrash(const std::filesystem::path& path);

// The same for an entry that waits in a scratch folder of ours, recorded as
// coming from `restoresTo`, so that a file manager's "put back" returns it
// there and not into the scratch folder. Recording the path is best effort:
// once the entry is in the Trash the move has succeeded, whatever the record.
[[nodiscard]] std::expected<void, Error> moveToTrashRestoringTo(const std::filesystem::path& path,
                                                                const std::filesystem::path& restoresTo);

// The trash folders an entry at `path` may be moved into, whether they
// exist or not: the home trash, then those at the top of the file system
// that holds the entry ("$top/.Trash/$uid", "$top/.Trash-$uid"). Each holds
// "files" and "info".
[[nodiscard]] std::vector<std::filesystem::path> trashFolders(const std::filesystem::path& path);

}  // namespace Trash
}  // namespace tessary
