/*
 * Checks how entries are taken off the disk: singly, with a retry after a permission refusal, and
 * as whole scan items below a home folder and a system root. The tests build real trees in a
 * temporary folder and look at what is left, above all at the targets of links, which have to
 * survive. Failures that are hard to bring about are made by replacing a field of
 * FileCleaner::Operations, which also lets a test count the attempts. Errors come back through
 * std::expected, and pathErrorOf takes the failing path and its cause out of a result of clean.
 */
#include "core/clean/FileCleaner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>
#include <cerrno>

#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace tessary {
namespace FileCleanerTest {
namespace fs = std::filesystem;
using test::TempDir;

// One link points to a folder and one to a file, at different depths. A walk that followed either
// would reach keep.txt.
TEST(FileCleanerRemoveEntry, RemovesALinkInsideAFolderAsTheLink) {
    TempDir t;
    auto target = t.write("elsewhere/keep.txt", "precious");
    t.write("item/a/b.txt", "x");
    fs::create_symlink(t / "elsewhere", t / "item/a/link-to-folder");
    fs::create_symlink(target, t / "item/link-to-file");

    ASSERT_TRUE(FileCleaner::removeEntry(t / "item"));
    // symlink_status does not follow links. A plain exists would also call a link with a missing
    // target gone, and so hide one that was left behind.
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
    // A folder without its write bit refuses the removal of its entries, while read and exec still
    // let a walk list it. Two nested folders are locked, so opening just the outer one would not
    // be enough.
    fs::permissions(t / "tree/sub/deeper", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(t / "tree/sub", fs::perms::owner_read | fs::perms::owner_exec);

    // Root is not held back by permission bits, so the refusal shows only for an ordinary user.
    // The body reports by number: 1 when the plain removal was not refused with EACCES, 2 when the
    // retry failed, 0 when all went as expected.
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
    ops.remove = [&](const FileCleaner::Entry& e) -> std::expected<void, Error> {
        ++attempts;
        return std::unexpected(Error::fromErrno(EACCES, "denied", e.path.string()));
    };
    auto r = FileCleaner::removeMakingWritable(t / "tree", ops);
    ASSERT_FALSE(r);
    // EBUSY is the error reported, and the EACCES that the removal met is kept as its underlying
    // cause.
    EXPECT_EQ(r.error(), ErrorCause::make(ErrorCause::posixDomain, EBUSY, ErrorCause::posix(EACCES)));
    EXPECT_EQ(attempts, 2);  // nothing was read-only, so no second attempt before the pause
}

TEST(FileCleanerRetry, DenialWithoutWritesGivesTheFirstError) {
    TempDir t;
    t.write("tree/old.bin", "x");
    int attempts = 0;
    FileCleaner::Operations ops;
    ops.remove = [&](const FileCleaner::Entry& e) -> std::expected<void, Error> {
        ++attempts;
        // A second attempt would answer EIO, so the error code as well as the count would give it
        // away. The file was written before the removal began, so nothing points to a writer and
        // EPERM stands.
        return std::unexpected(Error::fromErrno(attempts == 1 ? EPERM : EIO, "denied", e.path.string()));
    };
    auto r = FileCleaner::removeMakingWritable(t / "tree", ops);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ErrorCause::posix(EPERM));
    EXPECT_EQ(attempts, 1);
}

TEST(FileCleanerRetry, OtherErrorsAreNotRetried) {
    TempDir t;
    int attempts = 0;
    FileCleaner::Operations ops;
    // The path need not exist, since this replacement answers in place of the real removal. ENOENT
    // is no permission refusal, and neither waiting nor changing modes would help.
    ops.remove = [&](const FileCleaner::Entry& e) -> std::expected<void, Error> {
        ++attempts;
        return std::unexpected(Error::fromErrno(ENOENT, "gone", e.path.string()));
    };
    auto r = FileCleaner::removeMakingWritable(t / "x", ops);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ErrorCause::posix(ENOENT));
    EXPECT_EQ(attempts, 1);
}

