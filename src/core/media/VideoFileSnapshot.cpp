/*
 * Reduces file-system attributes to a plain value that compares field by field, read from a path
 * or taken from a caller's own stat result.
 */
#include "core/media/VideoFileSnapshot.h"

#include <sys/stat.h>

namespace tessary {

std::optional<VideoFileSnapshot> VideoFileSnapshot::capture(const std::filesystem::path& path) {
    struct stat st {};
    // A failed lstat gives none, so a vanished file never matches an earlier snapshot.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return of(st);
}

VideoFileSnapshot VideoFileSnapshot::of(const struct stat& st) {
    return VideoFileSnapshot{static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                             static_cast<std::int64_t>(st.st_mtim.tv_nsec), static_cast<std::uint64_t>(st.st_ino),
                             static_cast<std::uint64_t>(st.st_dev)};
}

}  // namespace tessary
