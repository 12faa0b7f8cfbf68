#include "platform/MountKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

namespace tessary {
namespace {

std::expected<MountKey, int> keyOf(int dirFd, const char* name, int flags) {
    struct statx sx {};
    if (::statx(dirFd, name, flags, STATX_TYPE | STATX_MNT_ID, &sx) != 0) return std::unexpected(errno);
    return MountKey::of(sx);
}

}  // namespace

MountKey MountKey::of(const struct statx& values) {
    MountKey key{static_cast<dev_t>(makedev(values.stx_dev_major, values.stx_dev_minor)), std::nullopt};
    if (values.stx_mask & STATX_MNT_ID) key.mount = values.stx_mnt_id;
    return key;
}

std::expected<MountKey, int> MountKey::ofOpen(int fd) { return keyOf(fd, "", AT_EMPTY_PATH); }

std::expected<MountKey, int> MountKey::ofEntry(int dirFd, const char* name) {
    return keyOf(dirFd, name, AT_SYMLINK_NOFOLLOW);
}

}  // namespace tessary
