#include "core/clean/FileCleaner.h"

#include "core/apps/AppContainerContents.h"
#include "platform/FileWalker.h"
#include "platform/MountKey.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessary::FileCleaner {
namespace fs = std::filesystem;
namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// The names in the open folder `fd`, "." and ".." left out. The folder's
// descriptor stays open for the caller.
std::expected<std::vector<std::string>, int> listNames(int fd) {
    int dupFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dupFd < 0) return std::unexpected(errno);
    DIR* dir = ::fdopendir(dupFd);
    if (dir == nullptr) {
        int err = errno;
        ::close(dupFd);
        return std::unexpected(err);
    }
    std::vector<std::string> names;
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
        errno = 0;
    }
    int err = errno;
    ::closedir(dir);
    if (err != 0) return std::unexpected(err);
    return names;
}

// Removes `name` inside the open folder `parentFd`, which lies on
// `parentMount`; `shown` is its path for the error. Folders are opened with
// O_NOFOLLOW, so a folder swapped for a link between the check and the open
// is refused rather than followed. A folder on which another file system is
// mounted is never entered: its mount point could not be removed anyway, and
// what the other file system holds was never part of the item.
std::expected<void, Error> removeAt(int parentFd, const MountKey& parentMount, const std::string& name,
                                    const fs::path& shown) {
    struct stat st {};
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(Error::fromErrno(errno, "cannot read entry", shown.string()));
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(parentFd, name.c_str(), 0) != 0) {
            return std::unexpected(Error::fromErrno(errno, "cannot remove file", shown.string()));
        }
        return {};
    }
    Fd dirFd(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dirFd.valid()) {
        return std::unexpected(Error::fromErrno(errno, "cannot open folder", shown.string()));
    }
    auto opened = MountKey::ofOpen(dirFd.get());
    if (!opened) return std::unexpected(Error::fromErrno(opened.error(), "cannot read folder", shown.string()));
    if (!opened->sameAs(parentMount)) {
        return std::unexpected(Error::fromErrno(EBUSY, "another file system is mounted here", shown.string()));
    }
    auto names = listNames(dirFd.get());
    if (!names) return std::unexpected(Error::fromErrno(names.error(), "cannot list folder", shown.string()));
    for (const std::string& child : *names) {
        if (auto r = removeAt(dirFd.get(), *opened, child, shown / child); !r) return r;
    }
    if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0) {
        return std::unexpected(Error::fromErrno(errno, "cannot remove folder", shown.string()));
    }
    return {};
}

// Every real folder at and below `root`, root first, parents before their
// children. Links are not entered, nor folders of another mounted file
// system; unreadable folders end their branch.
void collectFolders(int parentFd, const MountKey& parentMount, const std::string& name, const fs::path& shown,
                    std::vector<fs::path>& out) {
    struct statx sx {};
    if (::statx(parentFd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MNT_ID, &sx) != 0) return;
    if (!S_ISDIR(sx.stx_mode) || !MountKey::of(sx).sameAs(parentMount)) return;
    out.push_back(shown);
    Fd fd(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return;
    auto names = listNames(fd.get());
    if (!names) return;
    for (const std::string& child : *names) collectFolders(fd.get(), MountKey::of(sx), child, shown / child, out);
}

std::chrono::system_clock::time_point toTimePoint(const statx_timestamp& ts) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

// Whether the entry is a regular file modified or created at or after
// `since`; nullopt when its values cannot be read.
std::optional<bool> writtenSince(int dirFd, const char* name, std::chrono::system_clock::time_point since) {
    struct statx sx {};
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MTIME | STATX_BTIME, &sx) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(sx.stx_mode)) return false;
    auto latest = std::chrono::system_clock::time_point::min();
    if (sx.stx_mask & STATX_MTIME) latest = std::max(latest, toTimePoint(sx.stx_mtime));
    if (sx.stx_mask & STATX_BTIME) latest = std::max(latest, toTimePoint(sx.stx_btime));
    return latest >= since;
}

