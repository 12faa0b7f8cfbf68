#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>

struct stat;

namespace tessary {

// The identity of a file at one moment: size, modification time (to the
// nanosecond), inode and device. A tool takes one before a long operation on
// a user's video and compares it with a fresh one before it deletes or
// replaces the file: any difference means the file changed meanwhile.
struct VideoFileSnapshot {
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;

    // The snapshot of the regular file at `path` itself (a final symbolic
    // link is not followed); none for a link, a folder, another kind of
    // entry or a path that cannot be read.
    [[nodiscard]] static std::optional<VideoFileSnapshot> capture(const std::filesystem::path& path);
    // The snapshot of attributes already read (stat, fstat, fstatat).
    [[nodiscard]] static VideoFileSnapshot of(const struct stat& attributes);

    bool operator==(const VideoFileSnapshot&) const = default;
};

}  // namespace tessary
