#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "platform/UniqueFd.h"

namespace tessary {

// Reads small files that come from outside (desktop entries, file headers)
// the way such a read must go: a FIFO, a device or a socket put where a file
// was expected is refused at once instead of blocking the reader or waking a
// device, and no more than a fixed number of bytes is ever read. The kind is
// judged on the opened descriptor, so a swap after a check changes nothing.
// Stateless; any thread.
namespace RegularFile {

enum class Links {
    refuse,  // a link in the last component fails with ELOOP
    follow,  // a link is followed; its target must be a regular file
};

// The whole file when it holds at most `maxBytes`; EFBIG when it holds more,
// EISDIR on a folder, EINVAL on anything else that is not a regular file,
// else the errno of the file system.
[[nodiscard]] std::expected<std::string, int> read(const std::filesystem::path& path, std::size_t maxBytes,
                                                   Links links = Links::refuse);

// Its first `count` bytes (fewer when it is shorter), with the same refusals.
[[nodiscard]] std::expected<std::string, int> head(const std::filesystem::path& path, std::size_t count,
                                                   Links links = Links::refuse);

// The same for the entry `name` of the folder open as `dirFd`.
[[nodiscard]] std::expected<std::string, int> readAt(int dirFd, const std::string& name, std::size_t maxBytes,
                                                     Links links = Links::refuse);
[[nodiscard]] std::expected<std::string, int> headAt(int dirFd, const std::string& name, std::size_t count,
                                                     Links links = Links::refuse);

// The file open for reading from its start, with the same refusals, for a
// reader that streams it or reads only parts of it.
[[nodiscard]] std::expected<UniqueFd, int> open(const std::filesystem::path& path, Links links = Links::refuse);
[[nodiscard]] std::expected<UniqueFd, int> openAt(int dirFd, const std::string& name, Links links = Links::refuse);

}  // namespace RegularFile
}  // namespace tessary
