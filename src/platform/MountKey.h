#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace tessary {

// Which mounted file system an entry lies on: the mount itself where the
// kernel tells it (a bind mount of the same device counts as another), else
// the device. Walks that must stay on one file system compare these.
struct MountKey {
    dev_t device = 0;
    std::optional<std::uint64_t> mount;

    bool sameAs(const MountKey& other) const {
        if (mount && other.mount) return *mount == *other.mount;
        return device == other.device;
    }

    // The key of an entry from its statx answer (asked with STATX_MNT_ID).
    static MountKey of(const struct statx& sx);
    // The key of the folder open at fd; the errno when it cannot be read.
    static std::expected<MountKey, int> ofOpen(int fd);
    // The key of `name` inside the folder open at dirFd, links not followed.
    static std::optional<MountKey> at(int dirFd, const char* name);
};

// True when the entry at `path` (a link is not followed) lies on another
// mounted file system than the folder holding it: a mount point. False when
// either cannot be examined.
[[nodiscard]] bool isMountPoint(const std::string& path);

}  // namespace tessary
