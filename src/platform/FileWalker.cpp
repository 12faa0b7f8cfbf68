#include "platform/FileWalker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/MountKey.h"
#include "platform/Paths.h"
#include "platform/WorkPool.h"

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

// Lists the folder open at fd into `names`, each ended by NUL, "." and ".."
// left out. Gives 0, or the errno that ended the listing early.
int listNames(int fd, std::vector<char>& buffer, std::string& names) {
    names.clear();
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        for (ssize_t off = 0; off < n;) {
            auto* d = reinterpret_cast<struct dirent64*>(buffer.data() + off);
            off += d->d_reclen;
            const char* nm = d->d_name;
            if (nm[0] == '.' && (nm[1] == '\0' || (nm[1] == '.' && nm[2] == '\0'))) continue;
            names.append(nm);
            names.push_back('\0');
        }
    }
}

// Read-ahead for walkParallel: folders are listed, their entries examined
// and their subfolders opened by helper threads ahead of the visitor, which
// still sees every entry in the serial walk's order. At most kReadAhead
// folders are held open ahead; beyond that a subfolder is left for the
// visitor's thread to open when it gets there.
constexpr int kReadAhead = 64;

struct ReadAhead;

struct Listed {
    enum class State : std::uint8_t { queued, working, done };
    enum class Child : std::uint8_t { none, deferred, listed, failed, notEntered };
    struct Item {
        std::size_t nameOffset = 0;
        std::size_t nameLength = 0;
        int statError = 0;
        struct stat st {};
        Child child = Child::none;
        int childError = 0;
        const char* childWhat = nullptr;
        std::shared_ptr<Listed> listing;
    };

    ReadAhead* owner = nullptr;
    int fd = -1;
    bool counted = false;  // fd counts against kReadAhead
    int depth = 0;         // of its entries
    dev_t device = 0;
    ino_t inode = 0;
    std::string names;  // each ended by NUL
    std::vector<Item> items;
    int listError = 0;
    bool cut = false;  // cancelled before every entry was examined
    State state = State::queued;
    bool abandoned = false;

    Listed() = default;
    Listed(const Listed&) = delete;
    Listed& operator=(const Listed&) = delete;
    ~Listed();
    // Hands the descriptor over to the visitor's walk.
    int takeFd();
};

struct ReadAhead {
    const Options& options;
    std::stop_token stop;
    dev_t rootDevice = 0;
    std::optional<MountKey> rootMount;
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable done;
    std::vector<std::shared_ptr<Listed>> stack;  // the last pushed is taken first
    std::atomic<int> held{0};
    bool finished = false;

    ReadAhead(const Options& o, std::stop_token s) : options(o), stop(std::move(s)) {}

    bool onRootMount(int fd) const {
        if (!options.oneFileSystem || !rootMount) return true;
        const auto key = MountKey::ofOpen(fd);
        return !key || key->sameAs(*rootMount);
    }

    std::shared_ptr<Listed> make(int fd, int depth, const struct stat& st, bool counted) {
        auto l = std::make_shared<Listed>();
        l->owner = this;
        l->fd = fd;
        l->counted = counted;
        if (counted) held.fetch_add(1, std::memory_order_relaxed);
        l->depth = depth;
        l->device = st.st_dev;
        l->inode = st.st_ino;
        return l;
    }