TEST(FileCleanerWalks, HasFilesWrittenLooksNoFurtherThanItsLimit) {
    TempDir t;
    for (int i = 0; i < 5; ++i) t.write("tree/a" + std::to_string(i), "x");
    // An hour ahead, so the five files just written count as older. The file added later is dated
    // two hours ahead, an hour past this point.
    auto since = std::chrono::system_clock::now() + std::chrono::hours(1);
    EXPECT_FALSE(FileCleaner::hasFilesWritten(since, t / "tree"));
    auto f = t.write("tree/z/new", "x");
    const auto future = ::time(nullptr) + 7200;
    utimbuf times{future, future};
    ASSERT_EQ(::utime(f.c_str(), &times), 0);
    EXPECT_TRUE(FileCleaner::hasFilesWritten(since, t / "tree"));
    // The tree is the same as one line above, so false here means nothing was found within the
    // limit of 3, not that nothing was written.
    EXPECT_FALSE(FileCleaner::hasFilesWritten(since, t / "tree", 3));
    // The starting path may be a file, which is then looked at itself.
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

    // The two are ro and ro/inner. The root folder and rw can already be written and are not
    // counted, and outside is reachable just through a link, which is not followed.
    EXPECT_EQ(FileCleaner::makeOwnDirectoriesWritable(t / "root"), 2u);
    auto writable = [](const fs::path& p) {
        return (fs::status(p).permissions() & fs::perms::owner_write) != fs::perms::none;
    };
    EXPECT_TRUE(writable(t / "root/ro"));
    EXPECT_TRUE(writable(t / "root/ro/inner"));
    EXPECT_FALSE(writable(t / "outside"));
    EXPECT_EQ(FileCleaner::makeOwnDirectoriesWritable(t / "root/link"), 0u);
}

// The one entry that emptying a container leaves in place.
constexpr std::string_view kMetadata = ".com.apple.containermanagerd.metadata.plist";

// A container with its metadata file and two data files. Members are initialised in the order they
// are declared, home from t and container from home, so that order has to stay.
struct ContainerFixture {
    TempDir t;
    fs::path home = t / "home";
    fs::path container = home / "Library/Containers/com.example.gone";

    ContainerFixture() {
        t.write("home/Library/Containers/com.example.gone/" + std::string(kMetadata), "<plist/>");
        t.writeSized("home/Library/Containers/com.example.gone/Data/Library/Caches/blob", 8192);
        t.write("home/Library/Containers/com.example.gone/Data/.hidden", "x");
    }
    ScanItem item() const {
        // The size 999 and the count 9 match nothing on disk, so a record that copied them instead
        // of measuring would show.
        return ScanItem{.url = FileUrl::directory(container), .name = "Gone", .size = 999, .fileCount = 9};
    }
    FileCleaner::Roots roots() const { return {home, t.path()}; }
    // Lists the top level only, in whatever order the directory gives. The comparison made with it
    // expects a single name, so the order does not matter.
    std::vector<std::string> remaining() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(container)) names.push_back(e.path().filename().string());
        return names;
    }
};

// Gives the PathError held by a failed clean. For a success or for a bare ErrorCause it returns an
// empty PathError, so the caller's comparison fails instead of std::get throwing.
PathError pathErrorOf(const std::expected<CleanRecordItem, FileCleaner::Failure>& r) {
    EXPECT_FALSE(r.has_value());
    if (r || !std::holds_alternative<PathError>(r.error())) return {};
    return std::get<PathError>(r.error());
}