// Walks below the open folder `fd`; true at the first written file, false
// when the walk ends or `seen` would pass `limit`.
bool anyWrittenBelow(int fd, std::chrono::system_clock::time_point since, std::size_t limit, std::size_t& seen,
                     bool& exhausted) {
    auto names = listNames(fd);
    if (!names) return false;
    for (const std::string& child : *names) {
        if (++seen > limit) {
            exhausted = true;
            return false;
        }
        auto written = writtenSince(fd, child.c_str(), since);
        if (!written) continue;
        if (*written) return true;
        struct stat st {};
        if (::fstatat(fd, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        Fd sub(::openat(fd, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.valid()) continue;
        if (anyWrittenBelow(sub.get(), since, limit, seen, exhausted)) return true;
        if (exhausted) return false;
    }
    return false;
}

bool isPermissionDenial(const Error& e) { return e.code == EACCES || e.code == EPERM; }

// The platform's codes for "no permission to write" and "to read".
constexpr std::int64_t kCocoaWriteNoPermission = 513;
constexpr std::int64_t kCocoaReadNoPermission = 257;

// The names in the folder at `path`, hidden ones included, in listing order;
// the folder itself is opened without following a link.
std::expected<std::vector<std::string>, int> listFolder(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(errno);
    return listNames(fd.get());
}

// Empties an app container but for its metadata file and gives what was in
// it. Nothing is removed when the container cannot be measured completely.
// An entry that appears while emptying (the app is running and refills it)
// fails the container as busy.
std::expected<Measurement, PathError> emptyContainer(const fs::path& container, const Operations& ops) {
    const std::string metadata(AppContainerContents::metadataName);
    auto names = listFolder(container);
    if (!names) return std::unexpected(PathError{container.string(), ErrorCause::posix(names.error())});
    std::vector<std::string> aside;
    for (const std::string& n : *names) {
        if (n != metadata) aside.push_back(n);
    }
    auto measured = ops.measure(container, {metadata});
    if (!measured.complete) {
        return std::unexpected(
            PathError{container.string(), ErrorCause::make(ErrorCause::cocoaDomain, kCocoaReadNoPermission)});
    }
    for (const std::string& n : aside) {
        if (auto r = ops.remove(container / n); !r) {
            return std::unexpected(PathError{(container / n).string(), ErrorCause::fromError(r.error())});
        }
    }
    auto after = listFolder(container);
    if (!after) return std::unexpected(PathError{container.string(), ErrorCause::posix(after.error())});
    for (const std::string& n : *after) {
        if (n != metadata) return std::unexpected(PathError{(container / n).string(), ErrorCause::posix(EBUSY)});
    }
    return measured;
}

// A target must name its entry plainly: absolute, without "." or ".."
// components. The kernel resolves ".." after the links before it, so
// "a/link/../b" can reach a folder far from what its text shows; such a path
// never comes from a walk and is refused rather than followed.
bool isPlainAbsolute(const fs::path& target) {
    if (!target.is_absolute()) return false;
    for (const fs::path& part : target) {
        if (part == "." || part == "..") return false;
    }
    return true;
}

}  // namespace

Measurement measure(const fs::path& root, const std::set<std::string>& excludingRootNames) {
    Measurement m;
    auto walked = FileWalker::walk(
        root.string(),
        [&](const FileWalker::Entry& e) {
            if (e.depth == 1 && excludingRootNames.contains(std::string(e.name))) {
                return FileWalker::WalkAction::skipDescendants;
            }
            if (e.isFile()) {
                m.size += static_cast<std::int64_t>(e.allocatedSize);
                ++m.count;
            }
            return FileWalker::WalkAction::proceed;
        },
        [&](const Error&) {
            m.complete = false;
            return FileWalker::WalkAction::proceed;
        });
    if (!walked) m.complete = false;
    return m;
}

std::expected<void, Error> removeEntry(const fs::path& path) {
    fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") {
        return std::unexpected(Error::fromErrno(EINVAL, "not a removable entry", path.string()));
    }
    fs::path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    Fd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid()) return std::unexpected(Error::fromErrno(errno, "cannot open folder", parent.string()));
    auto parentMount = MountKey::ofOpen(parentFd.get());
    if (!parentMount)
        return std::unexpected(Error::fromErrno(parentMount.error(), "cannot read folder", parent.string()));
    return removeAt(parentFd.get(), *parentMount, name.string(), path);
}

