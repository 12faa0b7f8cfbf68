/*
 * Builds mount keys from statx answers and detects a mount point by comparing an entry's key with
 * that of its parent folder.
 */
#include "platform/MountKey.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "platform/Paths.h"

namespace tessary {

MountKey MountKey::of(const struct statx& sx) {
    MountKey key{static_cast<dev_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)), std::nullopt};
    // The kernel sets this bit only when it filled in the mount id; without it sameAs() compares
    // devices.
    if (sx.stx_mask & STATX_MNT_ID) key.mount = sx.stx_mnt_id;
    return key;
}

std::expected<MountKey, int> MountKey::ofOpen(int fd) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MNT_ID, &sx) != 0) return std::unexpected(errno);
    return of(sx);
}

std::optional<MountKey> MountKey::at(int dirFd, const char* name) {
    struct statx sx {};
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MNT_ID, &sx) != 0) return std::nullopt;
    return of(sx);
}

bool isMountPoint(const std::string& path) {
    const auto entry = MountKey::at(AT_FDCWD, path.c_str());
    const std::string parent = Paths::parent(path);
    // A bare name such as "data" has an empty parent, which stands for the current folder.
    const auto holder = MountKey::at(AT_FDCWD, parent.empty() ? "." : parent.c_str());
    return entry && holder && !entry->sameAs(*holder);
}

}  // namespace tessary