TEST(FileCleanerContainers, AContainerIsEmptiedButKeepsItsMetadata) {
    ContainerFixture f;
    auto r = FileCleaner::clean(f.item(), f.roots());
    ASSERT_TRUE(r);
    EXPECT_EQ(f.remaining(), std::vector<std::string>{std::string(kMetadata)});
    EXPECT_EQ(r->method, "containerContents");
    EXPECT_EQ(r->path, f.container.string());
    EXPECT_EQ(r->fileCount, 2);  // measured: the two data files, not the metadata
    // A lower bound, because .hidden adds to the 8192 bytes of the blob and space is taken in
    // whole blocks.
    EXPECT_GE(r->size, 8192);
}

TEST(FileCleanerContainers, AContainerWithOnlyItsMetadataSucceedsEmpty) {
    ContainerFixture f;
    fs::remove_all(f.container / "Data");
    auto r = FileCleaner::clean(f.item(), f.roots());
    ASSERT_TRUE(r);
    // Nothing to remove still counts as success, and the record says 0 and 0 rather than the
    // item's 999 and 9.
    EXPECT_EQ(*r, (CleanRecordItem{"Gone", f.container.string(), 0, "containerContents", 0}));
}

TEST(FileCleanerContainers, AContainerRefilledWhileEmptiedFailsBusyAtTheNewEntry) {
    ContainerFixture f;
    FileCleaner::Operations ops;
    // Removes the entry for real and then writes a new file, as a running app might. The removal's
    // own result is passed on, so the failure can come only from finding the container not empty
    // afterwards.
    ops.remove = [&](const FileCleaner::Entry& e) {
        auto r = FileCleaner::removeAt(e);
        f.t.write("home/Library/Containers/com.example.gone/refill.db", "new");
        return r;
    };
    auto err = pathErrorOf(FileCleaner::clean(f.item(), f.roots(), ops));
    EXPECT_EQ(err, (PathError{(f.container / "refill.db").string(), ErrorCause::posix(EBUSY)}));
    EXPECT_TRUE(fs::exists(f.container / kMetadata));
}

TEST(FileCleanerContainers, AnIncompleteMeasurementRemovesNothing) {
    ContainerFixture f;
    FileCleaner::Operations ops;
    // Measuring comes before removing, so a measurement that could not finish stops the clean
    // while the data is still there. The error names the container, not an entry in it.
    ops.measure = [](const fs::path&, const std::set<std::string>&) {
        return FileCleaner::Measurement{.size = 1, .count = 1, .complete = false};
    };
    auto err = pathErrorOf(FileCleaner::clean(f.item(), f.roots(), ops));
    EXPECT_EQ(err, (PathError{f.container.string(), ErrorCause::make(ErrorCause::cocoaDomain, 257)}));
    EXPECT_TRUE(fs::exists(f.container / "Data/Library/Caches/blob"));
}

TEST(FileCleanerContainers, ALinkWhereAContainerWouldBeIsRemovedAsTheLink) {
    ContainerFixture f;
    fs::create_symlink(f.container, f.home / "Library/Containers/alias");
    // A listing gives a link a file URL, whatever it points to.
    ScanItem item{.url = FileUrl::file(f.home / "Library/Containers/alias"), .name = "alias"};
    auto r = FileCleaner::clean(item, f.roots());
    ASSERT_TRUE(r);
    // The link sits where containers do, but it is deleted as a link instead of being emptied as a
    // container, so the data behind it stays.
    EXPECT_EQ(r->method, "delete");
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.home / "Library/Containers/alias")));
    EXPECT_TRUE(fs::exists(f.container / "Data/.hidden"));
}

