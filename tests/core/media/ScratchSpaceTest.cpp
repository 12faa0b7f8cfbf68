/*
 * Checks the naming, space accounting and clean-up of scratch files, and the snapshots that tell
 * whether a video file was replaced. The purge tests build folders, set back the dates of their
 * entries and compare the number purgeStale() returns with what is left on disk. Age alone does
 * not decide: the name, the newest content of a folder and the replacement journal can each keep
 * an entry. The snapshot test changes one file in two ways while holding its size and date fixed.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "core/media/ScratchSpace.h"
#include "core/media/VideoFileSnapshot.h"
#include "support/TempDir.h"

namespace tessary {
namespace ScratchSpaceTest {

namespace fs = std::filesystem;
using Clock = ScratchSpace::Clock;
constexpr std::int64_t GiB = 1024LL * 1024 * 1024;

// Sets an entry's modification time (the link itself for a link).
void setModified(const fs::path& p, Clock::time_point when) {
    // The system call wants whole seconds and the remaining nanoseconds apart: 1,500,000,000 ns
    // becomes 1 and 500,000,000. The first pair is the access time, the second the modification
    // time.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

TEST(ScratchSpace, TempNamesAreFreshHiddenAndRecognised) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string name = ScratchSpace::tempName();
        // 14 characters of prefix and 36 that differ from name to name.
        EXPECT_EQ(name.size(), 50U);
        EXPECT_TRUE(name.starts_with(".morvanta-tmp-"));
        EXPECT_TRUE(ScratchSpace::isTempName(name));
        // The rest of the name is compared with its own upper-case form, so it holds no lower-case
        // letters. The cast to unsigned char is needed because std::toupper is undefined for
        // negative values.
        EXPECT_EQ(name.substr(14), [&] {
            std::string upper = name.substr(14);
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return upper;
        }());
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), 50U);

    // The three prefixes count even with nothing after them, but they must stand at the very start
    // and in lower case.
    const std::pair<std::string_view, bool> names[] = {
        {".morvanta-tmp-x.mp4", true}, {".morvanta-crop-1", true},
        {".morvanta-repair-", true},   {"morvanta-tmp-x", false},
        {".Morvanta-tmp-x", false},    {"a.morvanta-tmp-x", false},
        {".morvanta-other-x", false},  {"", false},
    };
    for (auto [name, expected] : names) EXPECT_EQ(ScratchSpace::isTempName(name), expected) << name;
}

TEST(ScratchSpace, SpaceRules) {
    // Twice the size plus 200 MiB: 0 gives 209,715,200, and 1 GiB gives 2,147,483,648 more. Where
    // doubling would overflow, the result stays at the largest value instead of turning negative.
    EXPECT_EQ(ScratchSpace::requiredBytes(0), 209'715'200);
    EXPECT_EQ(ScratchSpace::requiredBytes(GiB), 2'357'198'848);
    EXPECT_EQ(ScratchSpace::requiredBytes(std::numeric_limits<std::int64_t>::max()),
              std::numeric_limits<std::int64_t>::max());

    // The second and third amounts together must fit in the first: 9 + 2 exceeds 10, while 8 + 2
    // fits exactly. An unknown amount of free space does not block. A negative request earns no
    // credit, or 10 - 5 would wrongly fit in 9.
    EXPECT_FALSE(ScratchSpace::canReserve(10 * GiB, 9 * GiB, 2 * GiB));
    EXPECT_TRUE(ScratchSpace::canReserve(10 * GiB, 8 * GiB, 2 * GiB));
    EXPECT_TRUE(ScratchSpace::canReserve(std::nullopt, 100 * GiB, 100 * GiB));
    EXPECT_FALSE(ScratchSpace::canReserve(9 * GiB, 10 * GiB, 0));
    EXPECT_FALSE(ScratchSpace::canReserve(9 * GiB, 10 * GiB, -5 * GiB));

    // No reading at all stays unknown, which differs from 0; a negative reading becomes 0.
    EXPECT_EQ(ScratchSpace::resolveAvailable(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(ScratchSpace::resolveAvailable(std::nullopt, -5), 0);
    EXPECT_EQ(ScratchSpace::resolveAvailable(100, 300), 300);
    EXPECT_EQ(ScratchSpace::resolveAvailable(700, std::nullopt), 700);
}

TEST(ScratchSpace, FoldersVolumesAndFreeSpace) {
    test::TempDir dir;
    const auto video = dir.write("v/clip.mp4", "x");
    EXPECT_EQ(ScratchSpace::directory(video, "/fallback"), video.parent_path());
    EXPECT_EQ(ScratchSpace::directory(dir / "missing/clip.mp4", "/fallback"), fs::path("/fallback"));

    const auto available = ScratchSpace::availableBytes(dir.path());
    ASSERT_TRUE(available);
    EXPECT_GT(*available, 0);
    EXPECT_EQ(ScratchSpace::availableBytes(dir / "missing"), std::nullopt);
    // The same size, about 2.3 × 10^18 bytes, passes where the free space is unknown and fails
    // where it can be measured.
    EXPECT_TRUE(ScratchSpace::hasRoom(std::numeric_limits<std::int64_t>::max() / 4, dir / "missing"));
    EXPECT_FALSE(ScratchSpace::hasRoom(std::numeric_limits<std::int64_t>::max() / 4, dir.path()));

    EXPECT_EQ(ScratchSpace::volumeKey(video), ScratchSpace::volumeKey(dir.path()));
    // /proc is a mount of its own, so its key must differ from that of the temporary folder.
    EXPECT_NE(ScratchSpace::volumeKey(video), ScratchSpace::volumeKey("/proc"));
    // A path that does not exist falls back to its own text, with doubled slashes and "." removed.
    EXPECT_EQ(ScratchSpace::volumeKey("/no/such//place/./x"), "/no/such/place/x");
}

TEST(ScratchSpace, PurgeRemovesOnlyStaleTemporaryEntriesAndNeverFollowsLinks) {
    test::TempDir dir;
    // One fixed `now` serves both the dates and the purge, so the time the test takes cannot move
    // an entry over the limit.
    const auto now = Clock::now();
    const auto ago = [&](int seconds) { return now - std::chrono::seconds(seconds); };

    const auto kept = dir.write(".morvanta-tmp-kept.mp4", "a");
    // Exactly at the limit is kept; one second more, as for the next file, is removed.
    setModified(kept, ago(3600));
    const auto stale = dir.write(".morvanta-tmp-stale.mp4", "a");
    setModified(stale, ago(3601));
    const auto crop = dir.write(".morvanta-crop-old.mov", "a");
    setModified(crop, ago(90'000));
    const auto userFile = dir.write("holiday.mp4", "a");
    setModified(userFile, ago(900'000));

    // A folder whose own date is old but whose child was written a minute ago.
    const auto busy = dir.mkdir(".morvanta-repair-busy");
    const auto busyChild = dir.write(".morvanta-repair-busy/part", "a");
    setModified(busyChild, ago(60));
    // The folder's date is set last, because creating a file in it renews that date. The folders
    // below are dated from the inside out for the same reason.
    setModified(busy, ago(90'000));
    // A folder whose children are all old goes with everything in it.
    const auto idle = dir.mkdir(".morvanta-tmp-idle");
    setModified(dir.write(".morvanta-tmp-idle/deep/part", "a"), ago(90'000));
    setModified(idle / "deep", ago(90'000));
    setModified(idle, ago(90'000));

    // A stale link to a user's file outside: the link goes, the file stays.
    test::TempDir outside;
    const auto target = outside.write("precious.mp4", "keep me");
    const auto link = dir / ".morvanta-tmp-link";
    fs::create_symlink(target, link);
    setModified(link, ago(90'000));
    // A stale link to a folder: the folder's content is never entered.
    const auto folderLink = dir / ".morvanta-tmp-dirlink";
    fs::create_symlink(outside.path(), folderLink);
    setModified(folderLink, ago(90'000));

    // The five are `stale`, `crop`, `idle` and the two links; a folder counts once, whatever it
    // holds.
    EXPECT_EQ(ScratchSpace::purgeStale(dir.path(), std::chrono::seconds(3600), now), 5U);
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(crop));
    EXPECT_TRUE(fs::exists(userFile));
    EXPECT_TRUE(fs::exists(busyChild));
    EXPECT_FALSE(fs::exists(idle));
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_FALSE(fs::is_symlink(folderLink));
    EXPECT_EQ(test::readFile(target), "keep me");

    EXPECT_EQ(ScratchSpace::purgeStale(dir / "missing"), 0U);
}

// An original waits for the recovery step under a scratch name that the
// replacement journal names: no purge removes it, however old, nor what a
// damaged journal kept aside beside it mentions (read as text, as it no
// longer parses).
TEST(ScratchSpace, ThePurgeSparesWhatTheReplacementJournalNames) {
    test::TempDir dir;
    const auto old = Clock::now() - std::chrono::hours(30);
    const fs::path journal =
        dir.write("data/pending-replacements.json", R"([{"backup":"file:///x/.morvanta-tmp-PARKED/p.jpg"}])");
    // The text breaks off inside the name, so it is not valid JSON, yet ".morvanta-crop-KE" can
    // still be found in it.
    dir.write("data/pending-replacements-damaged-20260101T000000Z.json", R"([{"backup":"file:///x/.morvanta-crop-KE)");
    const auto parked = dir.mkdir("photos/.morvanta-tmp-PARKED");
    setModified(dir.write("photos/.morvanta-tmp-PARKED/p.jpg", "the original"), old);
    setModified(parked, old);
    // This is a plain file, and a damaged journal by itself does not protect those, as the next
    // test shows. It survives because it is mentioned, while the equally old file below is
    // removed.
    const auto named = dir.write("photos/.morvanta-crop-KE", "named in the damaged journal");
    setModified(named, old);
    const auto stale = dir.write("photos/.morvanta-repair-STALE", "named nowhere");
    setModified(stale, old);

    EXPECT_EQ(ScratchSpace::purgeStale(dir / "photos", std::chrono::seconds(3600), Clock::now(), journal), 1U);
    EXPECT_EQ(test::readFile(parked / "p.jpg"), "the original");
    EXPECT_TRUE(fs::exists(named));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(ScratchSpace::journalPath(dir / "home-data"), dir / "home-data/Tessary/pending-replacements.json");
}

// A journal that does not parse (cut short before the recovery step) or a
// damaged copy kept aside may have lost the name of a parked original: the
// purge then keeps every stale scratch folder holding anything, and still
// removes empty folders and plain scratch files. A sound journal changes
// nothing.
TEST(ScratchSpace, ADamagedJournalKeepsEveryScratchFolderHoldingAFile) {
    // Names a folder other than the parked one, so a sound journal gives that one no protection.
    // The string must outlive `cases`, which keeps just a pointer to its text.
    const std::string note = R"([{"backup":"file:///x/.morvanta-tmp-OTHER/p.jpg"}])";
    const struct {
        const char* what;
        const char* journal;  // nullptr: none
        const char* aside;    // nullptr: none
        // Whether the parked folder should survive. The empty journal is written as a file of 0
        // bytes, which does not parse and so counts as damaged, unlike a journal that does not
        // exist.
        bool kept;
    } cases[] = {
        {"the journal cut short", R"([{"backup":"file:///x/.morva)", nullptr, true},
        {"the cut journal kept aside", nullptr, R"([{"backup":"file:///x/.morva)", true},
        {"an empty journal", "", nullptr, true},
        {"a sound journal", note.c_str(), nullptr, false},
        {"no journal", nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        // A new folder per case, so no journal or leftover from one reaches the next.
        test::TempDir dir;
        const auto old = Clock::now() - std::chrono::hours(30);
        const fs::path journal = dir / "data/pending-replacements.json";
        dir.mkdir("data");
        if (c.journal != nullptr) dir.write("data/pending-replacements.json", c.journal);
        if (c.aside != nullptr) dir.write("data/pending-replacements-damaged-20260101T000000Z.json", c.aside);
        const auto parked = dir.mkdir("photos/.morvanta-tmp-PARKED");
        setModified(dir.write("photos/.morvanta-tmp-PARKED/p.jpg", "the original"), old);
        setModified(parked, old);
        const auto empty = dir.mkdir("photos/.morvanta-crop-EMPTY");
        setModified(empty, old);
        const auto file = dir.write("photos/.morvanta-tmp-file.mp4", "scratch");
        setModified(file, old);

        // The empty folder and the plain file go in each case, which makes 2; the parked folder is
        // the third when nothing suggests that a name was lost.
        EXPECT_EQ(ScratchSpace::purgeStale(dir / "photos", std::chrono::seconds(3600), Clock::now(), journal),
                  c.kept ? 2U : 3U)
            << c.what;
        EXPECT_EQ(fs::exists(parked / "p.jpg"), c.kept) << c.what;
        EXPECT_FALSE(fs::exists(empty)) << c.what;
        EXPECT_FALSE(fs::exists(file)) << c.what;
    }
}

TEST(VideoFileSnapshot, SeesReplacementButNotARewriteWithTheSameSizeAndDate) {
    test::TempDir dir;
    const auto file = dir.write("clip.mp4", "original");
    const auto before = VideoFileSnapshot::capture(file);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->size, 8);

    // Rewritten in place with the same size, its date put back.
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // "rewrite!" has 8 bytes like "original", so the size cannot give the change away.
    dir.write("clip.mp4", "rewrite!");
    // Both times come from the stat taken before the rewrite. The system renews the change time on
    // its own, so equal snapshots mean that it plays no part in the comparison.
    timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(VideoFileSnapshot::capture(file), before);

    // Replaced by a copy with the same size and date: another inode.
    const auto copy = dir / "copy.mp4";
    // The copy is made while the old file still exists, so the two cannot share an inode number.
    // Deleting first could let the file system hand out the same number again.
    fs::copy_file(file, copy);
    ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
    fs::rename(copy, file);
    const auto after = VideoFileSnapshot::capture(file);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size, before->size);
    EXPECT_NE(after, before);
    EXPECT_NE(after->inode, before->inode);

    // Only regular files have snapshots.
    fs::create_symlink(file, dir / "link.mp4");
    EXPECT_EQ(VideoFileSnapshot::capture(dir / "link.mp4"), std::nullopt);
    EXPECT_EQ(VideoFileSnapshot::capture(dir.path()), std::nullopt);
    EXPECT_EQ(VideoFileSnapshot::capture(dir / "missing.mp4"), std::nullopt);
}

}  // namespace ScratchSpaceTest
}  // namespace tessary
