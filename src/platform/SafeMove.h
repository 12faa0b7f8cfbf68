#pragma once

#include <expected>
#include <filesystem>

#include "platform/Error.h"

namespace tessary {

// Moves that never take the place of an existing entry, and the flush that
// makes a finished file durable before it is published under its final name.
// Stateless; any thread.
namespace SafeMove {

// Renames `from` to `to` on the same file system. Fails with EEXIST when
// anything (a file, a folder, a dangling link) is at `to`: the kernel's
// RENAME_NOREPLACE where the file system supports it, else a hard link made
// at `to` (which refuses an existing name just as well) and the old name
// removed. A failure leaves `from` where it was.
[[nodiscard]] std::expected<void, Error> moveNoReplace(const std::filesystem::path& from,
                                                       const std::filesystem::path& to);

// Swaps the entries at `a` and `b` in one step (the kernel's
// RENAME_EXCHANGE) and flushes their folders: each name then shows what the
// other showed, and a crash leaves either the old or the new pair, never one
// name without a file. Both must exist on the same file system; EINVAL
// (or ENOSYS) where the file system cannot exchange.
[[nodiscard]] std::expected<void, Error> exchange(const std::filesystem::path& a, const std::filesystem::path& b);

// Flushes the folder `folder` itself, so that renames in it survive a crash.
[[nodiscard]] std::expected<void, Error> flushFolder(const std::filesystem::path& folder);

// Forces the contents of the regular file at `path` to stable storage; a
// link at `path` is refused, never followed.
[[nodiscard]] std::expected<void, Error> flushFile(const std::filesystem::path& path);

}  // namespace SafeMove
}  // namespace tessary
