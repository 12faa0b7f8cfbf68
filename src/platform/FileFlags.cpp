/*
 * Reads a file's inode flags with an ioctl on a short-lived descriptor, which UniqueFd closes on
 * every return.
 */
#include "platform/FileFlags.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "platform/UniqueFd.h"

namespace tessary::FileFlags {

// The header spells these values out itself; the build stops here should they differ from the
// kernel's.
static_assert(kImmutable == FS_IMMUTABLE_FL && kAppendOnly == FS_APPEND_FL);

std::expected<std::uint32_t, Error> read(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd) return std::unexpected(Error::fromErrno(errno, "open", path.string()));
    // The kernel reads and writes an int here, whatever the request's
    // declared type says.
    int flags = 0;
    if (::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) {
        const int err = errno;
        // These codes mean the request is not supported here, which is reported as no flags set.
        if (err == ENOTTY || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL) return 0u;
        return std::unexpected(Error::fromErrno(err, "FS_IOC_GETFLAGS", path.string()));
    }
    return static_cast<std::uint32_t>(flags);
}

}  // namespace tessary::FileFlags
