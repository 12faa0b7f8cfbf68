/*
 * Exercises the checks made on files around a cleanup: whether a video or photo is usable, whether
 * a source is still the file the scan recorded, and which old scratch files may go. The movie-box
 * tests assemble files byte by byte with be32, be64 and box, while the playback and photo tests
 * use real clips and an encoded JPEG. The tests for changed sources take a scan record first and
 * alter the file afterwards, since a record taken later would match the altered file.
 */
#include "core/folder/FolderOutputChecks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>

#include "core/folder/FolderTestFiles.h"
#include "core/media/ScratchSpace.h"
#include "platform/image/ImageCodec.h"
#include "support/TempDir.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace FolderOutputChecksTest {

namespace fs = std::filesystem;
using namespace FolderCleaner;

// Puts the highest byte first, the order media boxes use; each cast keeps the low eight bits, so
// 400 becomes 00 00 01 90.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string be64(std::uint64_t v) {
    return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v));
}
// The size is written as given and not worked out from the payload, so a case can state a wrong
// length. A header takes 8 bytes: box(16, "ftyp", 8) is consistent, while box(400, "moov", 20)
// claims far more than its 28 bytes.
std::string box(std::uint32_t size, std::string_view type, std::size_t payload = 0) {
    return be32(size) + std::string(type) + std::string(payload, 'x');
}

TEST(FolderOutputChecks, TopLevelMovieBoxTable) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        bool found;
    };
    // Size 0 means that the box runs to the end of the file, and size 1 that a 64-bit length
    // follows the type. A length smaller than its own header, below 8 or below 16 in the long
    // form, ends the walk, so the moov behind it is not found.
    const std::vector<Case> cases = {
        {"seven bytes", std::string(7, 'm'), false},
        {"a bare moov", box(8, "moov"), true},
        {"ftyp then moov", box(16, "ftyp", 8) + box(12, "moov", 4), true},
        {"moov running to the end", box(16, "ftyp", 8) + box(0, "moov", 20), true},
        {"mdat running to the end", box(16, "ftyp", 8) + box(0, "mdat", 20), false},
        {"moov past the end", box(16, "ftyp", 8) + box(400, "moov", 20), false},
        {"capital MOOV", box(8, "MOOV"), false},
        {"size 2", box(2, "free") + box(8, "moov"), false},
        {"size 7", box(7, "free") + box(8, "moov"), false},
        {"64-bit length below 16", be32(1) + "mdat" + be64(12) + box(8, "moov"), false},
        {"truncated header", box(16, "ftyp", 8) + "\0\0", false},
        {"moov after non-ASCII", box(12, "\xff\xfe\x01\x02", 4) + box(8, "moov"), true},
    };
    for (const auto& c : cases) {
        const fs::path p = dir.write(c.name, c.bytes);
        EXPECT_EQ(hasTopLevelMoovAtom(p), c.found) << c.name;
    }
    EXPECT_FALSE(hasTopLevelMoovAtom(dir / "missing"));
    // The target passes on its own, so the refusal comes from the link itself.
    fs::create_symlink(dir / "a bare moov", dir / "link");
    EXPECT_FALSE(hasTopLevelMoovAtom(dir / "link"));
}

TEST(FolderOutputChecks, LargeMediaDataIsSteppedOverNotRead) {
    // A sparse file: ftyp, a 3 GB mdat with a 64-bit length, then moov.
    test::TempDir dir;
    const fs::path p = dir / "large.mp4";
    // The length counts the box's own 16-byte header. With the 16 bytes of ftyp before it, the box
    // ends at offset 3,000,000,016, and it is too large for a signed 32-bit number.
    const std::uint64_t mdat = 3'000'000'000ULL;
    {
        // The inner block closes the stream, so that these 32 bytes are in the file before its
        // length is changed.
        std::ofstream out(p, std::ios::binary);
        out << box(16, "ftyp", 8) << be32(1) << "mdat" << be64(mdat);
    }
    // Lengthening a file this way leaves a hole that reads as zeros and, on file systems with
    // sparse files, takes up no blocks.
    ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(16 + mdat)), 0);
    {
        // Append mode puts the moov box exactly where the mdat box ends.
        std::ofstream out(p, std::ios::binary | std::ios::app);
        out << box(8, "moov");
    }
    EXPECT_TRUE(hasTopLevelMoovAtom(p));
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_LT(st.st_blocks * 512, 1'000'000) << "the walk never made the file real";
}

