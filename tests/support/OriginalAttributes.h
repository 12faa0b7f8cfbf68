#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace tessary::test {

// File times and a mode no new file has by chance: an original whose
// replacement must keep them.
inline constexpr struct timespec kOriginalAccessed { 1716026400, 123456789 };
inline constexpr struct timespec kOriginalModified { 1716026412, 987654321 };
inline constexpr mode_t kOriginalMode = 0640;

inline void backdate(const std::filesystem::path& file) {
    const struct timespec times[2] = {kOriginalAccessed, kOriginalModified};
    ASSERT_EQ(::chmod(file.c_str(), kOriginalMode), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The file at `file` has the modification time of backdate() to the
// nanosecond and its mode.
inline void expectBackdated(const std::filesystem::path& file) {
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mtim.tv_sec, kOriginalModified.tv_sec) << file;
    EXPECT_EQ(st.st_mtim.tv_nsec, kOriginalModified.tv_nsec) << file;
    EXPECT_EQ(st.st_mode & 07777, kOriginalMode) << file;
}

}  // namespace tessary::test
