#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/MediaInput.h"
#include "platform/media/MovieIndexCheck.h"
#include "platform/media/RandomAccessFile.h"
#include "support/BoundedRun.h"
#include "support/TempDir.h"
#include "support/media/ClipPatcher.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace MovieIndexCheckTest {

std::string be(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

std::string box(std::string_view type, const std::string& payload) {
    return be(8 + payload.size(), 4) + std::string(type) + payload;
}

// A box with version 0 and no flags.
std::string fullBox(std::string_view type, const std::string& payload) {
    return box(type, std::string(4, '\0') + payload);
}

std::string repeated(std::uint64_t count, const std::string& entry) {
    std::string out;
    for (std::uint64_t i = 0; i < count; ++i) out += entry;
    return out;
}

// mvhd and mdhd: dates, then the time scale and a duration.
std::string timeHeader(std::string_view type, std::uint32_t scale) {
    return fullBox(type, be(0, 8) + be(scale, 4) + be(scale, 4) + std::string(80, '\0'));
}

// The sample tables of a track of `samples` pictures of 100 bytes, 512
// ticks each, a keyframe every 100, in one chunk; `more` adds boxes.
std::string sampleTables(std::uint32_t samples, const std::string& more = {}) {
    std::string sync;
    std::uint32_t keyframes = 0;
    for (std::uint32_t s = 1; s <= samples; s += 100, ++keyframes) sync += be(s, 4);
    return box("stbl", fullBox("stsd", be(0, 4)) + fullBox("stts", be(1, 4) + be(samples, 4) + be(512, 4)) +
                           fullBox("stss", be(keyframes, 4) + sync) +
                           fullBox("stsz", be(0, 4) + be(samples, 4) + repeated(samples, be(100, 4))) +
                           fullBox("stsc", be(1, 4) + be(1, 4) + be(samples, 4) + be(1, 4)) +
                           fullBox("stco", be(1, 4) + be(40, 4)) + more);
}

std::string editList(std::uint32_t edits, std::uint32_t mediaTime) {
    return box("edts",
               fullBox("elst", be(edits, 4) + repeated(edits, be(1, 4) + be(mediaTime, 4) + be(1, 2) + be(0, 2))));
}

std::string track(const std::string& tables, const std::string& edits = {}) {
    return box("trak", fullBox("tkhd", std::string(80, '\0')) + edits +
                           box("mdia", timeHeader("mdhd", 15360) + box("minf", tables)));
}

// A sound track whose every sample lasts one tick, in `chunks` chunks of
// `perChunk` samples: the demuxer reads it a piece of a chunk at a time.
std::string soundTrack(std::uint32_t samples, std::uint32_t perChunk, std::uint32_t chunks) {
    const std::string tables =
        box("stbl", fullBox("stts", be(1, 4) + be(samples, 4) + be(1, 4)) + fullBox("stsz", be(4, 4) + be(samples, 4)) +
                        fullBox("stsc", be(1, 4) + be(1, 4) + be(perChunk, 4) + be(1, 4)) +
                        fullBox("stco", be(chunks, 4) + repeated(chunks, be(40, 4))));
    return box("trak",
               fullBox("tkhd", std::string(80, '\0')) +
                   box("mdia", timeHeader("mdhd", 48000) + fullBox("hdlr", be(0, 4) + "soun" + std::string(12, '\0')) +
                                   box("minf", tables)));
}

// A file with its media data first and the movie box after it.
std::string movie(const std::string& movieBoxes, const std::string& after = {}) {
    return box("ftyp", "isom" + be(0, 4)) + box("mdat", std::string(4096, '\x55')) +
           box("moov", timeHeader("mvhd", 1000) + movieBoxes) + after;
}

TEST(MovieIndexCheck, RefusesTablesThatWouldMakeTheIndexExplode) {
    // A video description whose codec boxes hide a table the demuxer reads
    // as the track's own.
    const std::string hiddenStts =
        box("stsd", be(0, 4) + be(1, 4) +
                        box("avc1", std::string(78, '\0') + fullBox("stts", be(5'000'000, 4) + repeated(1, be(1, 8)))));
    struct Case {
        const char* what;
        std::string file;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {"an ordinary movie", movie(track(sampleTables(1000))), nullptr},
        {"a few edits", movie(track(sampleTables(1000), editList(3, 512 * 99))), nullptr},
        {"bytes that are no movie", "RIFF" + be(1000, 4) + "AVI LIST" + std::string(600, '\0'), nullptr},
        {"sound read a chunk at a time", movie(soundTrack(96'000, 4'800, 20)), nullptr},
        // Every edit needs the pictures from the keyframe before it: ten
        // thousand of them copy a hundred pictures each.
        {"ten thousand one-tick edits", movie(track(sampleTables(1000), editList(10'000, 512 * 99))), "index of"},
        {"an edit list beyond its cap", movie(track(sampleTables(10), editList(70'000, 0))), "edit list"},
        // Constant-size samples and fragment runs without per-sample fields
        // declare millions of samples in a few bytes.
        {"a constant-size sample count", movie(track(box("stbl", fullBox("stsz", be(1, 4) + be(5'000'000, 4))))),
         "index of"},
        {"a fragment run without fields",
         movie(track(sampleTables(10)), box("moof", box("traf", fullBox("trun", be(5'000'000, 4))))), "index of"},
        {"sound chunks of four billion samples", movie(soundTrack(10, 0xFFFFFFFFU, 1'000)), "index of"},
        {"a chunk table longer than the file", movie(track(box("stbl", fullBox("stco", be(1'000'000, 4) + be(40, 4))))),
         "chunk offset"},
        {"a time table inside a sample description", movie(track(box("stbl", hiddenStts))), "time-to-sample"},
        {"a time table among the user data", movie(track(box("stbl", box("udta", fullBox("stts", be(5'000'000, 4)))))),
         "time-to-sample"},
        // Sizes read the demuxer's way: one past the end of the file is cut
        // to it, a 64-bit size of 8 runs to the end.
        {"a movie box running past the end",
         box("ftyp", "isom" + be(0, 4)) + be(1u << 30, 4) + "moov" + track(sampleTables(10), editList(70'000, 0)),
         "edit list"},
        {"a 64-bit size of 8",
         box("ftyp", "isom" + be(0, 4)) + be(1, 4) + "moov" + be(8, 8) + track(sampleTables(10), editList(70'000, 0)),
         "edit list"},
        {"a movie box inside a free box",
         box("ftyp", "isom" + be(0, 4)) +
             box("free", timeHeader("mvhd", 1000) + track(sampleTables(10), editList(70'000, 0))),
         "edit list"},
        {"a compressed movie box", box("ftyp", "isom" + be(0, 4)) + box("moov", box("cmov", std::string(64, '\0'))),
         "compressed"},
        // Each table alone fits in the rest of the file, but every one runs
        // on past its box over the same bytes.
        {"time tables that read the same bytes again",
         movie(track(box("stbl", repeated(2'000, fullBox("stts", be(4'096, 4))))), std::string(40'000, '\0')),
         "tables of"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const auto file = RandomAccessFile::open(dir.write("clip.mp4", c.file));
        ASSERT_TRUE(file) << c.what;
        const auto checked = MovieIndexCheck::check(*file);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(checked) << c.what << ": " << checked.error().describe();
        } else {
            ASSERT_FALSE(checked) << c.what;
            EXPECT_EQ(checked.error().code, EFBIG) << c.what;
            EXPECT_NE(checked.error().message.find(c.refusal), std::string::npos)
                << c.what << ": " << checked.error().message;
        }
    }
}

TEST(MovieIndexCheck, BudgetGrowsWithTheFileWithinItsBounds) {
    EXPECT_EQ(MovieIndexCheck::indexBudget(0), 65'536u);
    EXPECT_EQ(MovieIndexCheck::indexBudget(16'000'000), 1'000'000u);
    EXPECT_EQ(MovieIndexCheck::indexBudget(std::uint64_t{1} << 40), MovieIndexCheck::maxTableEntries);
}

// Tables placing `chunks` chunks at `offsets` of `perChunk` samples of 100
// bytes each (one run), in a file of `fileBytes` bytes with its movie box
// first.
std::string placedMovie(const std::vector<std::uint32_t>& offsets, std::uint32_t perChunk, std::uint64_t fileBytes,
                        const std::string& descriptions = fullBox("stsd", be(0, 4))) {
    const auto samples = static_cast<std::uint32_t>(offsets.size()) * perChunk;
    std::string chunkOffsets;
    for (const auto o : offsets) chunkOffsets += be(o, 4);
    const std::string tables =
        box("stbl", descriptions + fullBox("stts", be(1, 4) + be(samples, 4) + be(512, 4)) +
                        fullBox("stsz", be(0, 4) + be(samples, 4) + repeated(samples, be(100, 4))) +
                        fullBox("stsc", be(1, 4) + be(1, 4) + be(perChunk, 4) + be(1, 4)) +
                        fullBox("stco", be(offsets.size(), 4) + chunkOffsets));
    std::string file = box("ftyp", "isom" + be(0, 4)) + box("moov", timeHeader("mvhd", 1000) + track(tables));
    const std::uint64_t data = fileBytes > file.size() + 8 ? fileBytes - file.size() - 8 : 0;
    return file + box("mdat", std::string(static_cast<std::size_t>(data), '\x55'));
}

// The cheap truncation check against the generated clips, intact, cut and
// without their index, and against tables that put the last sample's
// bytes just inside or just past the end.
TEST(MovieIndexCheck, FindsSamplesPlacedPastTheEndOfTheFile) {
    test::TempDir dir;
    test::cutInsideMediaData(test::testClip("h264-aac-faststart.mp4"), dir / "cut.mp4");
    const auto lastBytes = dir / "last-bytes.mp4";
    std::filesystem::copy_file(test::testClip("h264-aac-faststart.mp4"), lastBytes);
    std::filesystem::resize_file(lastBytes, std::filesystem::file_size(lastBytes) - 10);
    test::removeMovieBox(test::testClip("h264-aac.mp4"), dir / "no-index.mp4");
    test::cutBeforeMovieBox(test::testClip("h264-aac.mp4"), dir / "cut-before-index.mp4");
    // An offset table that a sample description only seems to hold places
    // nothing.
    const std::string lookAlike =
        box("stsd",
            be(0, 4) + be(1, 4) + box("avc1", std::string(78, '\0') + fullBox("stco", be(1, 4) + be(0x7FFF0000U, 4))));
    struct Case {
        const char* what;
        std::filesystem::path file;
        bool past;
    } cases[] = {
        {"a sound MP4", test::testClip("h264-aac.mp4"), false},
        {"a sound MP4 with its index first", test::testClip("h264-aac-faststart.mp4"), false},
        {"a sound QuickTime movie", test::testClip("containers/clip.mov"), false},
        {"sound alone", test::testClip("audio-only.m4a"), false},
        {"a QuickTime movie with six channels of PCM", test::testClip("pcm6.mov"), false},
        {"a fragmented MP4", test::testClip("h264-aac-fragmented.mp4"), false},
        {"an MP4 cut inside its media data", dir / "cut.mp4", true},
        {"an MP4 short of its last ten bytes", lastBytes, true},
        {"an MP4 without its index", dir / "no-index.mp4", false},
        {"an MP4 cut before its index", dir / "cut-before-index.mp4", false},
        {"the last sample ending at the end", dir.write("exact.mp4", placedMovie({1000, 1400}, 4, 1800)), false},
        {"the last sample one byte past it", dir.write("one-past.mp4", placedMovie({1000, 1400}, 4, 1799)), true},
        {"a first chunk past it", dir.write("first-past.mp4", placedMovie({5000, 1000}, 4, 1800)), true},
        {"an offset in a description", dir.write("look-alike.mp4", placedMovie({1000}, 4, 1800, lookAlike)), false},
        {"bytes that are no movie", dir.write("notes.mp4", "RIFF" + be(1000, 4) + "AVI " + std::string(600, '\0')),
         false},
    };
    for (const auto& c : cases) {
        const auto file = RandomAccessFile::open(c.file);
        ASSERT_TRUE(file) << c.what;
        const auto past = MovieIndexCheck::samplesRunPastTheEnd(*file);
        ASSERT_TRUE(past) << c.what << ": " << past.error().describe();
        EXPECT_EQ(*past, c.past) << c.what;
    }
}

// A clean aperture is found in a picture track's sample description, after
// its own fields, and nowhere else.
TEST(MovieIndexCheck, FindsACleanApertureInAPictureSampleDescription) {
    test::TempDir dir;
    const struct {
        const char* what;
        std::filesystem::path file;
        bool clap;
    } cases[] = {
        {"a letterboxed MP4 with a clean aperture", test::testClip("letterbox-720p-clap.mp4"), true},
        {"the same without it", test::testClip("letterbox-720p.mp4"), false},
        {"an MP4 with pixels that are not square", test::testClip("letterbox-720p-sar.mp4"), false},
        {"a QuickTime movie", test::testClip("containers/clip.mov"), false},
        {"sound alone", test::testClip("audio-only.m4a"), false},
        {"a transport stream", test::testClip("containers/clip.ts"), false},
    };
    for (const auto& c : cases) {
        const auto file = RandomAccessFile::open(c.file);
        ASSERT_TRUE(file) << c.what;
        const auto clap = MovieIndexCheck::hasCleanAperture(*file);
        ASSERT_TRUE(clap) << c.what << ": " << clap.error().describe();
        EXPECT_EQ(*clap, c.clap) << c.what;
    }
}

// The generated clip with a million one-tick edits is refused before the
// demuxer sees it; with three edits it opens as before.
TEST(MediaInput, RefusesAMillionEditsAndOpensAFew) {
    test::TempDir dir;
    const auto many = dir / "many.mp4";
    const auto few = dir / "few.mp4";
    test::hugeEditList(test::testClip("h264-aac.mp4"), many, 1'000'000);
    test::hugeEditList(test::testClip("h264-aac.mp4"), few, 3);
    const auto refused = MediaInput::open(many);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EFBIG);
    EXPECT_TRUE(isBeyondMediaBounds(refused.error()));
    auto opened = MediaInput::open(few);
    ASSERT_TRUE(opened) << opened.error().describe();
    MediaPacket packet;
    EXPECT_EQ(opened->readPacket(packet), MediaInput::ReadResult::packet);
}

// Two megabytes of small time tables, each declaring 65,535 entries that
// run on past its box: the check and the demuxer read them all again for
// every box. Opening the file ends at once, refused.
TEST(MediaInput, RefusesTablesThatReadTheFileAgainAndAgain) {
    test::TempDir dir;
    const auto path = dir.write(
        "tables.mp4",
        movie(track(box("stbl", repeated(65'536, fullBox("stts", be(65'535, 4))))), std::string(1 << 20, '\0')));
    const auto outcome = test::boundedRun(
        [&] {
            const auto input = MediaInput::open(path);
            return !input && input.error().code == EFBIG ? 0 : 1;
        },
        20);
    EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << outcome.peakGrowthBytes;
    EXPECT_EQ(outcome.result, 0);
}

// Once the demuxer's time for the packets is used up, reads and seeks fail
// and say why.
TEST(MediaInput, StopsReadingWhenItsTimeIsUsedUp) {
    auto input = MediaInput::open(test::testClip("h264-aac.mp4"), {.readTime = std::chrono::milliseconds(0)});
    ASSERT_TRUE(input);
    MediaPacket packet;
    EXPECT_EQ(input->readPacket(packet), MediaInput::ReadResult::error);
    ASSERT_TRUE(input->lastError());
    EXPECT_EQ(input->lastError()->code, ETIMEDOUT);
    EXPECT_TRUE(isBeyondMediaBounds(*input->lastError()));
    EXPECT_FALSE(input->seekToKeyframe(0, 0));
}

}  // namespace MovieIndexCheckTest
}  // namespace tessary
