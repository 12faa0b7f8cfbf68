#include "platform/FileFlags.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "support/TempDir.h"

namespace tessary {
namespace FileFlagsTest {

namespace fs = std::filesystem;

// A plain file and folder carry no flag that refuses their removal; a link
// is not followed and a missing entry is an error, never "no flags".
TEST(FileFlagsTest, ReadsTheEntryItselfAndFailsWithoutOne) {
    test::TempDir t;
    const fs::path file = t.write("folder/file", "x");
    for (const fs::path& p : {file, file.parent_path()}) {
        const auto flags = FileFlags::read(p);
        ASSERT_TRUE(flags.has_value()) << p;
        EXPECT_FALSE(FileFlags::blocksRemoval(*flags)) << p;
    }
    fs::create_symlink(file, t / "link");
    const auto viaLink = FileFlags::read(t / "link");
    ASSERT_FALSE(viaLink.has_value());
    EXPECT_EQ(viaLink.error().code, ELOOP);
    const auto missing = FileFlags::read(t / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_TRUE(FileFlags::blocksRemoval(FileFlags::kImmutable | 0x80000u));
    EXPECT_TRUE(FileFlags::blocksRemoval(FileFlags::kAppendOnly));
    EXPECT_FALSE(FileFlags::blocksRemoval(0x80000u));
}

}  // namespace FileFlagsTest
}  // namespace tessary
