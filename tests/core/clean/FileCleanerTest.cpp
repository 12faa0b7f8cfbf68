#include "core/clean/FileCleaner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>
#include <cerrno>

#include "Unprivileged.h"
#include "support/TempDir.h"

namespace tessary {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

TEST(FileCleanerRemoveEntry, RemovesALinkInsideAFolderAsTheLink) {
    TempDir t;
    auto target = t.write("elsewhere/keep.txt", "precious");
    t.write("item/a/b.txt", "x");
    fs::create_symlink(t / "elsewhere", t / "item/a/link-to-folder");
    fs::create_symlink(target, t / "item/link-to-file");

    ASSERT_TRUE(FileCleaner::removeEntry(t / "item"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t / "item")));
    EXPECT_EQ(test::readFile(target), "precious");
}

TEST(FileCleanerRemoveEntry, ALinkGivenAsTheEntryIsRemovedNotItsTarget) {
    TempDir t;
    t.write("real/file.txt", "x");
    fs::create_symlink(t / "real", t / "alias");
    ASSERT_TRUE(FileCleaner::removeEntry(t / "alias"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t / "alias")));
    EXPECT_TRUE(fs::exists(t / "real/file.txt"));
}

TEST(FileCleanerRemoveEntry, MissingEntryGivesENOENT) {
    TempDir t;
    auto r = FileCleaner::removeEntry(t / "nothing");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ENOENT);
}

TEST(FileCleanerRetry, ReadOnlyTreeOfTheUserIsRemovedAfterMakingItWritable) {
    TempDir t;
    t.write("tree/sub/deeper/f.txt", "x");
    t.write("tree/sub/g.txt", "y");
    fs::permissions(t / "tree/sub/deeper", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(t / "tree/sub", fs::perms::owner_read | fs::perms::owner_exec);

    int rc = test::runUnprivileged(t.path(), [&] {
        // The plain removal is refused: the tree is read-only for its owner.
        auto plain = FileCleaner::removeEntry(t / "tree");
        if (plain || plain.error().code != EACCES) return 1;
        auto r = FileCleaner::removeMakingWritable(t / "tree");
        return r ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(fs::exists(t / "tree"));
}

TEST(FileCleanerRetry, DenialInATreeBeingWrittenEndsBusyAfterOneLastAttempt) {
    TempDir t;
    auto f = t.write("tree/fresh.bin", "x");
    // A modification time after the removal started stands for a writer.
    const auto future = ::time(nullptr) + 3600;
    utimbuf times{future, future};
    ASSERT_EQ(::utime(f.c_str(), &times), 0);

    int attempts = 0;
    FileCleaner::Operations ops;
    ops.remove = [&](const fs::path& p) -> std::expected<void, Error> {
        ++attempts;
        return std::unexpected(Error::fromErrno(EACCES, "denied", p.string()));
    };
    auto r = FileCleaner::removeMakingWritable(t / "tree", ops);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, EBUSY);
    EXPECT_EQ(attempts, 2);  // nothing was read-only, so no second attempt before the pause
}

TEST(FileCleanerRetry, DenialWithoutWritesGivesTheFirstError) {
    TempDir t;
    t.write("tree/old.bin", "x");
    int attempts = 0;
    FileCleaner::Operations ops;
    ops.remove = [&](const fs::path& p) -> std::expected<void, Error> {
        ++attempts;
        return std::unexpected(Error::fromErrno(attempts == 1 ? EPERM : EIO, "denied", p.string()));
    };
    auto r = FileCleaner::removeMakingWritable(t / "tree", ops);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, EPERM);
    EXPECT_EQ(attempts, 1);
}

TEST(FileCleanerRetry, OtherErrorsAreNotRetried) {
    TempDir t;
    int attempts = 0;
    FileCleaner::Operations ops;
    ops.remove = [&](const fs::path& p) -> std::expected<void, Error> {
        ++attempts;
        return std::unexpected(Error::fromErrno(ENOENT, "gone", p.string()));
    };
    auto r = FileCleaner::removeMakingWritable(t / "x", ops);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ENOENT);
    EXPECT_EQ(attempts, 1);
}

TEST(FileCleanerWalks, HasFilesWrittenLooksNoFurtherThanItsLimit) {
    TempDir t;
    for (int i = 0; i < 5; ++i) t.write("tree/a" + std::to_string(i), "x");
    auto since = std::chrono::system_clock::now() + std::chrono::hours(1);
    EXPECT_FALSE(FileCleaner::hasFilesWritten(since, t / "tree"));
    auto f = t.write("tree/z/new", "x");
    const auto future = ::time(nullptr) + 7200;
    utimbuf times{future, future};
    ASSERT_EQ(::utime(f.c_str(), &times), 0);
    EXPECT_TRUE(FileCleaner::hasFilesWritten(since, t / "tree"));
    EXPECT_FALSE(FileCleaner::hasFilesWritten(since, t / "tree", 3));
    EXPECT_TRUE(FileCleaner::hasFilesWritten(since, t / "tree/z/new"));
}

TEST(FileCleanerWalks, MakeWritableChangesOnlyReadOnlyRealFolders) {
    TempDir t;
    t.mkdir("root/ro/inner");
    t.mkdir("root/rw");
    t.mkdir("outside");
    fs::create_symlink(t / "outside", t / "root/link");
    fs::permissions(t / "root/ro/inner", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(t / "root/ro", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(t / "outside", fs::perms::owner_read | fs::perms::owner_exec);

    EXPECT_EQ(FileCleaner::makeOwnDirectoriesWritable(t / "root"), 2u);
    auto writable = [](const fs::path& p) {
        return (fs::status(p).permissions() & fs::perms::owner_write) != fs::perms::none;
    };
    EXPECT_TRUE(writable(t / "root/ro"));
    EXPECT_TRUE(writable(t / "root/ro/inner"));
    EXPECT_FALSE(writable(t / "outside"));
    EXPECT_EQ(FileCleaner::makeOwnDirectoriesWritable(t / "root/link"), 0u);
}

}  // namespace
}  // namespace tessary
