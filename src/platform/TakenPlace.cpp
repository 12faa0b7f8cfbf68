/*
 * Carries permission bits and times from one regular file to another. The read functions examine
 * an entry without following a link and turn anything but a regular file into EINVAL; the apply
 * functions write the result through an open descriptor. keep joins the two, while keepMode passes
 * on the mode alone. Nothing is held between calls.
 */
#include "platform/TakenPlace.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/UniqueFd.h"

namespace tessary::TakenPlace {
namespace fs = std::filesystem;

// The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes
// 0644.
Attributes Attributes::of(const struct stat& attributes) {
    return Attributes{attributes.st_atim, attributes.st_mtim, static_cast<mode_t>(attributes.st_mode & 07777)};
}

namespace {

std::expected<Attributes, Error> regular(const struct stat& st, const std::string& where) {
    if (!S_ISREG(st.st_mode)) return std::unexpected(Error::fromErrno(EINVAL, "not a regular file", where));
    return Attributes::of(st);
}

}  // namespace

std::expected<Attributes, Error> read(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::unexpected(Error::fromErrno(errno, "cannot examine", path.string()));
    return regular(st, path.string());
}

std::expected<Attributes, Error> read(int folderFd, const std::string& name) {
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(Error::fromErrno(errno, "cannot examine", name));
    return regular(st, name);
}

std::expected<void, Error> apply(int fd, const Attributes& attributes) {
    // Both are tried: a volume that keeps no permission bits (FAT) still
    // keeps times. The mode goes first, since changing it moves the change
    // time only, which no one can set anyway.
    const int modeError = ::fchmod(fd, attributes.mode) == 0 ? 0 : errno;
    // futimens takes the access time first and the modification time second.
    const struct timespec times[2] = {attributes.accessed, attributes.modified};
    // A failure here hides an earlier mode failure, since only one error can be returned.
    if (::futimens(fd, times) != 0) return std::unexpected(Error::fromErrno(errno, "cannot set file times"));
    if (modeError != 0) return std::unexpected(Error::fromErrno(modeError, "cannot set mode"));
    return {};
}

std::expected<void, Error> apply(const fs::path& path, const Attributes& attributes) {
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer. Reading access is enough,
    // as changing mode and times depends on who owns the file, not on how it was opened.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return std::unexpected(Error::fromErrno(errno, "cannot open", path.string()));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(Error::fromErrno(errno, "cannot examine", path.string()));
    // The type is checked on the descriptor, so the file examined is the very one changed, even if
    // the name has since passed to another.
    if (!S_ISREG(st.st_mode)) return std::unexpected(Error::fromErrno(EINVAL, "not a regular file", path.string()));
    auto applied = apply(fd.get(), attributes);
    // The descriptor overload knows no path, so its error is made again with the same code and
    // message and the path added.
    if (!applied)
        return std::unexpected(Error::fromErrno(applied.error().code, applied.error().message, path.string()));
    return {};
}

std::expected<void, Error> keepMode(const fs::path& original, const fs::path& copy) {
    // The original is read first: if that fails, the copy has not been touched.
    auto attributes = read(original);
    if (!attributes) return std::unexpected(attributes.error());
    UniqueFd fd(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return std::unexpected(Error::fromErrno(errno, "cannot open", copy.string()));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(Error::fromErrno(errno, "cannot examine", copy.string()));
    if (!S_ISREG(st.st_mode)) return std::unexpected(Error::fromErrno(EINVAL, "not a regular file", copy.string()));
    if (::fchmod(fd.get(), attributes->mode) != 0)
        return std::unexpected(Error::fromErrno(errno, "cannot set mode", copy.string()));
    return {};
}

// Call it after the replacement's contents are written, because a later write would move the
// modification time again.
std::expected<void, Error> keep(const fs::path& original, const fs::path& replacement) {
    auto attributes = read(original);
    if (!attributes) return std::unexpected(attributes.error());
    return apply(replacement, *attributes);
}

}  // namespace tessary::TakenPlace
