#pragma once

#include <expected>
#include <filesystem>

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

}  // namespace Trash
}  // namespace tessary
