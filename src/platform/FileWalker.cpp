#include "platform/FileWalker.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>
#include <unordered_set>
#include <vector>

#include "platform/MountKey.h"
#include "platform/Paths.h"

namespace tessary::FileWalker {
namespace {

// Folders the Mac presents as a single item. Lower case; matched
// case-insensitively.
constexpr std::array<std::string_view, 44> kPackageExtensions = {
    "app",           "appex",      "bundle",          "framework",    "plugin",
    "kext",          "xpc",        "photoslibrary",   "musiclibrary", "tvlibrary",
    "imovielibrary", "fcpbundle",  "logicx",          "band",         "prefpane",
    "qlgenerator",   "mdimporter", "saver",           "wdgt",         "component",
    "driver",        "dext",       "systemextension", "ideplugin",    "xcodeproj",
    "xcworkspace",   "xcarchive",  "playground",      "dsym",         "docset",
    "rtfd",          "pages",      "numbers",         "key",          "sparsebundle",
    "mpkg",          "pkg",        "scptd",           "action",       "mailbundle",
    "vst",           "vst3",       "aaxplugin",       "download",
};

EntryType typeOf(mode_t mode) {
    if (S_ISREG(mode)) return EntryType::file;
    if (S_ISDIR(mode)) return EntryType::directory;
    if (S_ISLNK(mode)) return EntryType::symlink;
    return EntryType::other;
}

class Walker {
public:
    Walker(const Visitor& visit, const ErrorHandler& onError, const Options& options, std::stop_token stop)
        : visit_(visit), onError_(onError), options_(options), stop_(std::move(stop)), buffer_(64 * 1024) {}

    std::expected<Summary, Error> run(const std::string& root) {
        struct stat st {};
        if (::fstatat(AT_FDCWD, root.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::unexpected(Error::fromErrno(errno, "cannot examine", root));
        }
        if (stop_.stop_requested()) {
            summary_.outcome = Outcome::cancelled;
            return summary_;
        }
        rootDevice_ = st.st_dev;
        path_ = root;
        const std::string rootName = Paths::lastComponent(root);
        WalkAction action = report(st, rootName, 0, AT_FDCWD, root.c_str());
        if (halted_) return summary_;
        if (S_ISDIR(st.st_mode) && action == WalkAction::proceed && options_.maxDepth > 0) {
            int fd = ::openat(AT_FDCWD, root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                fail(errno, "cannot open folder");
            } else if (sameObject(fd, st)) {
                if (options_.oneFileSystem) {
                    if (auto key = MountKey::ofOpen(fd)) rootMount_ = *key;
                }
                walkFolder(fd, 1);
                ::close(fd);
            } else {
                ::close(fd);
            }
        }
        return summary_;
    }

private:
    const Visitor& visit_;
    const ErrorHandler& onError_;
    const Options& options_;
    std::stop_token stop_;
    std::vector<char> buffer_;       // getdents64 buffer, shared: a folder is listed whole before descending
    std::deque<std::string> names_;  // per depth: the listed names, each ended by NUL
    std::string path_;
    dev_t rootDevice_ = 0;
    std::optional<MountKey> rootMount_;
    Summary summary_;
    bool halted_ = false;

    void fail(int err, const char* what) {
        ++summary_.errors;
        if (onError_ && onError_(Error::fromErrno(err, what, path_)) == WalkAction::stop) {
            summary_.outcome = Outcome::stopped;
            halted_ = true;
        }
    }

    // A bind mount of the root's own device is another mount all the same:
    // with oneFileSystem its folder is reported but not entered.
    bool onRootMount(int fd) const {
        if (!options_.oneFileSystem || !rootMount_) return true;
        const auto key = MountKey::ofOpen(fd);
        return !key || key->sameAs(*rootMount_);
    }

    // Guards against the folder being swapped for another between the
    // fstatat and the openat.
    bool sameObject(int fd, const struct stat& expected) {
        struct stat now {};
        if (::fstat(fd, &now) != 0) {
            fail(errno, "cannot examine");
            return false;
        }
        if (now.st_dev != expected.st_dev || now.st_ino != expected.st_ino) {
            fail(ESTALE, "folder changed during the walk");
            return false;
        }
        return true;
    }

    WalkAction report(const struct stat& st, std::string_view name, int depth, int parentFd, const char* atName) {
        Entry e;
        e.path = path_;
        e.name = name;
        e.depth = depth;
        e.type = typeOf(st.st_mode);
        e.stat = &st;
        e.logicalSize = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        e.allocatedSize = st.st_blocks > 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512u : 0;
        e.device = st.st_dev;
        e.inode = st.st_ino;
        e.isHidden = name.starts_with('.') && name != "." && name != "..";
        e.isPackage = e.type == EntryType::directory && hasPackageExtension(name);
        e.parentFd = parentFd;
        e.atName = atName;
        ++summary_.entries;
        WalkAction action = visit_(e);
        if (action == WalkAction::stop) {
            summary_.outcome = Outcome::stopped;
            halted_ = true;
        }
        return action;
    }

    void list(int fd, std::string& names) {
        names.clear();
        for (;;) {
            ssize_t n = ::getdents64(fd, buffer_.data(), buffer_.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                fail(errno, "cannot list folder");
                return;
            }
            if (n == 0) return;
            for (ssize_t off = 0; off < n;) {
                auto* d = reinterpret_cast<struct dirent64*>(buffer_.data() + off);
                off += d->d_reclen;
                const char* nm = d->d_name;
                if (nm[0] == '.' && (nm[1] == '\0' || (nm[1] == '.' && nm[2] == '\0'))) continue;
                names.append(nm);
                names.push_back('\0');
            }
        }
    }

    // Lists the folder open at fd (whose path is path_) and visits its
    // entries, which are at `depth`.
    void walkFolder(int fd, int depth) {
        if (names_.size() <= static_cast<std::size_t>(depth)) names_.resize(static_cast<std::size_t>(depth) + 1);
        std::string& names = names_[static_cast<std::size_t>(depth)];
        list(fd, names);
        if (halted_) return;
        const std::size_t baseLength = path_.size();
        const bool needsSlash = path_.empty() || path_.back() != '/';
        std::size_t pos = 0;
        while (pos < names.size()) {
            const char* name = names.data() + pos;
            const std::size_t nameLength = std::strlen(name);
            pos += nameLength + 1;
            if (stop_.stop_requested()) {
                summary_.outcome = Outcome::cancelled;
                halted_ = true;
                break;
            }
            path_.resize(baseLength);
            if (needsSlash) path_.push_back('/');
            path_.append(name, nameLength);

            struct stat st {};
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                fail(errno, "cannot examine");
                if (halted_) break;
                continue;
            }
            WalkAction action = report(st, std::string_view(name, nameLength), depth, fd, name);
            if (halted_) break;
            if (!S_ISDIR(st.st_mode) || action != WalkAction::proceed || depth >= options_.maxDepth) continue;
            if (options_.oneFileSystem && st.st_dev != rootDevice_) continue;
            int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                fail(errno, "cannot open folder");
                if (halted_) break;
                continue;
            }
            if (sameObject(child, st) && onRootMount(child)) walkFolder(child, depth + 1);
            ::close(child);
            if (halted_) break;
        }
        path_.resize(baseLength);
    }
};

}  // namespace

