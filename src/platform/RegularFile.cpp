#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

namespace tessary::RegularFile {
namespace {

enum class Oversize { fail, cut };

// Neither a folder nor a device, a FIFO or a socket.
int refusal(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }

std::expected<UniqueFd, int> openChecked(int dirFd, const char* name, Links links) {
    const bool follow = links == Links::follow;
    // Judged before opening too: opening a device can act on it (a tape
    // rewinds, a terminal becomes the controlling one).
    struct stat st {};
    if (::fstatat(dirFd, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
    if (S_ISLNK(st.st_mode)) return std::unexpected(ELOOP);
    if (!S_ISREG(st.st_mode)) return std::unexpected(refusal(st.st_mode));
    // O_NONBLOCK: should a FIFO take the file's place after the check, the
    // open returns at once rather than waiting for a writer.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    UniqueFd fd(::openat(dirFd, name, flags));
    if (!fd) return std::unexpected(errno);
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
    if (!S_ISREG(st.st_mode)) return std::unexpected(refusal(st.st_mode));
    return fd;
}

std::expected<std::string, int> readOpened(int dirFd, const char* name, std::size_t limit, Links links,
                                           Oversize oversize) {
    auto fd = openChecked(dirFd, name, links);
    if (!fd) return std::unexpected(fd.error());
    std::string out;
    // One byte past the limit tells a file that is too long from one that
    // just fits; the size fstat gives is not trusted (files of /proc say 0),
    // only taken as a hint of the room to make first.
    const std::size_t want =
        oversize == Oversize::fail && limit < std::numeric_limits<std::size_t>::max() ? limit + 1 : limit;
    struct stat st {};
    std::size_t room = 65536;
    const bool sized = ::fstat(fd->get(), &st) == 0;
    // A regular file that says it holds more is refused before a byte is
    // read: a sparse file of gigabytes would otherwise be read up to the
    // limit first.
    if (sized && oversize == Oversize::fail && st.st_size > 0 &&
        static_cast<std::uintmax_t>(st.st_size) > static_cast<std::uintmax_t>(limit))
        return std::unexpected(EFBIG);
    if (sized && st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) < std::numeric_limits<std::size_t>::max())
        room = std::max(room, static_cast<std::size_t>(st.st_size) + 1);
    out.resize(std::min(want, room));
    std::size_t have = 0;
    while (have < want) {
        if (have == out.size()) out.resize(std::min(want, out.size() * 2));
        const ssize_t n = ::read(fd->get(), out.data() + have, out.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(errno);
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    if (oversize == Oversize::fail && have > limit) return std::unexpected(EFBIG);
    out.resize(have);
    return out;
}

}  // namespace

std::expected<std::string, int> read(const std::filesystem::path& path, std::size_t maxBytes, Links links) {
    return readOpened(AT_FDCWD, path.c_str(), maxBytes, links, Oversize::fail);
}

std::expected<std::string, int> head(const std::filesystem::path& path, std::size_t count, Links links) {
    return readOpened(AT_FDCWD, path.c_str(), count, links, Oversize::cut);
}

std::expected<std::string, int> readAt(int dirFd, const std::string& name, std::size_t maxBytes, Links links) {
    return readOpened(dirFd, name.c_str(), maxBytes, links, Oversize::fail);
}

std::expected<std::string, int> headAt(int dirFd, const std::string& name, std::size_t count, Links links) {
    return readOpened(dirFd, name.c_str(), count, links, Oversize::cut);
}

std::expected<UniqueFd, int> open(const std::filesystem::path& path, Links links) {
    return openChecked(AT_FDCWD, path.c_str(), links);
}

std::expected<UniqueFd, int> openAt(int dirFd, const std::string& name, Links links) {
    return openChecked(dirFd, name.c_str(), links);
}

}  // namespace tessary::RegularFile
