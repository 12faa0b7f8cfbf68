/*
 * Opens a file's folder by walking down from a chosen root and keeps the descriptor, so that later
 * steps act on that folder and not on whatever its path has come to name. reach() fills the place;
 * pinned() and unpinned() translate between the descriptor's /proc path and the path the user
 * knows. snapshot() and scanned() look at entries through the descriptor and tell whether a file
 * is still the one the scan recorded.
 */
#include "core/folder/FolderPlace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/BeneathRoot.h"

namespace tessary::FolderCleaner {
namespace fs = std::filesystem;

std::expected<FolderPlace, Error> FolderPlace::reach(const std::string& root, const fs::path& file) {
    const auto refused = [&](int code) {
        return std::unexpected(Error::fromErrno(code, "cannot reach", file.string()));
    };
    const fs::path real = file.lexically_normal();
    if (!real.is_absolute() || !real.has_filename() || real.native().find('\0') != std::string::npos)
        return refused(EINVAL);
    const fs::path top = root.empty() ? real.parent_path() : fs::path(root).lexically_normal();
    fs::path relative = real.parent_path().lexically_relative(top);
    // An empty result means the two paths cannot be related, and a leading ".." that the folder
    // lies outside the root: root /a/b with file /a/c/x.jpg gives "../c".
    if (relative.empty() || (!relative.empty() && *relative.begin() == "..")) return refused(changed);
    if (relative == ".") relative.clear();
    // The root is taken as the user named it; below it nothing is followed.
    UniqueFd rootFd(::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd) return refused(errno);
    auto opened = BeneathRoot::openFolder(rootFd.get(), relative);
    if (!opened) {
        const int code = opened.error();
        // These three codes merge into `changed`; others, such as ENOENT or EACCES, reach the
        // caller as they are.
        return refused(code == ELOOP || code == EXDEV || code == ENOTDIR ? changed : code);
    }
    FolderPlace place;
    place.folder_ = std::move(*opened);
    // By the process's number rather than "self": a tool the cleanup runs
    // (ffmpeg) resolves the same path to the same folder.
    place.pinned_ = fs::path("/proc") / std::to_string(::getpid()) / "fd" / std::to_string(place.folder_.get());
    place.real_ = real.parent_path();
    place.name_ = real.filename().string();
    place.root_ = top.string();
    return place;
}

std::expected<FolderPlace, Error> FolderPlace::reach(const FolderMediaFile& file) {
    return reach(file.root, fs::path(file.url));
}

fs::path FolderPlace::pinned(const fs::path& path) const {
    const fs::path normal = path.lexically_normal();
    // Direct entries only: with real_ at /a/b, /a/b/x.jpg is translated, while /a/b/c/x.jpg comes
    // back untouched.
    return normal.parent_path() == real_ && normal.has_filename() ? at(normal.filename().string()) : path;
}

fs::path FolderPlace::unpinned(const fs::path& path) const {
    return path.parent_path() == pinned_ && path.has_filename() ? real(path.filename().string()) : path;
}

std::optional<VideoFileSnapshot> FolderPlace::snapshot(std::string_view name) const {
    struct stat st {};
    if (::fstatat(folder_.get(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return VideoFileSnapshot::of(st);
}

std::optional<VideoFileSnapshot> FolderPlace::scanned(const FolderMediaFile& file) const {
    auto now = snapshot(name_);
    if (!now || !matchesScan(*now, file)) return std::nullopt;
    return now;
}

bool matchesScan(const VideoFileSnapshot& now, const FolderMediaFile& file) {
    // Inode 0 stands for no recorded identity. The device is compared too, because inode numbers
    // are unique only within one file system.
    if (file.inode != 0 && (now.inode != file.inode || now.device != file.device)) return false;
    if (!file.modified) return true;
    const auto modified =
        std::chrono::system_clock::time_point{std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(now.modifiedSeconds) + std::chrono::nanoseconds(now.modifiedNanoseconds))};
    return now.size == file.size && modified == *file.modified;
}

}  // namespace tessary::FolderCleaner