bool hasPackageExtension(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    std::string_view ext = name.substr(dot + 1);
    if (ext.size() > 16) return false;
    char lower[16];
    for (std::size_t i = 0; i < ext.size(); ++i) {
        char c = ext[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    std::string_view key(lower, ext.size());
    for (auto candidate : kPackageExtensions) {
        if (candidate == key) return true;
    }
    return false;
}

std::expected<Summary, Error> walk(const std::string& root, const Visitor& visit, const ErrorHandler& onError,
                                   const Options& options, std::stop_token stop) {
    if (root.empty()) return std::unexpected(Error::fromErrno(ENOENT, "cannot examine an empty path"));
    Walker walker(visit, onError, options, std::move(stop));
    return walker.run(root);
}

std::expected<TreeSize, Error> measure(const std::string& root, std::stop_token stop, const Options& options) {
    struct Key {
        dev_t dev;
        ino_t ino;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept {
            return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(k.ino) * 1000003u ^
                                              static_cast<std::uint64_t>(k.dev));
        }
    };
    std::unordered_set<Key, KeyHash> linked;
    TreeSize size;
    auto visit = [&](const Entry& e) {
        if (!e.isFile()) return WalkAction::proceed;
        if (e.stat->st_nlink > 1 && !linked.insert(Key{e.device, e.inode}).second) return WalkAction::proceed;
        size.allocatedBytes += e.allocatedSize;
        size.logicalBytes += e.logicalSize;
        ++size.fileCount;
        return WalkAction::proceed;
    };
    auto result = walk(root, visit, {}, options, std::move(stop));
    if (!result) return std::unexpected(result.error());
    size.errors = result->errors;
    size.cancelled = result->outcome == Outcome::cancelled;
    return size;
}

}  // namespace tessary::FileWalker
