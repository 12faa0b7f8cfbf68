#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>

namespace tessary {

// Which mounted file system an entry lies on: the mount itself where the
// kernel tells it, so that a bind mount of the same device counts as another
// one, else the device. Compared, never ordered.
struct MountKey {
    dev_t device = 0;
    std::optional<std::uint64_t> mount;

    [[nodiscard]] bool sameAs(const MountKey& other) const {
        if (mount && other.mount) return *mount == *other.mount;
        return device == other.device;
    }

    // The mount in values read with STATX_MNT_ID asked for.
    [[nodiscard]] static MountKey of(const struct statx& values);
    // The mount of the open descriptor `fd` (any kind, O_PATH included), or
    // the errno.
    [[nodiscard]] static std::expected<MountKey, int> ofOpen(int fd);
    // The mount of the entry `name` in the open folder `dirFd`, without
    // following a final link. A folder on which something is mounted gives
    // the mount on it.
    [[nodiscard]] static std::expected<MountKey, int> ofEntry(int dirFd, const char* name);
};

}  // namespace tessary