TEST(FileCleanerKeepRoot, KeepsTheFolderAndTheNamedChildren) {
    TempDir t;
    t.write("cache/keep.db", "k");
    t.write("cache/drop/inner", "d");
    t.write("cache/.drop-hidden", "h");
    ScanItem item{.url = FileUrl::directory(t / "cache"), .name = "cache", .size = 5, .fileCount = 3};
    item.keepRoot = true;
    item.keepChildren = std::vector<std::string>{"keep.db"};
    // Both sizes are read before the clean, while the files still exist. The folder drop goes too,
    // but it adds nothing to the expected size or to the count of 2.
    struct stat inner {};
    struct stat hidden {};
    ASSERT_EQ(::lstat((t / "cache/drop/inner").c_str(), &inner), 0);
    ASSERT_EQ(::lstat((t / "cache/.drop-hidden").c_str(), &hidden), 0);
    auto r = FileCleaner::clean(item, {t / "home", t.path()});
    ASSERT_TRUE(r);
    // What went, not what the scan saw: the kept file is not counted.
    EXPECT_EQ(*r, (CleanRecordItem{"cache", (t / "cache").string(), (inner.st_blocks + hidden.st_blocks) * 512,
                                   "delete", 2}));
    EXPECT_TRUE(fs::exists(t / "cache/keep.db"));
    EXPECT_FALSE(fs::exists(t / "cache/drop"));
    EXPECT_FALSE(fs::exists(t / "cache/.drop-hidden"));

    // Without named children the folder itself is all that is kept, and keep.db goes as well.
    item.keepChildren.reset();
    ASSERT_TRUE(FileCleaner::clean(item, {t / "home", t.path()}));
    EXPECT_TRUE(fs::is_empty(t / "cache"));
}

TEST(FileCleanerKeepRoot, ALinkOrAFileIsRemovedWhole) {
    TempDir t;
    auto target = t.write("target/file", "stays");
    fs::create_symlink(t / "target", t / "link");
    t.write("plain", "x");
    for (const char* name : {"link", "plain"}) {
        ScanItem item{.url = FileUrl::file(t / name), .name = name};
        // keepRoot has an effect only on a real folder. Emptying the link as if it were one would
        // delete the file in its target.
        item.keepRoot = true;
        ASSERT_TRUE(FileCleaner::clean(item, {t / "home", t.path()})) << name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(t / name))) << name;
    }
    EXPECT_EQ(test::readFile(target), "stays");
}

TEST(FileCleanerItems, AMissingExtraPathFailsAfterTheFirstPathWasRemoved) {
    TempDir t;
    t.write("first/a", "x");
    ScanItem item{.url = FileUrl::directory(t / "first"), .name = "two"};
    item.extraURLs = {FileUrl::directory(t / "second"), FileUrl::directory(t / "third")};
    t.write("third/c", "x");
    // Paths are taken in order, url first and then extraURLs. The clean stops at the missing
    // second: first is already gone and is not brought back, and third is not reached.
    auto err = pathErrorOf(FileCleaner::clean(item, {t / "home", t.path()}));
    EXPECT_EQ(err, (PathError{(t / "second").string(), ErrorCause::posix(ENOENT)}));
    EXPECT_FALSE(fs::exists(t / "first"));
    EXPECT_TRUE(fs::exists(t / "third/c"));
}

TEST(FileCleanerItems, ItemsOfOtherCleanersAreRefusedUntouched) {
    TempDir t;
    t.write("x/file", "x");
    ScanItem base{.url = FileUrl::directory(t / "x"), .name = "x"};
    // Each copy gets one mark that hands it to another cleaner, so each mark has to be enough for
    // a refusal by itself.
    std::vector<ScanItem> refused(4, base);
    refused[0].readOnly = true;
    refused[1].runtimeID = "rt";
    refused[2].deviceID = "dev";
    refused[3].adminCleanup = AdminCleanupAction::removeItem;
    for (const auto& item : refused) {
        auto r = FileCleaner::clean(item, {t / "home", t.path()});
        ASSERT_FALSE(r);
        // The refusal concerns the item as a whole, so it is a bare ErrorCause and names no path.
        ASSERT_TRUE(std::holds_alternative<ErrorCause>(r.error()));
        EXPECT_EQ(std::get<ErrorCause>(r.error()), ErrorCause::make(ErrorCause::cocoaDomain, 513));
    }
    EXPECT_TRUE(fs::exists(t / "x/file"));
}

}  // namespace FileCleanerTest
}  // namespace tessary
