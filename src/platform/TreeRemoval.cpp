#include "platform/TreeRemoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/UniqueFd.h"

namespace tessary::TreeRemoval {
namespace fs = std::filesystem;
namespace {

constexpr int kListFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr unsigned kWalkMask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_MTIME | STATX_BTIME | STATX_MNT_ID;

}  // namespace

std::expected<std::vector<std::string>, int> listNames(int fd) {
    const int dupFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dupFd < 0) return std::unexpected(errno);
    DIR* dir = ::fdopendir(dupFd);
    if (dir == nullptr) {
        const int err = errno;
        ::close(dupFd);
        return std::unexpected(err);
    }
    // The duplicate shares its position with `fd`: a folder listed before
    // would read as empty.
    ::rewinddir(dir);
    std::vector<std::string> names;
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
        errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) return std::unexpected(err);
    return names;
}

namespace {

// A failed step: what was attempted and its errno.
struct StepError {
    int code = 0;
    const char* what = "";
};

// The folders from the entry a walk started at down to the one being
// listed. Only the deepest kOpenFolders keep their descriptors; a shallower
// one is opened again through ".." when the walk climbs back to it.
class FolderStack {
public:
    FolderStack(int baseFd, const MountKey& mount) : baseFd_(baseFd), mount_(mount) {}

    bool empty() const { return frames_.empty(); }
    std::size_t depth() const { return frames_.size(); }
    int topFd() const { return frames_.back().fd.get(); }

    // The next name of the deepest folder to handle, or nullptr when it is
    // done.
    const std::string* nextName() {
        Frame& top = frames_.back();
        return top.next < top.names.size() ? &top.names[top.next++] : nullptr;
    }

    // Opens the folder `name` in the deepest folder (or in the base folder
    // when none is open yet) and lists it.
    std::expected<void, StepError> push(const std::string& name) {
        const int in = frames_.empty() ? baseFd_ : topFd();
        UniqueFd fd(::openat(in, name.c_str(), kListFlags));
        if (!fd) return std::unexpected(StepError{errno, "cannot open folder"});
        struct statx sx {};
        if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_MNT_ID, &sx) != 0) {
            return std::unexpected(StepError{errno, "cannot read folder"});
        }
        // Checked on the opened folder itself, so that a mount placed after
        // the folder's values were read is still seen.
        if (!MountKey::of(sx).sameAs(mount_)) {
            return std::unexpected(StepError{EBUSY, "another file system is mounted here"});
        }
        auto names = listNames(fd.get());
        if (!names) return std::unexpected(StepError{names.error(), "cannot list folder"});
        frames_.push_back(Frame{std::move(fd), name, MountKey::of(sx).device, sx.stx_ino, std::move(*names), 0});
        if (frames_.size() - firstOpen_ > kOpenFolders) frames_[firstOpen_++].fd.reset();
        return {};
    }

    // The open folder holding the deepest folder, opened again when its
    // descriptor was let go. The folder met through ".." must be the one
    // listed before: a folder moved elsewhere meanwhile is not followed.
    std::expected<int, StepError> parentOfTop() {
        if (frames_.size() == 1) return baseFd_;
        Frame& parent = frames_[frames_.size() - 2];
        if (!parent.fd) {
            UniqueFd fd(::openat(topFd(), "..", kListFlags));
            if (!fd) return std::unexpected(StepError{errno, "cannot open folder"});
            struct stat st {};
            if (::fstat(fd.get(), &st) != 0) return std::unexpected(StepError{errno, "cannot read folder"});
            if (st.st_dev != parent.device || st.st_ino != parent.inode) {
                return std::unexpected(StepError{ESTALE, "folder moved while it was worked on"});
            }
            parent.fd = std::move(fd);
            firstOpen_ = frames_.size() - 2;
        }
        return parent.fd.get();
    }

    // Leaves the deepest folder; gives its name in its parent.
    std::string pop() {
        std::string name = std::move(frames_.back().name);
        frames_.pop_back();
        if (firstOpen_ > frames_.size()) firstOpen_ = frames_.size();
        return name;
    }

    // The path of `child` inside the deepest folder (none: the deepest
    // folder itself), for errors; `shown` is the path of the first entry.
    fs::path pathOf(const fs::path& shown, const std::string* child = nullptr) const {
        fs::path p = shown;
        for (std::size_t i = 1; i < frames_.size(); ++i) p /= frames_[i].name;
        if (child) p /= *child;
        return p;
    }

