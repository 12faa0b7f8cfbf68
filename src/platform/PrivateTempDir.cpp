/*
 * Creates a scratch folder, writes files into it and deletes the tree when its owner goes. A
 * non-empty path_ marks ownership: a move empties the source's path and removeAll returns at once
 * on an empty one, so the moved-from object deletes nothing. writeFile hands back a path only
 * after the data is written and the descriptor closed, and unlinks the partial file when either
 * step fails.
 */
#include "platform/PrivateTempDir.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace tessary {

std::expected<PrivateTempDir, Error> PrivateTempDir::create(std::string_view prefix, std::filesystem::path parent) {
    if (parent.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        // A relative TMPDIR is ignored, so the default folder does not depend on the working
        // directory.
        parent = (tmp != nullptr && *tmp == '/') ? tmp : "/tmp";
    }
    std::string templ = (parent / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp creates the folder with mode 0700 whatever the umask.
    if (::mkdtemp(templ.data()) == nullptr) return std::unexpected(Error::fromErrno(errno, "mkdtemp", templ));
    return PrivateTempDir(std::filesystem::path(templ));
}

PrivateTempDir::PrivateTempDir(PrivateTempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

PrivateTempDir& PrivateTempDir::operator=(PrivateTempDir&& other) noexcept {
    if (this != &other) {
        // The old folder goes first, since overwriting path_ would lose the record of it.
        removeAll();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

PrivateTempDir::~PrivateTempDir() { removeAll(); }

void PrivateTempDir::removeAll() noexcept {
    if (path_.empty()) return;
    std::error_code ec;
    // The folder is ours alone (0700), so nothing in it was put there by
    // anyone else; remove_all does not follow links inside it.
    std::filesystem::remove_all(path_, ec);
    path_.clear();
}

std::expected<std::filesystem::path, Error> PrivateTempDir::writeFile(std::string_view name,
                                                                      std::string_view data) const {
    // Refusing separators and the dot names keeps the file directly inside the folder.
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
        return std::unexpected(Error::fromErrno(EINVAL, "temporary file name", std::string(name)));
    const auto file = path_ / name;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(Error::fromErrno(errno, "create", file.string()));
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved first because close and unlink may change errno.
            const int err = errno;
            ::close(fd);
            ::unlink(file.c_str());
            return std::unexpected(Error::fromErrno(err, "write", file.string()));
        }
        // write may take fewer bytes than asked; the next round continues with the rest.
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(file.c_str());
        return std::unexpected(Error::fromErrno(err, "close", file.string()));
    }
    return file;
}

void PrivateTempDir::remove(const std::filesystem::path& file) const { ::unlink(file.c_str()); }

}  // namespace tessary
