#include "core/clean/FileCleaner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "core/apps/AppContainerContents.h"
#include "core/support/ProtectedFolders.h"
#include "core/support/UserFolders.h"
#include "platform/BeneathRoot.h"
#include "platform/FileWalker.h"
#include "platform/TreeRemoval.h"
#include "platform/UniqueFd.h"

namespace tessary::FileCleaner {
namespace fs = std::filesystem;
namespace {

using Reason = CleanFailure::Reason;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::chrono::system_clock::time_point toTimePoint(const statx_timestamp& ts) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

// Whether the entry is a regular file modified or created at or after
// `since`.
bool writtenSince(const struct statx& sx, std::chrono::system_clock::time_point since) {
    if (!S_ISREG(sx.stx_mode)) return false;
    auto latest = std::chrono::system_clock::time_point::min();
    if (sx.stx_mask & STATX_MTIME) latest = std::max(latest, toTimePoint(sx.stx_mtime));
    if (sx.stx_mask & STATX_BTIME) latest = std::max(latest, toTimePoint(sx.stx_btime));
    return latest >= since;
}

bool isPermissionDenial(const Error& e) { return e.code == EACCES || e.code == EPERM; }

// The platform's codes for "no permission to write" and "to read".
constexpr std::int64_t kCocoaWriteNoPermission = 513;
constexpr std::int64_t kCocoaReadNoPermission = 257;

// The entry at `path` with its parent folder opened as usual; the item's
// mount is the parent's.
struct OpenedEntry {
    UniqueFd parent;
    Entry entry;
};

std::expected<OpenedEntry, Error> openByPath(const fs::path& path) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") {
        return std::unexpected(Error::fromErrno(EINVAL, "not a removable entry", path.string()));
    }
    fs::path parentPath = path.parent_path();
    if (parentPath.empty()) parentPath = ".";
    UniqueFd parent(::open(parentPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent) return std::unexpected(Error::fromErrno(errno, "cannot open folder", parentPath.string()));
    auto mount = MountKey::ofOpen(parent.get());
    if (!mount) return std::unexpected(Error::fromErrno(mount.error(), "cannot read folder", parentPath.string()));
    Entry entry{parent.get(), name.string(), *mount, path};
    return OpenedEntry{std::move(parent), std::move(entry)};
}

// Lexically normal, without a trailing separator.
fs::path standardized(const fs::path& p) {
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// True when `inner` lies strictly below `outer` (both standardized).
bool strictlyBelow(const fs::path& inner, const fs::path& outer) {
    const std::string& i = inner.native();
    const std::string& o = outer.native();
    if (o == "/") return i.size() > 1 && i.front() == '/';
    return i.size() > o.size() && i.starts_with(o) && i[o.size()] == '/';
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

// The user folders the home's own user-dirs.dirs names.
std::vector<fs::path> userFoldersOf(const fs::path& home) {
    std::vector<fs::path> out;
    if (home.empty()) return out;
    for (const auto& f : UserFolders::read(home, home / ".config")) out.push_back(f.path);
    return out;
}

// floorRefusal for one path.
std::optional<Refusal> pathRefusal(const fs::path& target, const Roots& roots) {
    const fs::path home = roots.home.empty() ? fs::path() : standardized(roots.home);
    const fs::path system = standardized(roots.system.empty() ? fs::path("/") : roots.system);
    const std::string& text = target.native();
    const Refusal refusal{Reason::protected_, text};
    // A NUL ends the path for the kernel: "/home/u\0/x" would name the
    // home folder itself.
    if (text.find('\0') != std::string::npos) return refusal;
    const fs::path path = standardized(target);
    if (path == "/" || path == system || strictlyBelow(system, path)) return refusal;
    if (!home.empty() && (path == home || strictlyBelow(home, path))) return refusal;
    const bool belowHome = !home.empty() && strictlyBelow(path, home);
    if (!belowHome && !strictlyBelow(path, system)) return refusal;
    // What the folder variables or a leftover's name may have led a scan
    // to: a system folder such as "etc" or "usr", or the user's documents.
    const auto named = roots.userFolders ? *roots.userFolders : userFoldersOf(roots.home);
    if (ProtectedFolders(home, system, named).coversLexically(path)) return refusal;
    return std::nullopt;
}

std::vector<FileUrl> targetsOf(const ScanItem& item) {
    std::vector<FileUrl> targets{item.url};
    targets.insert(targets.end(), item.extraURLs.begin(), item.extraURLs.end());
    return targets;
}

// One target resolved below its root: the folder holding the entry, opened
// without following a link or leaving the root's mount.
struct Resolved {
    UniqueFd parent;
    Entry entry;
    bool isFolder = false;
};

// `isDirectory`: what the scan saw, when it matters.
std::expected<Resolved, Failure> resolve(const fs::path& targetPath, std::optional<bool> isDirectory,
                                         const Roots& roots) {
    const fs::path path = standardized(targetPath);
    const fs::path home = roots.home.empty() ? fs::path() : standardized(roots.home);
    const fs::path system = standardized(roots.system.empty() ? fs::path("/") : roots.system);
    // The deeper root that holds the path: the home folder usually lies
    // below the system root.
    fs::path root = system;
    if (!home.empty() && strictlyBelow(path, home) && (!strictlyBelow(path, system) || strictlyBelow(home, system))) {
        root = home;
    }
    const std::string shown = targetPath.string();
    UniqueFd rootFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd) return std::unexpected(Failure(PathError{root.string(), ErrorCause::posix(errno)}));
    const fs::path relative = path.lexically_relative(root);
    auto parent = BeneathRoot::openFolder(rootFd.get(), relative.parent_path());
    if (!parent) {
        const int err = parent.error();
        if (err == ELOOP || err == EXDEV) return std::unexpected(Failure(Refusal{Reason::changed, shown}));
        // A folder on the way that became a file means the entry is gone.
        return std::unexpected(Failure(PathError{shown, ErrorCause::posix(err == ENOTDIR ? ENOENT : err)}));
    }
    auto mount = MountKey::ofOpen(parent->get());
    if (!mount) return std::unexpected(Failure(PathError{shown, ErrorCause::posix(mount.error())}));
    const std::string name = relative.filename().string();
    struct stat st {};
    if (::fstatat(parent->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(Failure(PathError{shown, ErrorCause::posix(errno)}));
    }
    // The URL says what the scan saw. A folder that has become a link or a
    // file, or a file that has become a folder, is not what was offered.
    if (isDirectory && S_ISDIR(st.st_mode) != *isDirectory) {
        return std::unexpected(Failure(Refusal{Reason::changed, shown}));
    }
    Entry entry{parent->get(), name, *mount, targetPath};
    return Resolved{std::move(*parent), std::move(entry), S_ISDIR(st.st_mode)};
}

// Opens a folder target itself for listing. Another file system mounted on
// it is not entered: what it holds was never part of the item.
std::expected<UniqueFd, PathError> openFolderOf(const Entry& entry) {
    UniqueFd fd(::openat(entry.parentFd, entry.name.c_str(), kFolderFlags));
    if (!fd) return std::unexpected(PathError{entry.path.string(), ErrorCause::posix(errno)});
    auto mount = MountKey::ofOpen(fd.get());
    if (!mount) return std::unexpected(PathError{entry.path.string(), ErrorCause::posix(mount.error())});
    if (!mount->sameAs(entry.mount)) return std::unexpected(PathError{entry.path.string(), ErrorCause::posix(EBUSY)});
    return fd;
}

Entry childOf(const Entry& folder, int folderFd, const std::string& name) {
    return Entry{folderFd, name, folder.mount, folder.path / name, folder.removed};
}

// Empties an app container but for its metadata file and gives what was in
// it. Nothing is removed when the container cannot be measured completely.
// An entry that appears while emptying (the app is running and refills it)
// fails the container as busy.
std::expected<Measurement, PathError> emptyContainer(const Entry& container, const Operations& ops) {
    const std::string metadata(AppContainerContents::metadataName);
    const std::string shown = container.path.string();
    auto folder = openFolderOf(container);
    if (!folder) return std::unexpected(folder.error());
    auto names = TreeRemoval::listNames(folder->get());
    if (!names) return std::unexpected(PathError{shown, ErrorCause::posix(names.error())});
    auto measured = ops.measure(container.path, {metadata});
    if (!measured.complete) {
        return std::unexpected(PathError{shown, ErrorCause::make(ErrorCause::cocoaDomain, kCocoaReadNoPermission)});
    }
    for (const std::string& n : *names) {
        if (n == metadata) continue;
        const Entry child = childOf(container, folder->get(), n);
        if (auto r = ops.remove(child); !r) {
            return std::unexpected(PathError{child.path.string(), ErrorCause::fromError(r.error())});
        }
    }
    auto after = TreeRemoval::listNames(folder->get());
    if (!after) return std::unexpected(PathError{shown, ErrorCause::posix(after.error())});
    for (const std::string& n : *after) {
        if (n != metadata) return std::unexpected(PathError{(container.path / n).string(), ErrorCause::posix(EBUSY)});
    }
    return measured;
}

// Removes every child of a kept root but the kept ones, through the
// descriptor of the folder that was listed: a child folder swapped for a
// link meanwhile is removed as the link.
std::expected<void, PathError> emptyKeptRoot(const Entry& root, const std::optional<std::vector<std::string>>& keep,
                                             const Operations& ops) {
    auto folder = openFolderOf(root);
    if (!folder) return std::unexpected(folder.error());
    auto names = TreeRemoval::listNames(folder->get());
    if (!names) return std::unexpected(PathError{root.path.string(), ErrorCause::posix(names.error())});
    for (const std::string& child : *names) {
        if (keep && std::find(keep->begin(), keep->end(), child) != keep->end()) continue;
        const Entry entry = childOf(root, folder->get(), child);
        if (auto r = removeMakingWritable(entry, ops); !r) {
            return std::unexpected(PathError{entry.path.string(), r.error()});
        }
    }
    return {};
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

std::expected<void, Error> removeAt(const Entry& entry) {
    return TreeRemoval::removeAt(entry.parentFd, entry.name, entry.mount, entry.path, entry.removed);
}

std::expected<void, Error> removeEntry(const fs::path& path) {
    auto opened = openByPath(path);
    if (!opened) return std::unexpected(opened.error());
    return removeAt(opened->entry);
}

std::size_t makeOwnDirectoriesWritable(const Entry& entry) {
    std::size_t changed = 0;
    const uid_t me = ::getuid();
    TreeRemoval::walk(entry.parentFd, entry.name, entry.mount, [&](const TreeRemoval::Visited& v) {
        const auto& sx = v.values;
        if (!S_ISDIR(sx.stx_mode) || sx.stx_uid != me || (sx.stx_mode & S_IWUSR) != 0) {
            return TreeRemoval::Visit::proceed;
        }
        // AT_SYMLINK_NOFOLLOW: a folder swapped for a link meanwhile is not
        // changed through the link.
        const mode_t mode = static_cast<mode_t>((sx.stx_mode & 07777) | S_IWUSR);
        if (::fchmodat(v.dirFd, v.name.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0) ++changed;
        return TreeRemoval::Visit::proceed;
    });
    return changed;
}

std::size_t makeOwnDirectoriesWritable(const fs::path& root) {
    auto opened = openByPath(root);
    return opened ? makeOwnDirectoriesWritable(opened->entry) : 0;
}

bool hasFilesWritten(std::chrono::system_clock::time_point since, const Entry& entry, std::size_t limit) {
    std::size_t seen = 0;
    bool written = false;
    TreeRemoval::walk(entry.parentFd, entry.name, entry.mount, [&](const TreeRemoval::Visited& v) {
        if (v.depth > 0 && ++seen > limit) return TreeRemoval::Visit::stop;
        if (writtenSince(v.values, since)) {
            written = true;
            return TreeRemoval::Visit::stop;
        }
        return TreeRemoval::Visit::proceed;
    });
    return written;
}

bool hasFilesWritten(std::chrono::system_clock::time_point since, const fs::path& root, std::size_t limit) {
    auto opened = openByPath(root);
    return opened && hasFilesWritten(since, opened->entry, limit);
}

std::expected<void, ErrorCause> removeMakingWritable(const Entry& entry, const Operations& ops) {
    const auto start = std::chrono::system_clock::now();
    auto first = ops.remove(entry);
    if (first) return {};
    if (!isPermissionDenial(first.error())) return std::unexpected(ErrorCause::fromError(first.error()));
    if (makeOwnDirectoriesWritable(entry) > 0) {
        if (auto again = ops.remove(entry); again) return {};
    }
    if (hasFilesWritten(start, entry)) {
        std::this_thread::sleep_for(busyRetryDelay);
        auto last = ops.remove(entry);
        if (last) return {};
        return std::unexpected(ErrorCause::make(ErrorCause::posixDomain, EBUSY, ErrorCause::fromError(last.error())));
    }
    return std::unexpected(ErrorCause::fromError(first.error()));
}

std::expected<void, ErrorCause> removeMakingWritable(const fs::path& path, const Operations& ops) {
    auto opened = openByPath(path);
    if (!opened) return std::unexpected(ErrorCause::fromError(opened.error()));
    return removeMakingWritable(opened->entry, ops);
}

Roots Roots::of(const Environment& env) { return Roots{env.home, env.systemRoot, UserFolders::namedPaths(env)}; }

std::optional<Refusal> floorRefusal(const ScanItem& item, const Roots& roots) {
    for (const FileUrl& target : targetsOf(item)) {
        if (auto refused = pathRefusal(target.path, roots)) return refused;
    }
    return std::nullopt;
}

std::expected<ResolvedEntry, Failure> resolveBeneath(const fs::path& path, const Roots& roots) {
    if (path.native().find('\0') == std::string::npos && !isPlainAbsolute(path)) {
        return std::unexpected(Failure(PathError{path.string(), ErrorCause::posix(EINVAL)}));
    }
    if (auto refused = pathRefusal(path, roots)) return std::unexpected(Failure(*refused));
    auto resolved = resolve(path, std::nullopt, roots);
    if (!resolved) return std::unexpected(resolved.error());
    return ResolvedEntry{std::move(resolved->parent), std::move(resolved->entry), resolved->isFolder};
}

std::expected<void, Failure> removeBeneath(const fs::path& path, const Roots& roots) {
    auto resolved = resolveBeneath(path, roots);
    if (!resolved) return std::unexpected(resolved.error());
    if (auto r = removeMakingWritable(resolved->entry); !r) {
        return std::unexpected(Failure(PathError{path.string(), r.error()}));
    }
    return {};
}

std::expected<CleanRecordItem, Failure> clean(const ScanItem& item, const Roots& roots, const Operations& ops) {
    if (item.readOnly || item.runtimeID || item.deviceID || item.adminCleanup) {
        return std::unexpected(Failure(ErrorCause::make(ErrorCause::cocoaDomain, kCocoaWriteNoPermission)));
    }
    TreeRemoval::Tally removed;
    bool emptiedContainer = false;

    // Every path is checked and resolved before the first removal, so that
    // an unsound or changed path does not leave the item half removed.
    const std::vector<FileUrl> targets = targetsOf(item);
    for (const FileUrl& target : targets) {
        if (target.path.native().find('\0') == std::string::npos && !isPlainAbsolute(target.path)) {
            return std::unexpected(Failure(PathError{target.path.string(), ErrorCause::posix(EINVAL)}));
        }
    }
    if (auto refused = floorRefusal(item, roots)) return std::unexpected(Failure(*refused));
    // A change anywhere turns the whole item down; a path that is simply
    // missing fails only when its turn comes.
    std::vector<std::expected<Resolved, Failure>> resolved;
    for (const FileUrl& target : targets) {
        resolved.push_back(resolve(target.path, target.isDirectory, roots));
        const auto& r = resolved.back();
        if (!r && std::holds_alternative<Refusal>(r.error())) return std::unexpected(r.error());
    }

    for (const auto& next : resolved) {
        if (!next) return std::unexpected(next.error());
        const Resolved& target = *next;
        Entry entry = target.entry;
        entry.removed = &removed;
        if (target.isFolder && AppContainerContents::isContainerRoot(entry.path, roots.home)) {
            auto measured = emptyContainer(entry, ops);
            if (!measured) return std::unexpected(Failure(measured.error()));
            emptiedContainer = true;
        } else if (item.keepRoot == true && target.isFolder) {
            if (auto r = emptyKeptRoot(entry, item.keepChildren, ops); !r) return std::unexpected(Failure(r.error()));
        } else if (auto r = removeMakingWritable(entry, ops); !r) {
            return std::unexpected(Failure(PathError{entry.path.string(), r.error()}));
        }
    }
    return CleanRecordItem{
        .name = item.name,
        .path = item.url.path.string(),
        .size = removed.bytes,
        .method = emptiedContainer ? "containerContents" : "delete",
        .fileCount = removed.files,
    };
}

}  // namespace tessary::FileCleaner
