#include "platform/SafeMove.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/UniqueFd.h"

namespace tessary::SafeMove {
namespace {

// The folder holding a moved entry is synced so that the new name survives a
// crash as well as the data; a failure here loses nothing already moved.
void syncFolderOf(const std::filesystem::path& path) {
    const auto parent = path.parent_path();
    UniqueFd dir(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) (void)::fsync(dir.get());
}

}  // namespace

std::expected<void, Error> moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        syncFolderOf(to);
        return {};
    }
    const int err = errno;
    // File systems without the flag say EINVAL (or ENOSYS on old kernels);
    // every other failure is the answer.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) {
        return std::unexpected(Error::fromErrno(err, "cannot move", to.string()));
    }
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return std::unexpected(Error::fromErrno(errno, "cannot move", from.string()));
    if (S_ISDIR(st.st_mode)) return std::unexpected(Error::fromErrno(err, "cannot move a folder", from.string()));
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) {
        return std::unexpected(Error::fromErrno(errno, "cannot move", to.string()));
    }
    if (::unlink(from.c_str()) != 0) {
        const int unlinkErr = errno;
        // Both names now show the file; take back the new one so that the
        // failure leaves things as they were.
        (void)::unlink(to.c_str());
        return std::unexpected(Error::fromErrno(unlinkErr, "cannot move", from.string()));
    }
    syncFolderOf(to);
    return {};
}

std::expected<void, Error> exchange(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
        return std::unexpected(Error::fromErrno(errno, "cannot exchange", a.string()));
    }
    syncFolderOf(a);
    if (a.parent_path() != b.parent_path()) syncFolderOf(b);
    return {};
}

std::expected<void, Error> flushFolder(const std::filesystem::path& folder) {
    UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return std::unexpected(Error::fromErrno(errno, "cannot open", folder.string()));
    if (::fsync(dir.get()) != 0) return std::unexpected(Error::fromErrno(errno, "cannot flush", folder.string()));
    return {};
}

std::expected<void, Error> flushFile(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::unexpected(Error::fromErrno(errno, "cannot open", path.string()));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(Error::fromErrno(errno, "cannot examine", path.string()));
    if (!S_ISREG(st.st_mode)) return std::unexpected(Error::fromErrno(EINVAL, "not a regular file", path.string()));
    if (::fsync(fd.get()) != 0) return std::unexpected(Error::fromErrno(errno, "cannot flush", path.string()));
    if (fd.closeChecked() != 0) return std::unexpected(Error::fromErrno(errno, "cannot close", path.string()));
    return {};
}

}  // namespace tessary::SafeMove
