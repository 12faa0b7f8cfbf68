/*
 * Follows one private folder from creation to removal: only its owner has access, files in it are
 * created new or not at all, and leaving the scope deletes it.
 */
#include "platform/PrivateTempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/TempDir.h"

namespace tessary {
namespace PrivateTempDirTest {
namespace fs = std::filesystem;

TEST(PrivateTempDir, IsPrivateWritesExclusivelyAndIsRemovedWithEverythingInIt) {
    test::TempDir t;
    fs::path where;
    {
        auto dir = PrivateTempDir::create("job-", t.path());
        ASSERT_TRUE(dir);
        where = dir->path();
        struct stat st {};
        ASSERT_EQ(::stat(where.c_str(), &st), 0);
        // The mask drops the file type bits that st_mode also carries.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        auto file = dir->writeFile("a.heic", "data");
        ASSERT_TRUE(file);
        ASSERT_EQ(::stat(file->c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_FALSE(dir->writeFile("a.heic", "again"));  // exists
        fs::create_symlink(t.path() / "elsewhere", where / "link.heic");
        EXPECT_FALSE(dir->writeFile("link.heic", "x"));  // never through a link
        EXPECT_FALSE(fs::exists(t.path() / "elsewhere"));
        // A name that would leave the folder is refused.
        EXPECT_FALSE(dir->writeFile("../escape", "x"));
    }
    // The folder went with its owner at the end of the block, including the file and the link.
    EXPECT_FALSE(fs::exists(where));
}

}  // namespace PrivateTempDirTest
}  // namespace tessary
