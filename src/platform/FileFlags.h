#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "platform/Error.h"

namespace tessary {

// The inode flags Linux keeps beside a file's mode (what chattr sets and
// lsattr shows), which lstat does not report. Stateless; any thread.
namespace FileFlags {

// FS_IMMUTABLE_FL and FS_APPEND_FL: no rename, no removal, even by root,
// until they are cleared.
inline constexpr std::uint32_t kImmutable = 0x10;
inline constexpr std::uint32_t kAppendOnly = 0x20;

// The flags word of the file or folder at `path`, itself, no link followed
// (a link fails with ELOOP), read through a descriptor opened without
// waiting on a FIFO or device. A file system that keeps no such flags gives
// 0; any other failure is an error.
[[nodiscard]] std::expected<std::uint32_t, Error> read(const std::filesystem::path& path);

// Whether the flags forbid renaming or removing the entry.
[[nodiscard]] constexpr bool blocksRemoval(std::uint32_t flags) { return (flags & (kImmutable | kAppendOnly)) != 0; }

}  // namespace FileFlags
}  // namespace tessary
