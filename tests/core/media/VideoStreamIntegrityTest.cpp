/*
 * Tests the damage checks for media files, from the NAL length rule on bare bytes up to whole
 * clips. Small cases pin down the rule and the prefix width, intact clips set the baseline, and
 * copies with damaged samples must then change the verdict or the statistics. probe answers
 * unknown both for sound clips and for files it does not examine, so only corrupted is a finding;
 * analyze separates those two with a report or nullopt. Tests that damage a clip work on a copy in
 * their own TempDir.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "core/media/CorruptedStreamStats.h"
#include "core/media/Hev1Remuxer.h"
#include "core/media/MediaAsset.h"
#include "core/media/VideoStreamIntegrity.h"
#include "support/BoundedRun.h"
#include "support/media/ClipPatcher.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace VideoStreamIntegrityTest {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using VideoStreamIntegrity::Verdict;

TEST(VideoStreamIntegrity, NalChainRule) {
    struct Case {
        Bytes bytes;
        int lengthSize;
        bool valid;
    };
    // Each unit is a big-endian length followed by that many bytes, and the chain must end exactly
    // at the last byte. In the second row the length 2 leads from offset 4 to 6, and the length 1
    // there leads from 10 to 11, the end. A length past the end, leftover bytes too few for a
    // prefix, a zero-length unit, an empty sample and a prefix width of 0 or -1 all fail.
    const Case cases[] = {
        {{0, 0, 0, 2, 0xAA, 0xBB}, 4, true},
        {{0, 0, 0, 2, 0xAA, 0xBB, 0, 0, 0, 1, 0xCC}, 4, true},
        {{0, 0, 0, 3, 0xAA, 0xBB}, 4, false},
        {{0, 0, 0, 2, 0xAA, 0xBB, 0, 0}, 4, false},
        {{0, 0, 0, 2, 0xAA, 0xBB, 0, 0, 0, 0}, 4, false},
        {{}, 4, false},
        {{0, 0, 1}, 4, false},
        {{0, 0, 0, 2, 0xAA, 0xBB}, 0, false},
        {{1, 0xAA, 1, 0xBB}, 1, true},
        {{0, 2, 0xAA, 0xBB, 0, 1, 0xCC}, 2, true},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xAA}, 4, false},
        {{0, 0, 0, 2, 0xAA, 0xBB}, -1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VideoStreamIntegrity::nalChainIsValid(c.bytes, c.lengthSize), c.valid)
            << ::testing::PrintToString(c.bytes) << " / " << c.lengthSize;
    }
}

TEST(VideoStreamIntegrity, LengthSizeFromTheConfigurationRecord) {
    auto record = [](std::size_t size, std::size_t at, std::uint8_t value) {
        Bytes b(size, 0);
        if (at < size) b[at] = value;
        return b;
    };
    using Atoms = VideoStreamIntegrity::ConfigurationAtoms;
    // The width is the low two bits of one byte plus one: byte 4 of the AVC record, byte 21 of the
    // HEVC record. So 0xFF gives 3 + 1 = 4, 0xFC gives 1 and 0xF1 gives 2. A record too short to
    // hold its byte is passed over, and with no usable record the answer is 4.
    EXPECT_EQ(VideoStreamIntegrity::nalLengthSize(Atoms{record(7, 4, 0xFF), std::nullopt}), 4);
    EXPECT_EQ(VideoStreamIntegrity::nalLengthSize(Atoms{record(7, 4, 0xFC), std::nullopt}), 1);
    EXPECT_EQ(VideoStreamIntegrity::nalLengthSize(Atoms{record(4, 0, 0), record(23, 21, 0xF1)}), 2);
    EXPECT_EQ(VideoStreamIntegrity::nalLengthSize(Atoms{record(4, 0, 0), std::nullopt}), 4);
    EXPECT_EQ(VideoStreamIntegrity::nalLengthSize(Atoms{std::nullopt, record(21, 0, 0)}), 4);
    EXPECT_EQ(VideoStreamIntegrity::nalLengthSize(Atoms{}), 4);

    for (auto tag : {"avc1", "avc3", "hvc1", "hev1", "muxa"}) EXPECT_TRUE(VideoStreamIntegrity::isLengthPrefixed(tag));
    for (auto tag : {"mp4v", "jpeg", "MJPG", "H264", "apcn", ""}) {
        EXPECT_FALSE(VideoStreamIntegrity::isLengthPrefixed(tag)) << tag;
    }
}

TEST(VideoStreamIntegrity, CleanClipsShowNoDamage) {
    for (auto name : {"h264-aac.mp4", "hevc-hvc1.mp4", "hevc-hev1.mp4", "surround-96k.mp4"}) {
        EXPECT_EQ(VideoStreamIntegrity::probe(test::testClip(name)), Verdict::unknown) << name;
    }
    const auto report = CorruptedStreamStats::analyze(test::testClip("h264-aac.mp4"));
    ASSERT_TRUE(report);
    // The fields are total samples, bad samples, bad keyframes, runs of bad samples, the longest
    // run and the frame rate.
    EXPECT_EQ(*report, (CorruptedStreamStats::Report{90, 0, 0, 0, 0, 30.0F}));
    EXPECT_EQ(report->badRatio(), 0.0);
    const auto hevc = CorruptedStreamStats::analyze(test::testClip("hevc-hvc1.mp4"));
    ASSERT_TRUE(hevc);
    EXPECT_EQ(hevc->totalSamples, 90);
    EXPECT_EQ(hevc->badSamples, 0);
}

TEST(CorruptedStreamStats, CountsDamagedSamplesKeyframesAndRuns) {
    test::TempDir dir;
    // The damage is written into the file itself, so the shared clip must not be used directly.
    const auto clip = test::copyClip(dir, "h264-aac.mp4");
    const auto places = test::samplePlaces(clip, test::ClipStream::video);
    ASSERT_EQ(places.size(), 90U);
    const std::vector<int> damaged{2, 3, 4, 9, 15, 88, 89};
    // The keyframe count comes from the clip's own sample table, not from a fixed number, so the
    // expectation follows the group-of-pictures layout.
    long keyframes = 0;
    for (int p : damaged) keyframes += places[static_cast<std::size_t>(p)].keyframe ? 1 : 0;
    ASSERT_GE(keyframes, 1);  // sample 15 opens a group of pictures
    test::damageSamples(clip, test::ClipStream::video, damaged);

    EXPECT_EQ(VideoStreamIntegrity::probe(clip), Verdict::corrupted);
    const auto report = CorruptedStreamStats::analyze(clip);
    ASSERT_TRUE(report);
    // The seven damaged samples form four runs, 2-4, 9, 15 and 88-89. The longest has 3 samples,
    // which at 30 frames per second lasts 0.1 s. The last run reaches the final sample, so it must
    // be counted without a good sample closing it.
    EXPECT_EQ(*report, (CorruptedStreamStats::Report{90, 7, keyframes, 4, 3, 30.0F}));
    EXPECT_DOUBLE_EQ(report->badRatio(), 7.0 / 90.0);
    EXPECT_DOUBLE_EQ(report->longestRunSeconds(), 0.1);
}

TEST(CorruptedStreamStats, DerivedValuesWithoutSamplesOrRate) {
    const CorruptedStreamStats::Report spec{10, 4, 1, 2, 3, 30.0F};
    EXPECT_DOUBLE_EQ(spec.badRatio(), 0.4);
    EXPECT_DOUBLE_EQ(spec.longestRunSeconds(), 0.1);
    // With no samples or no rate the divisor is zero, and the result is 0 rather than NaN or
    // infinity.
    EXPECT_EQ((CorruptedStreamStats::Report{0, 0, 0, 0, 0, 30.0F}).badRatio(), 0.0);
    EXPECT_EQ((CorruptedStreamStats::Report{10, 4, 1, 2, 3, 0.0F}).longestRunSeconds(), 0.0);
}

TEST(VideoStreamIntegrity, AudioThatFailsAfterItStartedIsDamage) {
    test::TempDir dir;
    const auto clip = test::copyClip(dir, "h264-aac.mp4");
    EXPECT_EQ(VideoStreamIntegrity::probeAudio(clip), Verdict::unknown);
    const auto audio = test::samplePlaces(clip, test::ClipStream::audio);
    // More than 60 samples are needed so that the damaged range, 40 to 59, has intact audio on
    // both sides: decoding starts well and fails later.
    ASSERT_GT(audio.size(), 60U);
    std::vector<int> middle;
    for (int i = 40; i < 60; ++i) middle.push_back(i);
    test::damageSamples(clip, test::ClipStream::audio, middle);
    EXPECT_EQ(VideoStreamIntegrity::probeAudio(clip), Verdict::corrupted);
    // probe covers the sound as well, whereas the statistics below count video samples only.
    EXPECT_EQ(VideoStreamIntegrity::probe(clip), Verdict::corrupted);
    // The video itself is sound.
    const auto report = CorruptedStreamStats::analyze(clip);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->badSamples, 0);
}

TEST(VideoStreamIntegrity, FormatsWithoutLengthPrefixesAreNotExamined) {
    for (auto name : {"mjpeg-pcm.avi", "mpeg4-mp3.avi", "h264-pcm.avi"}) {
        // The H.264 clip is here too: the codec alone does not make a stream length-prefixed.
        // analyze must answer nullopt, since a report with zero bad samples would claim that the
        // stream had been examined.
        EXPECT_EQ(VideoStreamIntegrity::probe(test::testClip(name)), Verdict::unknown) << name;
        EXPECT_EQ(CorruptedStreamStats::analyze(test::testClip(name)), std::nullopt) << name;
    }
}

// Files that are not what they claim: every reader gives its "nothing
// found" answer, and none of them crashes or hangs.
TEST(MediaSafety, BrokenAndForeignFilesGiveAClearOutcome) {
    test::TempDir dir;
    const auto whole = test::testClip("hevc-hev1.mp4");
    const auto size = fs::file_size(whole);
    std::vector<fs::path> files;
    // The cast on 40 gives all three pairs the same type, without which the braced list would not
    // compile.
    for (auto [name, keep] : {std::pair{"half.mp4", size / 2}, std::pair{"most.mp4", size - 100},
                              std::pair{"head.mp4", std::uintmax_t{40}}}) {
        const auto p = dir / name;
        fs::copy_file(whole, p);
        fs::resize_file(p, keep);
        files.push_back(p);
    }
    // The explicit length of 16 keeps the embedded zero bytes; without it the string would end at
    // the first one and be empty. The outer box gives its size correctly as 16, but the box inside
    // it claims 0xFFFFFFFF bytes.
    files.push_back(dir.write("fake-box.mp4", std::string("\0\0\0\x10moov\xff\xff\xff\xffstsd", 16)));
    files.push_back(dir.write("empty.mp4", ""));
    files.push_back(dir.write("notes.mp4", "This is a text file that only carries a video extension.\n"));
    const auto fifo = dir / "pipe.mp4";
    // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes here, so
    // a reader that opens it that way would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    files.push_back(fifo);
    files.push_back(dir.path());
    files.push_back(dir / "missing.mp4");

    // This is an index limit, so it depends on the order of the push_back calls above: files that
    // may open must stay in front.
    const std::size_t openable = 4;  // the three cut files and the bare box
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& f = files[i];
        EXPECT_EQ(VideoStreamIntegrity::probe(f), Verdict::unknown) << f;
        EXPECT_EQ(Hev1Remuxer::probe(f), std::nullopt) << f;
        // A file cut short may still have a readable index: whatever the
        // statistics say, they are a value, not a crash.
        const auto report = CorruptedStreamStats::analyze(f);
        if (i < openable) continue;
        EXPECT_EQ(report, std::nullopt) << f;
        EXPECT_FALSE(MediaAsset::open(f)) << f;
    }
    EXPECT_FALSE(MediaAsset::open(fs::path("relative/clip.mp4")));
}

// MPEG-4 Part 2 video (beside ALAC sound) with the second half of a picture
// wiped: the careful decode on several threads made libavcodec abort the
// process. The check ends and finds the damage.
TEST(VideoStreamIntegrity, AWipedMpeg4PictureIsDamageNotAnAbort) {
    test::TempDir dir;
    const auto clip = test::copyClip(dir, "mpeg4-alac.mov");
    const auto places = test::samplePlaces(clip, test::ClipStream::video);
    ASSERT_GT(places.size(), 5U);
    const test::SamplePlace& picture = places[5];
    ASSERT_FALSE(picture.keyframe);
    {
        // Opening for both reading and writing keeps the existing content, where writing alone
        // would truncate the clip. The enclosing block closes the stream, so the zeros are in the
        // file before it is examined.
        std::fstream file(clip, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(picture.offset + picture.size / 2));
        // Subtracting the half instead of halving again covers odd sizes: of 101 bytes, 50 stay
        // and 51 are wiped.
        const std::string zeros(static_cast<std::size_t>(picture.size - picture.size / 2), '\0');
        file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        ASSERT_TRUE(file.good());
    }
    // The lambda folds the verdict into an int, 0 for the expected one, which comes back as
    // outcome.result. Memory growth is checked separately, so a right answer at too high a cost
    // still fails.
    const auto outcome =
        test::boundedRun([&] { return VideoStreamIntegrity::examine(clip) == Verdict::corrupted ? 0 : 1; });
    EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << outcome.peakGrowthBytes;
    EXPECT_EQ(outcome.result, 0);
}

// The clip with a million edits is unreadable to the integrity check,
// which ends at once in little memory instead of decoding for minutes.
TEST(VideoStreamIntegrity, AMillionEditsAreUnreadable) {
    test::TempDir dir;
    const auto clip = dir / "edits.mp4";
    test::hugeEditList(test::testClip("h264-aac.mp4"), clip, 1'000'000);
    // Unreadable must stay distinct from damaged: examine names the state, and probe must not turn
    // it into a corrupted verdict.
    const auto outcome = test::boundedRun([&] {
        const bool unreadable = VideoStreamIntegrity::examine(clip) == Verdict::unreadable;
        const bool damaged = VideoStreamIntegrity::probe(clip) == Verdict::corrupted;
        return unreadable && !damaged ? 0 : 1;
    });
    EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << outcome.peakGrowthBytes;
    EXPECT_EQ(outcome.result, 0);
}

}  // namespace VideoStreamIntegrityTest
}  // namespace tessary
