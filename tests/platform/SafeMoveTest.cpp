/*
 * Checks that SafeMove gives a file a new name only when nothing occupies it, and that flushing
 * accepts a regular file but not a link, a folder or a missing name. Contents are read back after
 * a refusal to show that neither side changed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/SafeMove.h"
#include "support/TempDir.h"

namespace tessary {
namespace SafeMoveTest {

namespace fs = std::filesystem;

TEST(SafeMove, MovesOnlyToAFreeName) {
    test::TempDir dir;
    const fs::path from = dir.write("from.mp4", "new");
    ASSERT_TRUE(SafeMove::flushFile(from).has_value());

    // Every kind of entry at the target keeps its place and the source stays.
    const fs::path file = dir.write("file.mp4", "old");
    const fs::path folder = dir.mkdir("folder.mp4");
    const fs::path dangling = dir / "dangling.mp4";
    fs::create_symlink(dir / "nowhere", dangling);
    // The dangling link is the telling case: a check that follows links, as fs::exists does, would
    // call that name free.
    for (const fs::path& taken : {file, folder, dangling}) {
        const auto moved = SafeMove::moveNoReplace(from, taken);
        ASSERT_FALSE(moved.has_value()) << taken;
        EXPECT_EQ(moved.error().code, EEXIST);
        EXPECT_EQ(test::readFile(from), "new");
    }
    EXPECT_EQ(test::readFile(file), "old");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    ASSERT_TRUE(SafeMove::moveNoReplace(from, dir / "free.mp4").has_value());
    EXPECT_EQ(test::readFile(dir / "free.mp4"), "new");
    EXPECT_FALSE(fs::exists(from));
}

TEST(SafeMove, FlushRefusesWhatIsNotARegularFile) {
    test::TempDir dir;
    const fs::path target = dir.write("t.mp4", "x");
    // The link leads to a regular file, so a refusal can only come from the link itself.
    fs::create_symlink(target, dir / "link.mp4");
    EXPECT_FALSE(SafeMove::flushFile(dir / "link.mp4").has_value());
    EXPECT_FALSE(SafeMove::flushFile(dir.path()).has_value());
    EXPECT_FALSE(SafeMove::flushFile(dir / "missing").has_value());
}

}  // namespace SafeMoveTest
}  // namespace tessary
