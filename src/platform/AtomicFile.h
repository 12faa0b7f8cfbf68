#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "platform/Error.h"

namespace tessary {

// Whole-file writes that never leave a half-written file behind, and the
// matching whole-file read. Callable from any thread; no shared state.
namespace AtomicFile {

struct WriteOptions {
    // Create the file with mode 0600 (for anything private). Otherwise a file
    // that exists keeps its mode and a new one gets 0666 minus the umask.
    bool privateMode = false;
    // Create missing parent folders (mode 0700 when privateMode, else 0755).
    bool createParents = false;
};

// Writes data to a temporary file in the same folder, syncs it, renames it
// over `path` and syncs the folder. On any failure the temporary file is
// removed and the old content of `path` is untouched. A symbolic link at
// `path` is replaced by the file, never written through.
[[nodiscard]] std::expected<void, Error> write(const std::filesystem::path& path, std::string_view data,
                                               const WriteOptions& options = {});

// Reads a whole regular file, through a link. Fails (EFBIG) when it is
// larger than maxBytes, (EISDIR) on a folder and (EINVAL) at once on a FIFO,
// a device or a socket, which are never opened to wait on. Every caller
// names the largest file of its kind: a file read back may have been made
// huge (or sparse) by anyone who can write to its folder.
[[nodiscard]] std::expected<std::string, Error> read(const std::filesystem::path& path, std::size_t maxBytes);

// Keeps a damaged file for diagnosis before a fresh one takes its place:
// renames it to a free name beside it, "<stem>-damaged-<UTC time><extension>"
// (a number added when that name is taken), and returns the new name.
[[nodiscard]] std::expected<std::filesystem::path, Error> setAside(const std::filesystem::path& path);

}  // namespace AtomicFile
}  // namespace tessary
