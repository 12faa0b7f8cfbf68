/*
 * Checks how a processed copy takes over from its original: both files are compared with snapshots
 * taken earlier, the original goes to the Trash, and the copy then moves to the original's name or
 * to a free one beside it. The Trash and the final move are passed in as functions, so the tests
 * can make them fail or change the folder in between. In each outcome the tests check where both
 * files ended up, because a refusal must come before anything moves and a later failure must leave
 * the copy where it was.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "core/media/VideoOriginalReplacement.h"
#include "support/OriginalAttributes.h"
#include "support/TempDir.h"

namespace tessary {
namespace VideoOriginalReplacementTest {

namespace fs = std::filesystem;
using Kind = VideoOriginalReplacement::Failure::Kind;

// A Trash that keeps what it was given in a folder of the test.
struct FakeTrash {
    // The folder has to exist already and lie on the same file system, since the operation moves
    // files with a plain rename.
    explicit FakeTrash(fs::path into) : folder(std::move(into)) {}
    fs::path folder;
    std::vector<fs::path> taken;
    bool refuse = false;

    // The returned function captures this, so the object must outlive it. A refusal comes before
    // anything is recorded or moved, which is why an empty taken list shows that the original
    // never left.
    VideoOriginalReplacement::TrashOperation operation() {
        return [this](const fs::path& p) -> std::expected<void, Error> {
            if (refuse) return std::unexpected(Error::fromErrno(EACCES, "refused", p.string()));
            taken.push_back(p);
            // The file keeps its name in the folder, so a second file with the same name replaces
            // the first.
            fs::rename(p, folder / p.filename());
            return {};
        };
    }
};

TEST(VideoOriginalReplacement, TheCopyTakesTheOriginalsPlace) {
    test::TempDir dir;
    FakeTrash trash{dir.mkdir("trash")};
    // The extensions .MP4 and .mp4 count as the same, so the copy takes the original's full name,
    // upper case included.
    const fs::path original = dir.write("videos/clip.MP4", "original");
    const fs::path copy = dir.write("videos/clip-repaired.mp4", "copy");
    const auto result = VideoOriginalReplacement::replace(original, *VideoFileSnapshot::capture(original), copy,
                                                          *VideoFileSnapshot::capture(copy), trash.operation());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, original);
    EXPECT_EQ(test::readFile(original), "copy");
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(trash.taken, std::vector<fs::path>{original});

    // Another extension: the first free name with the copy's extension.
    const fs::path movie = dir.write("videos/movie.avi", "original");
    dir.write("videos/movie.mov", "someone else's");
    const fs::path movieCopy = dir.write("videos/movie-repaired.mov", "copy");
    // movie.mov belongs to another file, so the first free name is movie-1.mov. target() only
    // works the name out; nothing has moved at this point.
    EXPECT_EQ(VideoOriginalReplacement::target(movie, movieCopy), dir / "videos/movie-1.mov");
    const auto moved = VideoOriginalReplacement::replace(movie, *VideoFileSnapshot::capture(movie), movieCopy,
                                                         *VideoFileSnapshot::capture(movieCopy), trash.operation());
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, dir / "videos/movie-1.mov");
    EXPECT_EQ(test::readFile(dir / "videos/movie.mov"), "someone else's");
}

// Crop's "Delete original" and repair's "Delete Selected Originals": the
// copy is dated as the original was, whatever name it ends up with.
TEST(VideoOriginalReplacement, TheCopyKeepsTheOriginalsFileTimesAndMode) {
    test::TempDir dir;
    FakeTrash trash{dir.mkdir("trash")};
    for (const char* copyName : {"film_night-cropped.mp4", "film_night-repaired.mov"}) {
        const fs::path original = dir.write("videos/film_night.mp4", "original");
        // The original is dated back before its snapshot is taken. Done afterwards, it would make
        // the file look changed, and the replacement would be refused.
        test::backdate(original);
        const fs::path copy = dir.write(std::string("videos/") + copyName, "copy");
        const auto placed = VideoOriginalReplacement::replace(original, *VideoFileSnapshot::capture(original), copy,
                                                              *VideoFileSnapshot::capture(copy), trash.operation());
        ASSERT_TRUE(placed.has_value()) << copyName;
        EXPECT_EQ(test::readFile(*placed), "copy");
        test::expectBackdated(*placed);
        // The placed file is removed so that the next round, which ends with another extension,
        // starts without it.
        fs::remove(*placed);
    }
}

// The steps build on each other: the same two snapshots serve until a file is rewritten on
// purpose, and the Trash must stay empty until the last step.
TEST(VideoOriginalReplacement, NothingMovesUnlessBothFilesAreAsTheyWere) {
    test::TempDir dir;
    FakeTrash trash{dir.mkdir("trash")};
    const fs::path original = dir.write("clip.mp4", "original");
    const fs::path copy = dir.write("clip-repaired.mp4", "copy");
    const fs::path elsewhere = dir.write("other/clip-repaired.mp4", "copy");
    const auto originalSnapshot = *VideoFileSnapshot::capture(original);
    const auto copySnapshot = *VideoFileSnapshot::capture(copy);

    // In another folder.
    auto r = VideoOriginalReplacement::replace(original, originalSnapshot, elsewhere,
                                               *VideoFileSnapshot::capture(elsewhere), trash.operation());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, Kind::sourceChanged);
    // The Trash refuses: both stay.
    trash.refuse = true;
    r = VideoOriginalReplacement::replace(original, originalSnapshot, copy, copySnapshot, trash.operation());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, Kind::trashFailed);
    // Switched back on, because the next refusals have to come from the changed files and not from
    // the Trash.
    trash.refuse = false;
    // The original was rewritten since its snapshot (a different size, since
    // two writes within one clock tick may share a modification time).
    dir.write("clip.mp4", "changed");
    r = VideoOriginalReplacement::replace(original, originalSnapshot, copy, copySnapshot, trash.operation());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, Kind::sourceChanged);
    // Still empty after three refused calls, so none of them moved the original.
    EXPECT_TRUE(trash.taken.empty());
    EXPECT_EQ(test::readFile(copy), "copy");

    // The processed copy changed after it was checked: refused before the
    // original goes anywhere.
    const auto original2 = *VideoFileSnapshot::capture(original);
    dir.write("clip-repaired.mp4", "copy, then rewritten");
    r = VideoOriginalReplacement::replace(original, original2, copy, copySnapshot, trash.operation());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, Kind::sourceChanged);
    EXPECT_TRUE(trash.taken.empty());
    EXPECT_EQ(test::readFile(original), "changed");
    // The text is restored, but the file has been written again, so the last call takes a new
    // snapshot of it instead of reusing copySnapshot.
    dir.write("clip-repaired.mp4", "copy");

    // The original went to the Trash but the copy could not follow: the copy
    // is where it was.
    const auto fresh = *VideoFileSnapshot::capture(original);
    // The last argument replaces the move of the copy with one that fails. The original is already
    // in the Trash by then, so the call still succeeds and returns the path where the copy
    // remains.
    r = VideoOriginalReplacement::replace(original, fresh, copy, *VideoFileSnapshot::capture(copy), trash.operation(),
                                          [](const fs::path&, const fs::path& to) -> std::expected<void, Error> {
                                              return std::unexpected(Error::fromErrno(EIO, "cannot move", to.string()));
                                          });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, copy);
    EXPECT_EQ(trash.taken.size(), 1U);
}

TEST(VideoOriginalReplacement, TheCopysNameFollowsTheExtensions) {
    test::TempDir dir;
    FakeTrash trash{dir.mkdir("trash")};
    struct Case {
        const char* original;
        const char* copy;
        const char* taken;  // a name already in the folder, or nullptr
        const char* expected;
    };
    // Each case has its own folder, so the names cannot meet. The first keeps the original's name
    // because .mov and .MOV count as equal; the second takes the copy's extension; the third finds
    // a.mp4 taken and moves on to a-1.mp4. The suffix in the copy's name plays no part.
    const Case cases[] = {
        {"a/a.mov", "a/a-repaired.MOV", nullptr, "a/a.mov"},
        {"b/a.avi", "b/a-x.mp4", nullptr, "b/a.mp4"},
        {"c/a.avi", "c/a-x.mp4", "c/a.mp4", "c/a-1.mp4"},
    };
    for (const auto& c : cases) {
        const fs::path original = dir.write(c.original, "original");
        const fs::path copy = dir.write(c.copy, "copy");
        if (c.taken != nullptr) dir.write(c.taken, "someone else's");
        const auto r = VideoOriginalReplacement::replace(original, *VideoFileSnapshot::capture(original), copy,
                                                         *VideoFileSnapshot::capture(copy), trash.operation());
        ASSERT_TRUE(r.has_value()) << c.original;
        EXPECT_EQ(*r, dir / c.expected);
        EXPECT_EQ(test::readFile(dir / c.expected), "copy");
        EXPECT_FALSE(fs::exists(copy));
        if (c.taken != nullptr) {
            EXPECT_EQ(test::readFile(dir / c.taken), "someone else's");
        }
    }
}

// Both ways of naming are tried: the original's own path, free once the Trash has taken the file,
// and a new name with another extension.
TEST(VideoOriginalReplacement, AFileThatAppearsAtTheDestinationIsNeverOverwritten) {
    test::TempDir dir;
    for (const bool sameExtension : {true, false}) {
        SCOPED_TRACE(sameExtension);
        const std::string name = sameExtension ? "same" : "other";
        const fs::path folder = dir.mkdir(name);
        const fs::path original = dir.write(name + "/clip.mov", "original");
        const fs::path copy = dir.write(name + (sameExtension ? "/clip-x.mov" : "/clip-x.mp4"), "copy");
        const fs::path destination = sameExtension ? original : folder / "clip.mp4";
        // Someone writes the destination between the checks and the move.
        auto racingTrash = [&](const fs::path& p) -> std::expected<void, Error> {
            fs::rename(p, dir.mkdir("trash") / p.filename());
            dir.write(fs::relative(destination, dir.path()).string(), "racer");
            return {};
        };
        const auto r = VideoOriginalReplacement::replace(original, *VideoFileSnapshot::capture(original), copy,
                                                         *VideoFileSnapshot::capture(copy), racingTrash);
        ASSERT_TRUE(r.has_value());
        // The copy stays under its own name and the call still succeeds. It does not try the next
        // free name, and the other file keeps its content.
        EXPECT_EQ(*r, copy);
        EXPECT_EQ(test::readFile(destination), "racer");
        EXPECT_EQ(test::readFile(copy), "copy");
    }
}

}  // namespace VideoOriginalReplacementTest
}  // namespace tessary
