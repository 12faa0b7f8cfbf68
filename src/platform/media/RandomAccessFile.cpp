/*
 * Reads bytes at given offsets from a regular file through one owned descriptor. open() checks the
 * kind of file before an object exists, moves hand the descriptor on and leave -1 behind, and the
 * destructor closes it. readAt() does the reading, and readBigEndian() builds on it by turning a
 * short read into no value.
 */
#include "platform/media/RandomAccessFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>
#include <utility>

namespace tessary {

std::expected<RandomAccessFile, Error> RandomAccessFile::open(const std::filesystem::path& path) {
    // O_NONBLOCK so that opening a FIFO returns at once instead of waiting for
    // a writer; it has no effect on reads of a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::unexpected(Error::fromErrno(errno, "cannot open file", path.string()));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first because close() may overwrite errno.
        const int err = errno;
        ::close(fd);
        return std::unexpected(Error::fromErrno(err, "cannot read file attributes", path.string()));
    }
    // The test uses the open descriptor and not the path, so it describes the very file that will
    // be read.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(
            Error::fromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "not a regular file", path.string()));
    }
    return RandomAccessFile(fd);
}

RandomAccessFile::RandomAccessFile(RandomAccessFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RandomAccessFile& RandomAccessFile::operator=(RandomAccessFile&& other) noexcept {
    // Without this test, a move onto itself would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

RandomAccessFile::~RandomAccessFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::uint64_t> RandomAccessFile::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::expected<std::size_t, Error> RandomAccessFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
    constexpr auto maxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    std::size_t done = 0;
    while (done < out.size()) {
        // Compares by subtraction because offset + done could wrap around. The first test ensures
        // that maxOffset - offset cannot go below zero. Stopping here gives a short count, like
        // the end of the file.
        if (offset > maxOffset || done > maxOffset - offset) break;  // past any possible end
        const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // An error after some bytes were read still fails the whole call, and the partial
            // count is not reported.
            return std::unexpected(Error::fromErrno(errno, "cannot read file"));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::optional<std::uint64_t> RandomAccessFile::readBigEndian(std::uint64_t offset, std::size_t n) const {
    if (n == 0 || n > 8) return std::nullopt;
    std::array<std::uint8_t, 8> bytes{};
    auto got = readAt(offset, std::span(bytes.data(), n));
    if (!got || *got != n) return std::nullopt;
    std::uint64_t value = 0;
    // The first byte ends up highest: bytes 1 and 2 give 1, then 1 * 256 + 2 = 258.
    for (std::size_t i = 0; i < n; ++i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace tessary
