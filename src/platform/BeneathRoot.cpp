#include "platform/BeneathRoot.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/MountKey.h"

namespace tessary::BeneathRoot {
namespace fs = std::filesystem;
namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool isPlainRelative(const fs::path& relative) {
    if (relative.is_absolute()) return false;
    for (const fs::path& part : relative) {
        if (part.empty() || part == "." || part == "..") return false;
    }
    return relative.native().find('\0') == std::string::npos;
}

// Set once the kernel has said it has no openat2 (before 5.6), so that the
// fallback is taken straight away afterwards.
std::atomic<bool> noOpenat2{false};

std::expected<UniqueFd, int> viaKernel(int rootFd, const fs::path& relative) {
    open_how how{};
    // Without O_NOFOLLOW: with it, O_PATH would open a final link itself and
    // report "not a folder"; RESOLVE_NO_SYMLINKS refuses it as ELOOP.
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
    // EAGAIN: a rename elsewhere raced the resolution; the kernel asks for
    // another try. A few are enough, then the race is reported as a change.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
        if (fd >= 0) return UniqueFd(static_cast<int>(fd));
        if (errno != EAGAIN) return std::unexpected(errno);
    }
    return std::unexpected(EXDEV);
}

std::expected<UniqueFd, int> byComponents(int rootFd, const fs::path& relative) {
    auto rootMount = MountKey::ofOpen(rootFd);
    if (!rootMount) return std::unexpected(rootMount.error());
    UniqueFd current(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    if (!current) return std::unexpected(errno);
    for (const fs::path& part : relative) {
        UniqueFd next(::openat(current.get(), part.c_str(), kFolderFlags));
        if (!next) {
            const int err = errno;
            struct stat st {};
            // O_NOFOLLOW with O_DIRECTORY may report a link as "not a folder".
            if (::fstatat(current.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                return std::unexpected(ELOOP);
            }
            return std::unexpected(err);
        }
        auto mount = MountKey::ofOpen(next.get());
        if (!mount) return std::unexpected(mount.error());
        if (!mount->sameAs(*rootMount)) return std::unexpected(EXDEV);
        current = std::move(next);
    }
    return current;
}

}  // namespace

std::expected<UniqueFd, int> openFolder(int rootFd, const fs::path& relative, Method method) {
    if (!isPlainRelative(relative)) return std::unexpected(EINVAL);
    if (method == Method::automatic && !noOpenat2.load(std::memory_order_relaxed)) {
        auto opened = viaKernel(rootFd, relative.empty() ? fs::path(".") : relative);
        if (opened || opened.error() != ENOSYS) return opened;
        noOpenat2.store(true, std::memory_order_relaxed);
    }
    return byComponents(rootFd, relative);
}

}  // namespace tessary::BeneathRoot
