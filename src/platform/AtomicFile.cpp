/*
 * Replaces files so that a reader finds the old content or the new, not a part of it: write()
 * fills a temporary file beside the target, syncs it and renames it over the target. read() loads
 * a file up to a size limit, and setAside() moves a file to an unused, time-stamped name. Failures
 * come back as an Error built from an errno value and the path concerned. The calls share no state
 * in memory.
 */
#include "platform/AtomicFile.h"

#include "platform/RegularFile.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

namespace tessary::AtomicFile {
namespace {

// The process umask without changing it: umask() itself would race with
// other threads creating files.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            try {
                // The value is octal: "Umask:\t0022" leaves "\t0022", whose leading tab stoul
                // skips, and yields 022. Text that does not parse throws and falls through to the
                // default below.
                return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
            } catch (...) {
                break;
            }
        }
    }
    return 022;
}

// write() may take fewer bytes than offered, so the view shrinks by what went out and the loop
// offers the rest. An interrupted call is simply repeated.
std::expected<void, Error> writeAll(int fd, std::string_view data, const std::string& where) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::fromErrno(errno, "cannot write file", where));
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Works from the top down by recursion: the parent is made before `dir` itself. It ends at an
// existing folder, an empty path or a path that is its own parent, such as "/". `mode` reaches
// only folders created here; existing ones keep theirs.
std::expected<void, Error> createParents(const std::filesystem::path& dir, mode_t mode) {
    if (dir.empty()) return {};
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return std::unexpected(Error::fromErrno(ENOTDIR, "cannot create folder", dir.string()));
    }
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        if (auto r = createParents(dir.parent_path(), mode); !r) return r;
    }
    // EEXIST is accepted because another process or thread may have made the folder since the
    // stat() above.
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) {
        return std::unexpected(Error::fromErrno(errno, "cannot create folder", dir.string()));
    }
    return {};
}

}  // namespace

std::expected<void, Error> write(const std::filesystem::path& path, std::string_view data,
                                 const WriteOptions& options) {
    const std::string target = path.string();
    if (target.empty() || !path.has_filename()) {
        return std::unexpected(Error::fromErrno(EINVAL, "cannot write file without a name", target));
    }
    std::filesystem::path dir = path.parent_path();
    if (options.createParents) {
        if (auto r = createParents(dir, options.privateMode ? 0700 : 0755); !r) return r;
    }

    mode_t mode = 0;
    struct stat existing {};
    if (options.privateMode) {
        mode = 0600;
    } else if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        // A rewrite keeps the permission bits the file already had, where the new temporary file
        // would otherwise bring its own.
        mode = existing.st_mode & 07777;
    } else {
        // The mode an ordinary newly created file would get: with umask 022, 0666 becomes 0644.
        mode = 0666 & ~currentUmask();
    }

    // Bounded so that a name near NAME_MAX still leaves room for the suffix.
    std::string base = path.filename().string().substr(0, 100);
    // At most 112 bytes: the dot, 100 of the name, ".tmp-" and six random characters. It lies in
    // the target's folder because rename() cannot cross file systems.
    std::string tmpl = (dir / ("." + base + ".tmp-XXXXXX")).string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    // mkostemp creates the file 0600, so private content is never readable by
    // others even for an instant.
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(Error::fromErrno(errno, "cannot create temporary file", target));
    const std::string tmpPath(name.data());

    // The Error argument is built before this body runs, so closing and unlinking cannot disturb
    // the errno it reports.
    auto fail = [&](Error e) -> std::expected<void, Error> {
        fd.reset();
        ::unlink(tmpPath.c_str());
        return std::unexpected(std::move(e));
    };

    if (mode != 0600 && ::fchmod(fd.get(), mode) != 0) return fail(Error::fromErrno(errno, "cannot set mode", target));
    if (auto r = writeAll(fd.get(), data, target); !r) return fail(r.error());
    // Must come before the rename: otherwise a crash could leave the target's name on content that
    // never reached the disk.
    if (::fsync(fd.get()) != 0) return fail(Error::fromErrno(errno, "cannot sync file", target));
    if (fd.closeChecked() != 0) return fail(Error::fromErrno(errno, "cannot close file", target));
    if (::rename(tmpPath.c_str(), target.c_str()) != 0) {
        return fail(Error::fromErrno(errno, "cannot replace file", target));
    }
    // The rename is only durable once the folder itself reaches the disk.
    UniqueFd dirFd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The result is ignored, as the new content is already in place under its name by now.
    if (dirFd.get() >= 0) ::fsync(dirFd.get());
    return {};
}

std::expected<std::string, Error> read(const std::filesystem::path& path, std::size_t maxBytes) {
    // A link is followed: a store kept in a dotfiles repository is still
    // read, and what the link names must be a regular file all the same.
    auto text = RegularFile::read(path, maxBytes, RegularFile::Links::follow);
    if (text) return std::move(*text);
    const int err = text.error();
    return std::unexpected(
        Error::fromErrno(err, err == EFBIG ? "file is too large" : "cannot read file", path.string()));
}

std::expected<std::filesystem::path, Error> setAside(const std::filesystem::path& path) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    // "store.json" becomes "store-damaged-20300102T030405Z.json", in UTC; if that name is taken,
    // "-2" goes before the extension, then "-3".
    const std::string base = path.stem().string() + "-damaged-" + stamp;
    const std::string extension = path.extension().string();
    std::filesystem::path candidate = path.parent_path() / (base + extension);
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link also counts as a taken name.
    for (int n = 2; std::filesystem::symlink_status(candidate, ec).type() != std::filesystem::file_type::not_found;
         ++n) {
        candidate = path.parent_path() / (base + "-" + std::to_string(n) + extension);
    }
    // RENAME_NOREPLACE: a name taken between the check and the rename is
    // never overwritten.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) != 0) {
        return std::unexpected(Error::fromErrno(errno, "cannot keep the damaged file aside", path.string()));
    }
    return candidate;
}

}  // namespace tessary::AtomicFile