TEST(FolderOutputChecks, DurationToleranceTable) {
    struct Case {
        double actual;
        std::optional<double> expected;
        bool matches;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The cases fit a tolerance of 5 percent of the expected length, but at least one second: 3 at
    // 60, 1 at 10 and 5 at 100. An expected length that is absent, zero, negative or not a number
    // accepts any actual one.
    const std::vector<Case> cases = {
        {62.5, 60, true}, {63.5, 60, false}, {11.2, 10, false},   {11.0, 10, true},
        {9.0, 10, true},  {105, 100, true},  {105.1, 100, false}, {1.0, std::nullopt, true},
        {3.0, 0.0, true}, {3.0, -2.0, true}, {3.0, nan, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(durationMatches(c.actual, c.expected), c.matches)
            << c.actual << " vs " << (c.expected ? *c.expected : -1);
    }
}

TEST(FolderOutputChecks, PlayableVideos) {
    test::TempDir dir;
    const fs::path clip = test::testClip("h264-aac.mp4");
    EXPECT_TRUE(isValidVideo(clip, std::nullopt));
    EXPECT_TRUE(isValidVideo(clip, 3.0));
    EXPECT_FALSE(isValidVideo(clip, 10.0));
    // Leaving out the expected length skips only the comparison of lengths; a file with sound
    // alone still fails.
    EXPECT_FALSE(isValidVideo(test::testClip("audio-only.m4a"), std::nullopt));
    EXPECT_TRUE(canDecodeFirstFrame(clip));
    EXPECT_TRUE(canDecodeFirstAudioSample(clip));
    EXPECT_FALSE(canDecodeFirstAudioSample(test::testClip("hevc-hvc1.mp4")));

    // Cut in half: the movie box at the end is gone.
    const fs::path cut = test::copyClip(dir, "h264-aac.mp4");
    fs::resize_file(cut, fs::file_size(cut) / 2);
    EXPECT_FALSE(isValidVideo(cut, std::nullopt));
    std::stop_source stopped;
    // A stop request gives false even for the clip accepted above, so false by itself does not
    // prove that a file is bad.
    stopped.request_stop();
    EXPECT_FALSE(isValidVideo(clip, std::nullopt, stopped.get_token()));
}

TEST(FolderOutputChecks, DecodablePhotos) {
    Image image;
    image.width = 32;
    image.height = 16;
    image.rgb.assign(32 * 16 * 3, 128);
    const auto jpeg = jpegData(image, 0.7);
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(isValidImageData(*jpeg));
    // These 40 bytes still begin like a JPEG, so a look at the leading bytes alone would accept
    // them.
    EXPECT_FALSE(isValidImageData(jpeg->substr(0, 40)));
    EXPECT_FALSE(isValidImageData("not a picture"));
    test::TempDir dir;
    EXPECT_TRUE(isValidImageFile(dir.write("a.jpg", *jpeg)));
    EXPECT_FALSE(isValidImageFile(dir.write("b.jpg", "garbage")));
    fs::create_symlink(dir / "a.jpg", dir / "link.jpg");
    EXPECT_FALSE(isValidImageFile(dir / "link.jpg"));
}

FolderMediaFile scanned(const fs::path& p) { return test::scannedFile(p); }

// Sets both the access and the modification time, and on a link those of the link itself. The
// assertion returns only from this helper, so a calling test goes on with the failure recorded.
void touch(const fs::path& p, std::chrono::seconds ago) {
    const auto when = std::chrono::system_clock::now() - ago;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1'000'000'000);
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(FolderOutputChecks, UnchangedSinceTheScan) {
    test::TempDir dir;
    const fs::path p = dir.write("a.jpg", "12345");
    const auto file = scanned(p);
    EXPECT_TRUE(sourceUnchanged(file));
    touch(p, std::chrono::seconds(30));
    EXPECT_FALSE(sourceUnchanged(file)) << "same size, new date";
    auto undated = file;
    // Without a recorded date, the new date set above no longer counts as a change.
    undated.modified.reset();
    EXPECT_TRUE(sourceUnchanged(undated)) << "nothing to compare";

    // A link put in the file's place is a change, even to a file that matches.
    const fs::path q = dir.write("b.jpg", "12345");
    const auto other = scanned(q);
    // A rename keeps the contents, size and modification time, so a check that followed the link
    // would see no difference.
    fs::rename(q, dir / "moved.jpg");
    fs::create_symlink(dir / "moved.jpg", q);
    EXPECT_FALSE(sourceUnchanged(other));
    fs::remove(q);
    EXPECT_FALSE(sourceUnchanged(other)) << "gone";
}

TEST(FolderOutputChecks, StaleScratchIsPurgedOncePerFolderButNeverWhileHeld) {
    test::TempDir dir;
    const fs::path photo = dir.write("p.jpg", "x");
    const fs::path stale = dir.write(ScratchSpace::tempName(), "old");
    const fs::path held = dir.write(ScratchSpace::tempName(), "old, still read");
    const fs::path fresh = dir.write(ScratchSpace::tempName(), "new");
    // Two hours is past the age at which scratch counts as stale; the fresh file keeps its present
    // date.
    touch(stale, std::chrono::hours(2));
    touch(held, std::chrono::hours(2));
    // The descriptor has to stay open across the purge, since it is what marks the file as in use.
    const UniqueFd reader = ScratchSpace::holdInUse(held);
    ASSERT_TRUE(reader.valid());
    // Both records name the same folder, so this also covers a folder that is given twice.
    purgeStaleScratch({scanned(photo), scanned(photo)});
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(held));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(photo));
}

// The extension decides, whatever its case: m4v and avi give MPEG-4, while mov, mkv and a name
// without an extension give QuickTime.
TEST(FolderOutputChecks, ContainerTypes) {
    EXPECT_EQ(videoFileType("a.M4V"), VideoCompressor::FileType::mpeg4);
    EXPECT_EQ(videoFileType("a.avi"), VideoCompressor::FileType::mpeg4);
    EXPECT_EQ(videoFileType("a.mov"), VideoCompressor::FileType::quickTimeMovie);
    EXPECT_EQ(videoFileType("a.mkv"), VideoCompressor::FileType::quickTimeMovie);
    EXPECT_EQ(videoFileType("a"), VideoCompressor::FileType::quickTimeMovie);
}

}  // namespace FolderOutputChecksTest
}  // namespace tessary