private:
    struct Frame {
        UniqueFd fd;
        std::string name;
        dev_t device = 0;
        std::uint64_t inode = 0;
        std::vector<std::string> names;
        std::size_t next = 0;
    };

    int baseFd_;
    MountKey mount_;
    std::vector<Frame> frames_;
    std::size_t firstOpen_ = 0;  // frames below this index hold no descriptor
};

}  // namespace

std::expected<void, Error> removeAt(int parentFd, const std::string& name, const MountKey& mount, const fs::path& shown,
                                    Tally* tally) {
    const auto fail = [](const StepError& e, const fs::path& where) {
        return std::unexpected(Error::fromErrno(e.code, e.what, where.string()));
    };
    // Called once the entry whose values `st` holds is unlinked.
    const auto count = [tally](const struct stat& st) {
        if (tally == nullptr || !S_ISREG(st.st_mode)) return;
        ++tally->files;
        if (st.st_nlink <= 1) tally->bytes += static_cast<std::int64_t>(st.st_blocks) * 512;
    };
    struct stat st {};
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail({errno, "cannot read entry"}, shown);
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(parentFd, name.c_str(), 0) != 0) return fail({errno, "cannot remove file"}, shown);
        count(st);
        return {};
    }
    FolderStack stack(parentFd, mount);
    if (auto pushed = stack.push(name); !pushed) return fail(pushed.error(), shown);
    while (!stack.empty()) {
        if (const std::string* child = stack.nextName()) {
            if (::fstatat(stack.topFd(), child->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                return fail({errno, "cannot read entry"}, stack.pathOf(shown, child));
            }
            if (!S_ISDIR(st.st_mode)) {
                if (::unlinkat(stack.topFd(), child->c_str(), 0) != 0) {
                    return fail({errno, "cannot remove file"}, stack.pathOf(shown, child));
                }
                count(st);
            } else if (auto pushed = stack.push(*child); !pushed) {
                return fail(pushed.error(), stack.pathOf(shown, child));
            }
            continue;
        }
        auto holder = stack.parentOfTop();
        if (!holder) return fail(holder.error(), stack.pathOf(shown));
        const std::string done = stack.pop();
        if (::unlinkat(*holder, done.c_str(), AT_REMOVEDIR) != 0) {
            return fail({errno, "cannot remove folder"}, stack.empty() ? shown : stack.pathOf(shown, &done));
        }
    }
    return {};
}

void walk(int parentFd, const std::string& name, const MountKey& mount,
          const std::function<Visit(const Visited&)>& visit) {
    struct statx sx {};
    if (::statx(parentFd, name.c_str(), AT_SYMLINK_NOFOLLOW, kWalkMask, &sx) != 0) return;
    if (!MountKey::of(sx).sameAs(mount)) return;
    Visit v = visit(Visited{parentFd, name, sx, 0});
    if (v != Visit::proceed || !S_ISDIR(sx.stx_mode)) return;
    FolderStack stack(parentFd, mount);
    if (!stack.push(name)) return;
    while (!stack.empty()) {
        if (const std::string* child = stack.nextName()) {
            if (::statx(stack.topFd(), child->c_str(), AT_SYMLINK_NOFOLLOW, kWalkMask, &sx) != 0) continue;
            if (!MountKey::of(sx).sameAs(mount)) continue;
            v = visit(Visited{stack.topFd(), *child, sx, stack.depth()});
            if (v == Visit::stop) return;
            if (v == Visit::proceed && S_ISDIR(sx.stx_mode)) (void)stack.push(*child);
            continue;
        }
        if (!stack.parentOfTop()) return;
        (void)stack.pop();
    }
}

}  // namespace tessary::TreeRemoval
