/*
 * Checks that TakenPlace carries the times and mode of an original over to the file replacing it,
 * and that it refuses a symbolic link instead of acting on the link's target.
 */
#include "platform/TakenPlace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/OriginalAttributes.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

TEST(TakenPlace, TheNewFileKeepsTheOriginalsTimesAndMode) {
    test::TempDir dir;
    const fs::path original = dir.write("photo.jpg", "old");
    const fs::path replacement = dir.write(".new.jpg", "new");
    test::backdate(original);

    ASSERT_TRUE(TakenPlace::keep(original, replacement));
    test::expectBackdated(replacement);
    // stat reads metadata only, so this check does not itself disturb the access time.
    struct stat st {};
    ASSERT_EQ(::stat(replacement.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, test::kOriginalAccessed.tv_sec);
    EXPECT_EQ(st.st_atim.tv_nsec, test::kOriginalAccessed.tv_nsec);
}

TEST(TakenPlace, ALinkIsNeitherReadNorWritten) {
    test::TempDir dir;
    const fs::path target = dir.write("target.jpg", "target");
    const fs::path original = dir.write("photo.jpg", "old");
    // Backdating sets the original's times apart from those of the freshly written target, so a
    // write through the link would show as a changed modification time.
    test::backdate(original);
    const fs::path link = dir / "link.jpg";
    fs::create_symlink(target, link);
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);

    EXPECT_FALSE(TakenPlace::keep(original, link));
    EXPECT_FALSE(TakenPlace::read(link));
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

}  // namespace
}  // namespace tessary