std::size_t makeOwnDirectoriesWritable(const fs::path& root) {
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    fs::path parent = root.parent_path();
    if (parent.empty()) parent = ".";
    Fd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid()) return 0;
    auto parentMount = MountKey::ofOpen(parentFd.get());
    if (!parentMount) return 0;
    std::vector<fs::path> folders;
    collectFolders(parentFd.get(), *parentMount, root.filename().string(), root, folders);
    std::size_t changed = 0;
    const uid_t me = ::getuid();
    for (const fs::path& folder : folders) {
        struct stat fst {};
        if (::lstat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode)) continue;
        if (fst.st_uid != me || (fst.st_mode & S_IWUSR) != 0) continue;
        // fchmodat cannot refuse links on Linux; open the folder itself
        // without following and change it through the descriptor.
        Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        int target = fd.valid() ? fd.get() : -1;
        if (target < 0) {
            Fd pathFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!pathFd.valid()) continue;
            std::string viaProc = "/proc/self/fd/" + std::to_string(pathFd.get());
            if (::chmod(viaProc.c_str(), (fst.st_mode & 07777) | S_IWUSR) == 0) ++changed;
            continue;
        }
        if (::fchmod(target, (fst.st_mode & 07777) | S_IWUSR) == 0) ++changed;
    }
    return changed;
}

bool hasFilesWritten(std::chrono::system_clock::time_point since, const fs::path& root, std::size_t limit) {
    fs::path parent = root.parent_path();
    if (parent.empty()) parent = ".";
    Fd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid()) return false;
    std::string name = root.filename().string();
    if (auto written = writtenSince(parentFd.get(), name.c_str(), since); written && *written) return true;
    Fd fd(::openat(parentFd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return false;
    std::size_t seen = 0;
    bool exhausted = false;
    return anyWrittenBelow(fd.get(), since, limit, seen, exhausted);
}

std::expected<void, ErrorCause> removeMakingWritable(const fs::path& path, const Operations& ops) {
    const auto start = std::chrono::system_clock::now();
    auto first = ops.remove(path);
    if (first) return {};
    if (!isPermissionDenial(first.error())) return std::unexpected(ErrorCause::fromError(first.error()));
    if (makeOwnDirectoriesWritable(path) > 0) {
        if (auto again = ops.remove(path); again) return {};
    }
    if (hasFilesWritten(start, path)) {
        std::this_thread::sleep_for(busyRetryDelay);
        auto last = ops.remove(path);
        if (last) return {};
        return std::unexpected(ErrorCause::make(ErrorCause::posixDomain, EBUSY, ErrorCause::fromError(last.error())));
    }
    return std::unexpected(ErrorCause::fromError(first.error()));
}

std::expected<CleanRecordItem, Failure> clean(const ScanItem& item, const fs::path& home, const Operations& ops) {
    if (item.readOnly || item.runtimeID || item.deviceID || item.adminCleanup) {
        return std::unexpected(Failure(ErrorCause::make(ErrorCause::cocoaDomain, kCocoaWriteNoPermission)));
    }
    std::int64_t size = item.size;
    std::int64_t fileCount = item.fileCount;
    bool emptiedContainer = false;

    std::vector<fs::path> targets{item.url.path};
    for (const FileUrl& extra : item.extraURLs) targets.push_back(extra.path);
    // Checked for every path before the first removal, so that an unsound
    // extra path does not leave the item half removed.
    for (const fs::path& target : targets) {
        if (!isPlainAbsolute(target))
            return std::unexpected(Failure(PathError{target.string(), ErrorCause::posix(EINVAL)}));
    }

    for (const fs::path& target : targets) {
        if (AppContainerContents::isContainerRoot(target, home)) {
            auto measured = emptyContainer(target, ops);
            if (!measured) return std::unexpected(Failure(measured.error()));
            if (item.extraURLs.empty()) {
                size = measured->size;
                fileCount = measured->count;
            }
            emptiedContainer = true;
        } else if (item.keepRoot == true && AppContainerContents::isRealDirectory(target)) {
            auto names = listFolder(target);
            if (!names) return std::unexpected(Failure(PathError{target.string(), ErrorCause::posix(names.error())}));
            const auto& keep = item.keepChildren;
            for (const std::string& child : *names) {
                if (keep && std::find(keep->begin(), keep->end(), child) != keep->end()) continue;
                if (auto r = removeMakingWritable(target / child, ops); !r) {
                    return std::unexpected(Failure(PathError{(target / child).string(), r.error()}));
                }
            }
        } else if (auto r = removeMakingWritable(target, ops); !r) {
            return std::unexpected(Failure(PathError{target.string(), r.error()}));
        }
    }
    return CleanRecordItem{
        .name = item.name,
        .path = item.url.path.string(),
        .size = size,
        .method = emptiedContainer ? "containerContents" : "delete",
        .fileCount = fileCount,
    };
}

}  // namespace tessary::FileCleaner