    // Lists l, examines its entries and opens the subfolders a walk would
    // enter, queueing them for the helpers. Errors are kept for the visitor's
    // thread to report in order.
    void process(Listed& l, std::vector<char>& buffer) {
        l.listError = listNames(l.fd, buffer, l.names);
        std::vector<std::shared_ptr<Listed>> children;
        for (std::size_t pos = 0; pos < l.names.size();) {
            if (stop.stop_requested()) {
                l.cut = true;
                break;
            }
            Listed::Item& it = l.items.emplace_back();
            const char* name = l.names.data() + pos;
            it.nameOffset = pos;
            it.nameLength = std::strlen(name);
            pos += it.nameLength + 1;
            if (::fstatat(l.fd, name, &it.st, AT_SYMLINK_NOFOLLOW) != 0) {
                it.statError = errno;
                continue;
            }
            if (!S_ISDIR(it.st.st_mode) || l.depth >= options.maxDepth) continue;
            if (options.oneFileSystem && it.st.st_dev != rootDevice) continue;
            if (held.load(std::memory_order_relaxed) >= kReadAhead) {
                it.child = Listed::Child::deferred;
                continue;
            }
            const int fd = ::openat(l.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                it.child = Listed::Child::failed;
                it.childError = errno;
                it.childWhat = "cannot open folder";
                continue;
            }
            struct stat now {};
            if (::fstat(fd, &now) != 0 || now.st_dev != it.st.st_dev || now.st_ino != it.st.st_ino) {
                it.child = Listed::Child::failed;
                it.childError = ESTALE;
                it.childWhat = "folder changed during the walk";
                ::close(fd);
                continue;
            }
            if (!onRootMount(fd)) {
                it.child = Listed::Child::notEntered;
                ::close(fd);
                continue;
            }
            it.child = Listed::Child::listed;
            it.listing = make(fd, l.depth + 1, it.st, true);
            children.push_back(it.listing);
        }
        if (children.empty()) return;
        {
            std::lock_guard lock(mutex);
            if (finished) return;
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
        work.notify_all();
    }

    // A listing nobody will visit: dropped with what was read ahead below it.
    void abandon(Listed& l) {
        l.abandoned = true;
        if (l.state != Listed::State::done) return;  // its taker drops it
        if (l.fd >= 0) ::close(l.takeFd());
        for (auto& it : l.items) {
            if (it.listing) abandon(*it.listing);
            it.listing.reset();
        }
    }

    void abandonLocked(Listed& l) {
        std::lock_guard lock(mutex);
        abandon(l);
    }

    // Waits for a queued listing, taking it over when no helper has.
    void await(Listed& l, std::vector<char>& buffer) {
        {
            std::unique_lock lock(mutex);
            if (l.state == Listed::State::working) {
                done.wait(lock, [&] { return l.state == Listed::State::done; });
                return;
            }
            if (l.state == Listed::State::done) return;
            l.state = Listed::State::working;
        }
        process(l, buffer);
        std::lock_guard lock(mutex);
        l.state = Listed::State::done;
    }

    void helper() {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            std::shared_ptr<Listed> l;
            {
                std::unique_lock lock(mutex);
                work.wait(lock, [&] { return finished || !stack.empty(); });
                if (finished) return;
                l = std::move(stack.back());
                stack.pop_back();
                if (l->state != Listed::State::queued || l->abandoned) continue;
                l->state = Listed::State::working;
            }
            process(*l, buffer);
            {
                std::lock_guard lock(mutex);
                l->state = Listed::State::done;
                if (l->abandoned) abandon(*l);
            }
            done.notify_all();
        }
    }

    void finish() {
        {
            std::lock_guard lock(mutex);
            finished = true;
            stack.clear();
        }
        work.notify_all();
    }
};

Listed::~Listed() {
    if (fd >= 0) ::close(takeFd());
}

int Listed::takeFd() {
    const int taken = fd;
    fd = -1;
    if (counted && taken >= 0) owner->held.fetch_sub(1, std::memory_order_relaxed);
    counted = false;
    return taken;
}

// Folders being walked keep at most this many descriptors open (besides the
// root's); deeper ones are closed while their subfolders are walked and
// reopened through ".." on the way back up.
constexpr std::size_t kOpenFolders = 48;

class Walker {
public:
    Walker(const Visitor& visit, const ErrorHandler& onError, const Options& options, std::stop_token stop,
           ReadAhead* readAhead = nullptr)
        : visit_(visit),
          onError_(onError),
          options_(options),
          stop_(std::move(stop)),
          buffer_(64 * 1024),
          readAhead_(readAhead) {}

    ~Walker() {
        for (std::size_t i = 0; i < top_; ++i) closeFrame(frames_[i]);
    }

    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;

