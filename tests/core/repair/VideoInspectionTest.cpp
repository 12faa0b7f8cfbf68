#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/media/VideoStreamIntegrity.h"
#include "core/repair/VideoRepairEngine.h"
#include "support/TempDir.h"
#include "support/media/ClipPatcher.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace VideoInspectionTest {

namespace fs = std::filesystem;

std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i) out.push_back(i);
    return out;
}

TEST(VideoInspection, VerdictsForDamagedIntactAndUnjudgeableFiles) {
    test::TempDir dir;
    const fs::path badVideo = test::copyClip(dir, "h264-aac.mp4");
    fs::rename(badVideo, dir / "bad-video.mp4");
    test::damageSamples(dir / "bad-video.mp4", test::ClipStream::video, {30});
    const fs::path badAudio = dir / "bad-audio.mp4";
    fs::copy_file(test::testClip("h264-aac.mp4"), badAudio);
    test::damageSamples(badAudio, test::ClipStream::audio, range(40, 60));
    const fs::path cut = dir / "cut.mp4";
    fs::copy_file(test::testClip("h264-aac.mp4"), cut);
    fs::resize_file(cut, 64);

    struct Case {
        fs::path file;
        VideoRepairIssue issue;
        long badSamples;  // -1: no report
    };
    const Case cases[] = {
        {dir / "bad-video.mp4", VideoRepairIssue::damagedVideo, 1},
        {badAudio, VideoRepairIssue::damagedAudio, 0},
        {test::testClip("h264-aac.mp4"), VideoRepairIssue::noKnownDamage, 0},
        // No audio track: the audio probe finds nothing to judge.
        {test::testClip("hevc-hvc1.mp4"), VideoRepairIssue::noKnownDamage, 0},
        {cut, VideoRepairIssue::unavailable, -1},
        {dir.write("notes.mp4", "only the name of a video"), VideoRepairIssue::unavailable, -1},
        {dir / "missing.mp4", VideoRepairIssue::unavailable, -1},
        // Samples that are not length-prefixed, and two video tracks.
        {test::testClip("mpeg4-mp3.avi"), VideoRepairIssue::unavailable, -1},
        {test::testClip("two-tracks.mp4"), VideoRepairIssue::unavailable, -1},
    };
    for (const Case& c : cases) {
        const auto inspection = VideoRepairEngine::inspect(c.file);
        EXPECT_EQ(inspection.url, c.file);
        EXPECT_EQ(inspection.issue, c.issue) << c.file;
        EXPECT_EQ(inspection.report.has_value(), c.badSamples >= 0) << c.file;
        if (inspection.report && c.badSamples >= 0) {
            EXPECT_EQ(inspection.report->badSamples, c.badSamples) << c.file;
            EXPECT_GT(inspection.report->totalSamples, 0) << c.file;
        }
    }
    EXPECT_TRUE(canRepair(VideoRepairIssue::damagedVideo));
    EXPECT_TRUE(canRepair(VideoRepairIssue::damagedAudio));
    EXPECT_FALSE(canRepair(VideoRepairIssue::noKnownDamage));
    EXPECT_FALSE(canRepair(VideoRepairIssue::unavailable));
}