    std::expected<Summary, Error> run(const std::string& root) {
        struct stat st {};
        if (::fstatat(AT_FDCWD, root.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::unexpected(Error::fromErrno(errno, "cannot examine", root));
        }
        if (stop_.stop_requested()) {
            summary_.outcome = Outcome::cancelled;
            return summary_;
        }
        path_ = root;
        const std::string rootName = Paths::lastComponent(root);
        WalkAction action = report(st, rootName, 0, AT_FDCWD, root.c_str());
        if (halted_) return summary_;
        if (S_ISDIR(st.st_mode) && action == WalkAction::proceed && options_.maxDepth > 0) {
            int fd = ::openat(AT_FDCWD, root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                fail(errno, "cannot open folder");
            } else if (!sameObject(fd, st)) {
                ::close(fd);
            } else {
                rootDevice_ = st.st_dev;
                if (options_.oneFileSystem) {
                    if (auto key = MountKey::ofOpen(fd)) rootMount_ = *key;
                }
                if (readAhead_ != nullptr) {
                    readAhead_->rootDevice = rootDevice_;
                    readAhead_->rootMount = rootMount_;
                    auto listing = readAhead_->make(fd, 1, st, false);
                    readAhead_->process(*listing, buffer_);
                    listing->state = Listed::State::done;
                    enterListed(std::move(listing), {});
                } else {
                    enter(fd, st, {}, 1);
                }
                loop();
            }
        }
        return summary_;
    }

private:
    // One folder being walked: its listed names (each ended by NUL), the
    // next one to visit, and its descriptor while it is open.
    struct Frame {
        int fd = -1;
        dev_t device = 0;
        ino_t inode = 0;
        std::string name;  // in its parent folder
        std::string names;
        std::size_t next = 0;
        std::size_t pathLength = 0;
        int depth = 0;  // of its entries
        // Read ahead: the folder's examined entries, visited in their order.
        std::shared_ptr<Listed> listed;
        std::size_t item = 0;
    };

    const Visitor& visit_;
    const ErrorHandler& onError_;
    const Options& options_;
    std::stop_token stop_;
    std::vector<char> buffer_;   // getdents64 buffer, shared: a folder is listed whole before descending
    std::vector<Frame> frames_;  // frames beyond top_ keep their buffers for reuse
    std::size_t top_ = 0;        // frames in use
    std::size_t firstOpen_ = 1;  // frames [firstOpen_, top_) and frame 0 are open
    std::string path_;
    dev_t rootDevice_ = 0;
    std::optional<MountKey> rootMount_;
    Summary summary_;
    bool halted_ = false;
    ReadAhead* readAhead_ = nullptr;

    static void closeFrame(Frame& f) {
        if (f.fd >= 0) ::close(f.fd);
        f.fd = -1;
    }

    void fail(int err, const char* what) {
        ++summary_.errors;
        if (onError_ && onError_(Error::fromErrno(err, what, path_)) == WalkAction::stop) {
            summary_.outcome = Outcome::stopped;
            halted_ = true;
        }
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
        const Entry e = entryOf(st, path_, name, depth, parentFd, atName);
        ++summary_.entries;
        WalkAction action = visit_(e);
        if (action == WalkAction::stop) {
            summary_.outcome = Outcome::stopped;
            halted_ = true;
        }
        return action;
    }

    void list(int fd, std::string& names) {
        if (const int err = listNames(fd, buffer_, names); err != 0) fail(err, "cannot list folder");
    }

    // Makes the folder open at fd (whose path is path_) the deepest frame
    // and lists it; its entries are at `depth`.
    void enter(int fd, const struct stat& st, std::string_view name, int depth) {
        Frame& f = push(fd, st.st_dev, st.st_ino, name, depth);
        list(fd, f.names);
        bound();
    }

    // The same for a folder read ahead, whose descriptor the frame takes.
    void enterListed(std::shared_ptr<Listed> listing, std::string_view name) {
        Frame& f = push(listing->takeFd(), listing->device, listing->inode, name, listing->depth);
        f.names.clear();
        const int listError = listing->listError;
        f.listed = std::move(listing);
        if (listError != 0) fail(listError, "cannot list folder");
        bound();
    }

    Frame& push(int fd, dev_t device, ino_t inode, std::string_view name, int depth) {
        if (frames_.size() <= top_) frames_.resize(top_ + 1);
        Frame& f = frames_[top_++];
        f.fd = fd;
        f.device = device;
        f.inode = inode;
        f.name.assign(name);
        f.next = 0;
        f.pathLength = path_.size();
        f.depth = depth;
        f.listed.reset();
        f.item = 0;
        return f;
    }

    // Keeps the number of open folders bounded: the shallowest open one
    // (never the root's) waits closed until the walk comes back to it.
    void bound() {
        if (top_ - firstOpen_ > kOpenFolders) closeFrame(frames_[firstOpen_++]);
    }

    // Reopens frame i (closed) from its open child frame i + 1 through "..",
    // or, should that not lead back to the same folder, step by step from
    // the root without following links. False when the folder is gone or
    // was replaced.
    bool reopen(std::size_t i) {
        Frame& f = frames_[i];
        const int up = ::openat(frames_[i + 1].fd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (up >= 0 && isFrame(up, f)) {
            f.fd = up;
            return true;
        }
        if (up >= 0) ::close(up);
        int fd = ::dup(frames_[0].fd);
        for (std::size_t k = 1; fd >= 0 && k <= i; ++k) {
            const int next = ::openat(fd, frames_[k].name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(fd);
            fd = next;
            if (fd >= 0 && !isFrame(fd, frames_[k])) {
                ::close(fd);
                fd = -1;
            }
        }
        f.fd = fd;
        return fd >= 0;
    }

    static bool isFrame(int fd, const Frame& f) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 && st.st_dev == f.device && st.st_ino == f.inode;
    }

    // Leaves the deepest frame; its parent becomes the deepest and is
    // reopened if it had been closed.
    void leave() {
        const std::size_t child = top_ - 1;
        if (child > 0 && frames_[child - 1].fd < 0) {
            if (!reopen(child - 1)) {
                path_.resize(frames_[child - 1].pathLength);
                fail(ESTALE, "folder changed during the walk");
                // Its remaining entries cannot be reached any more.
                frames_[child - 1].next = frames_[child - 1].names.size();
            }
            firstOpen_ = child - 1;
        }
        closeFrame(frames_[child]);
        frames_[child].listed.reset();
        --top_;
        if (firstOpen_ > top_) firstOpen_ = top_;
        if (firstOpen_ == 0) firstOpen_ = 1;
    }

    // Visits the entries of the frames, depth first: a folder's entries come
    // right after it.
    void loop() {
        while (top_ > 0 && !halted_) {
            Frame& f = frames_[top_ - 1];
            if (f.listed) {
                visitListed(f);
                continue;
            }
            if (f.next >= f.names.size() || f.fd < 0) {
                leave();
                continue;
            }
            const char* name = f.names.data() + f.next;
            const std::size_t nameLength = std::strlen(name);
            f.next += nameLength + 1;
            if (stop_.stop_requested()) {
                summary_.outcome = Outcome::cancelled;
                halted_ = true;
                break;
            }
            path_.resize(f.pathLength);
            if (path_.empty() || path_.back() != '/') path_.push_back('/');
            path_.append(name, nameLength);

            struct stat st {};
            if (::fstatat(f.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                fail(errno, "cannot examine");
                continue;
            }
            const int depth = f.depth;
            const int parentFd = f.fd;
            WalkAction action = report(st, std::string_view(name, nameLength), depth, parentFd, name);
            if (halted_) break;
            if (!S_ISDIR(st.st_mode) || action != WalkAction::proceed || depth >= options_.maxDepth) continue;
            if (options_.oneFileSystem && st.st_dev != rootDevice_) continue;
            int child = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                fail(errno, "cannot open folder");
                continue;
            }
            if (!sameObject(child, st) || (options_.oneFileSystem && !onRootMount(child))) {
                ::close(child);
                continue;
            }
            // `f` may move when the frames grow; the name is copied first.
            const std::string childName(name, nameLength);
            enter(child, st, childName, depth + 1);
        }
    }

    // The next entry of a folder read ahead: what loop() does, with the
    // examining and opening already done (or left to do here).
    void visitListed(Frame& f) {
        Listed& l = *f.listed;
        if ((f.item >= l.items.size() && !l.cut) || f.fd < 0) {
            leave();
            return;
        }
        if (stop_.stop_requested() || f.item >= l.items.size()) {
            summary_.outcome = Outcome::cancelled;
            halted_ = true;
            return;
        }
        Listed::Item& it = l.items[f.item++];
        const char* name = l.names.data() + it.nameOffset;
        path_.resize(f.pathLength);
        if (path_.empty() || path_.back() != '/') path_.push_back('/');
        path_.append(name, it.nameLength);
        if (it.statError != 0) {
            fail(it.statError, "cannot examine");
            return;
        }
        const int depth = f.depth;
        const int parentFd = f.fd;
        const WalkAction action = report(it.st, std::string_view(name, it.nameLength), depth, parentFd, name);
        std::shared_ptr<Listed> child = std::move(it.listing);
        const bool enters = !halted_ && S_ISDIR(it.st.st_mode) && action == WalkAction::proceed &&
                            depth < options_.maxDepth && (!options_.oneFileSystem || it.st.st_dev == rootDevice_);
        if (!enters) {
            if (child) readAhead_->abandonLocked(*child);
            return;
        }
        const std::string childName(name, it.nameLength);
        switch (it.child) {
            case Listed::Child::failed:
                fail(it.childError, it.childWhat);
                return;
            case Listed::Child::listed:
                readAhead_->await(*child, buffer_);
                enterListed(std::move(child), childName);
                return;
            case Listed::Child::deferred: {
                const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0) {
                    fail(errno, "cannot open folder");
                    return;
                }
                if (!sameObject(fd, it.st) || !onRootMount(fd)) {
                    ::close(fd);
                    return;
                }
                auto listing = readAhead_->make(fd, depth + 1, it.st, false);
                readAhead_->process(*listing, buffer_);
                listing->state = Listed::State::done;
                enterListed(std::move(listing), childName);
                return;
            }
            case Listed::Child::none:
            case Listed::Child::notEntered:
                return;
        }
    }

    // A bind mount of the root's own device is another mount all the same:
    // with oneFileSystem its folder is reported but not entered.
    bool onRootMount(int fd) const {
        if (!rootMount_) return true;
        const auto key = MountKey::ofOpen(fd);
        return !key || key->sameAs(*rootMount_);
    }
};

}  // namespace

Entry entryOf(const struct stat& st, std::string_view path, std::string_view name, int depth, int parentFd,
              const char* atName) {
    Entry e;
    e.path = path;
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
    return e;
}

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

std::expected<Summary, Error> walkParallel(const std::string& root, const Visitor& visit, const ErrorHandler& onError,
                                           const Options& options, std::stop_token stop, std::size_t threads) {
    if (root.empty()) return std::unexpected(Error::fromErrno(ENOENT, "cannot examine an empty path"));
    if (threads == 0) return walk(root, visit, onError, options, std::move(stop));
    ReadAhead readAhead(options, stop);
    Walker walker(visit, onError, options, stop, &readAhead);
    std::expected<Summary, Error> result = Summary{};
    // The first iteration claimed is always the visitor's walk, so helpers
    // only ever wait while it runs.
    WorkPool::shared().parallelFor(
        threads + 1,
        [&](std::size_t i) {
            if (i == 0) {
                result = walker.run(root);
                readAhead.finish();
            } else {
                readAhead.helper();
            }
        },
        threads + 1);
    return result;
}

std::expected<Summary, Error> walkUnordered(const std::string& root, const Visitor& visit, const ErrorHandler& onError,
                                            const Options& options, std::stop_token stop, int splitDepth) {
    if (splitDepth < 1 || options.maxDepth <= splitDepth) return walk(root, visit, onError, options, std::move(stop));
    // Ends the other walks when one visitor answers stop, or when the caller cancels.
    std::stop_source ended;
    std::stop_callback forward(stop, [&] { ended.request_stop(); });
    std::optional<MountKey> rootMount;
    if (options.oneFileSystem) rootMount = MountKey::at(AT_FDCWD, root.c_str());

    std::vector<std::string> splits;
    Options top = options;
    top.maxDepth = splitDepth;
    auto summary = walk(
        root,
        [&](const Entry& e) {
            const auto action = visit(e);
            if (action != WalkAction::proceed || e.depth < splitDepth || !e.isDirectory()) return action;
            // A folder the one walk would not enter is not walked here either.
            if (options.oneFileSystem) {
                const auto key = MountKey::at(e.parentFd, e.atName);
                if (!key || !rootMount || !key->sameAs(*rootMount)) return WalkAction::skipDescendants;
            }
            splits.emplace_back(e.path);
            return WalkAction::skipDescendants;
        },
        onError, top, ended.get_token());
    if (!summary || summary->outcome != Outcome::completed) return summary;

    Options below = options;
    if (below.maxDepth != std::numeric_limits<int>::max()) below.maxDepth -= splitDepth;
    std::atomic<std::uint64_t> entries = 0;
    std::atomic<std::uint64_t> errors = 0;
    std::atomic<bool> stopped = false;
    WorkPool::shared().parallelFor(
        splits.size(),
        [&](std::size_t i) {
            auto r = walk(
                splits[i],
                [&](const Entry& e) {
                    // The folder itself was visited by the top walk.
                    if (e.depth == 0) return WalkAction::proceed;
                    Entry shifted = e;
                    shifted.depth += splitDepth;
                    const auto action = visit(shifted);
                    if (action == WalkAction::stop) {
                        stopped = true;
                        ended.request_stop();
                    }
                    return action;
                },
                onError, below, ended.get_token());
            if (r) {
                entries += r->entries - 1;
                errors += r->errors;
            } else {
                // Gone or unreadable since the top walk examined it.
                ++errors;
                if (onError && onError(r.error()) == WalkAction::stop) {
                    stopped = true;
                    ended.request_stop();
                }
            }
        },
        0, ended.get_token());
    summary->entries += entries;
    summary->errors += errors;
    if (stopped) {
        summary->outcome = Outcome::stopped;
    } else if (stop.stop_requested()) {
        summary->outcome = Outcome::cancelled;
    }
    return summary;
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