// Damage is laid at the right stream's door: bytes scrambled inside the
// video's pictures (every length field whole) show to a decode of the video;
// a file cut inside its media data is damaged video the repair can work
// from; one cut before its index cannot be read and says so.
TEST(VideoInspection, DamageTheContainerWalkCannotSeeIsFoundByDecoding) {
    test::TempDir dir;
    const fs::path scrambled = test::copyClip(dir, "hd1080-large.mp4");
    ASSERT_GE(test::scrambleVideoData(scrambled, 1 << 20, 16), 3);
    const fs::path cutInData = test::copyClip(dir, "h264-aac-faststart.mp4");
    fs::resize_file(cutInData, fs::file_size(cutInData) * 6 / 10);
    const fs::path cutBeforeIndex = dir / "cut-before-index.mp4";
    test::cutBeforeMovieBox(test::testClip("h264-aac.mp4"), cutBeforeIndex);

    struct Case {
        fs::path file;
        VideoRepairIssue issue;
        VideoStreamIntegrity::Verdict verdict;
    };
    const Case cases[] = {
        {scrambled, VideoRepairIssue::damagedVideo, VideoStreamIntegrity::Verdict::corrupted},
        {cutInData, VideoRepairIssue::damagedVideo, VideoStreamIntegrity::Verdict::corrupted},
        {cutBeforeIndex, VideoRepairIssue::unavailable, VideoStreamIntegrity::Verdict::unreadable},
        {test::testClip("hd1080-large.mp4"), VideoRepairIssue::noKnownDamage, VideoStreamIntegrity::Verdict::unknown},
    };
    for (const Case& c : cases) {
        const auto inspection = VideoRepairEngine::inspect(c.file);
        EXPECT_EQ(inspection.issue, c.issue) << c.file;
        if (c.issue == VideoRepairIssue::damagedVideo) {
            ASSERT_TRUE(inspection.report) << c.file;
            EXPECT_GE(inspection.report->badSamples, 1) << c.file;
        }
        // The samples the cut file's index lists beyond its end count too.
        if (c.file == cutInData) {
            ASSERT_TRUE(inspection.report);
            EXPECT_EQ(inspection.report->totalSamples, 90);
            EXPECT_GE(inspection.report->badSamples, 30);
        }
        EXPECT_EQ(inspection.reason.empty(), c.verdict != VideoStreamIntegrity::Verdict::unreadable) << c.file;
        EXPECT_EQ(VideoStreamIntegrity::examine(c.file), c.verdict) << c.file;
    }
    EXPECT_FALSE(VideoStreamIntegrity::endsBeforeItsIndex(test::testClip("h264-aac.mp4")));
    EXPECT_FALSE(VideoStreamIntegrity::endsBeforeItsIndex(cutInData));
}

// The folder scan's look at the boxes alone names damaged what the repair
// tool's inspection finds damaged or unreadable, and passes what it passes.
TEST(VideoInspection, TheLookAtTheBoxesAgreesWithTheInspection) {
    using Damage = VideoStreamIntegrity::StructuralDamage;
    using Verdict = VideoStreamIntegrity::Verdict;
    test::TempDir dir;
    test::cutInsideMediaData(test::testClip("h264-aac-faststart.mp4"), dir / "cut.mp4");
    test::removeMovieBox(test::testClip("h264-aac.mp4"), dir / "no-index.mp4");
    test::cutBeforeMovieBox(test::testClip("h264-aac.mp4"), dir / "cut-before-index.mp4");
    struct Case {
        fs::path file;
        Damage damage;
        VideoRepairIssue issue;
        Verdict verdict;
    };
    const Case cases[] = {
        {test::testClip("h264-aac.mp4"), Damage::none, VideoRepairIssue::noKnownDamage, Verdict::unknown},
        {test::testClip("containers/clip.mov"), Damage::none, VideoRepairIssue::noKnownDamage, Verdict::unknown},
        {test::testClip("h264-aac-fragmented.mp4"), Damage::none, VideoRepairIssue::noKnownDamage, Verdict::unknown},
        {dir / "cut.mp4", Damage::truncated, VideoRepairIssue::damagedVideo, Verdict::corrupted},
        {dir / "no-index.mp4", Damage::indexMissing, VideoRepairIssue::unavailable, Verdict::unreadable},
        {dir / "cut-before-index.mp4", Damage::indexMissing, VideoRepairIssue::unavailable, Verdict::unreadable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VideoStreamIntegrity::structuralDamage(c.file), c.damage) << c.file;
        const auto inspection = VideoRepairEngine::inspect(c.file);
        EXPECT_EQ(inspection.issue, c.issue) << c.file;
        EXPECT_EQ(inspection.reason.empty(), c.damage != Damage::indexMissing) << c.file;
        EXPECT_EQ(VideoStreamIntegrity::examine(c.file), c.verdict) << c.file;
    }
}

// Video damage wins: the audio is not even decoded when a video sample is
// broken.
TEST(VideoInspection, BothStreamsDamagedIsVideoDamage) {
    test::TempDir dir;
    const fs::path clip = test::copyClip(dir, "h264-aac.mp4");
    test::damageSamples(clip, test::ClipStream::audio, range(40, 60));
    test::damageSamples(clip, test::ClipStream::video, {5, 6});
    const auto inspection = VideoRepairEngine::inspect(clip);
    EXPECT_EQ(inspection.issue, VideoRepairIssue::damagedVideo);
    ASSERT_TRUE(inspection.report.has_value());
    EXPECT_EQ(inspection.report->badSamples, 2);
}

}  // namespace VideoInspectionTest
}  // namespace tessary
