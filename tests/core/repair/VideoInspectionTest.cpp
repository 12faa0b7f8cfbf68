#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/folder/FolderCorruptedVideos.h"
#include "core/folder/FolderMediaScanner.h"
#include "core/folder/FolderScanEngine.h"
#include "core/i18n/Localization.h"
#include "core/media/VideoStreamIntegrity.h"
#include "core/repair/VideoRepairEngine.h"
#include "platform/media/StreamDecodeCheck.h"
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
        // Media data without the index that would place it.
        {cut, VideoRepairIssue::damagedNotRepairable, -1},
        {dir.write("notes.mp4", "only the name of a video"), VideoRepairIssue::unavailable, -1},
        {dir / "missing.mp4", VideoRepairIssue::unavailable, -1},
        // Samples that are not length-prefixed are judged by a decode.
        {test::testClip("mpeg4-mp3.avi"), VideoRepairIssue::noKnownDamage, 0},
        {test::testClip("containers/clip.ts"), VideoRepairIssue::noKnownDamage, 0},
        {test::testClip("containers/clip.m2ts"), VideoRepairIssue::noKnownDamage, 0},
        {test::testClip("two-tracks.mp4"), VideoRepairIssue::unavailable, -1},
    };
    for (const Case& c : cases) {
        const auto inspection = VideoRepairEngine::inspect(c.file);
        EXPECT_EQ(inspection.url, c.file);
        EXPECT_EQ(inspection.issue, c.issue) << c.file;
        EXPECT_EQ(inspection.report.has_value(), c.badSamples >= 0) << c.file;
        // Whatever is not judged or not repairable says why.
        EXPECT_EQ(inspection.reason.empty(), !isUnresolved(c.issue)) << c.file;
        if (inspection.report && c.badSamples >= 0) {
            EXPECT_EQ(inspection.report->badSamples, c.badSamples) << c.file;
            EXPECT_GT(inspection.report->totalSamples, 0) << c.file;
        }
    }
    EXPECT_TRUE(canRepair(VideoRepairIssue::damagedVideo));
    EXPECT_TRUE(canRepair(VideoRepairIssue::damagedAudio));
    EXPECT_FALSE(canRepair(VideoRepairIssue::noKnownDamage));
    EXPECT_FALSE(canRepair(VideoRepairIssue::unavailable));
    EXPECT_FALSE(canRepair(VideoRepairIssue::damagedNotRepairable));
    EXPECT_TRUE(isUnresolved(VideoRepairIssue::damagedNotRepairable));
    EXPECT_TRUE(isUnresolved(VideoRepairIssue::unavailable));
    EXPECT_FALSE(isUnresolved(VideoRepairIssue::noKnownDamage));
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
        {cutBeforeIndex, VideoRepairIssue::damagedNotRepairable, VideoStreamIntegrity::Verdict::unreadable},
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
        {dir / "no-index.mp4", Damage::indexMissing, VideoRepairIssue::damagedNotRepairable, Verdict::unreadable},
        {dir / "cut-before-index.mp4", Damage::indexMissing, VideoRepairIssue::damagedNotRepairable,
         Verdict::unreadable},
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

// 256 KB zeroed in the middle of a clip's media data, its boxes whole.
fs::path zeroedInTheMiddle(const test::TempDir& dir, const std::string& name) {
    const fs::path clip = dir / name;
    fs::copy_file(test::testClip("hd1080-large.mp4"), clip);
    const auto places = test::samplePlaces(clip, test::ClipStream::video);
    if (places.size() < 3) throw std::runtime_error("too few samples");
    const auto& middle = places[places.size() / 2];
    constexpr std::uint64_t kZeroed = 256 * 1024;
    if (middle.size < kZeroed + 64) throw std::runtime_error("a sample too small to zero inside");
    std::fstream bytes(clip, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(static_cast<std::streamoff>(middle.offset + (middle.size - kZeroed) / 2));
    const std::string zeros(kZeroed, '\0');
    bytes.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    return clip;
}

// One folder, two tools, one verdict: every video the folder cleanup calls
// damaged is listed as damaged by the repair tool (repairable or not, never
// as needing no repair), and a video the repair tool finds intact is not on
// the folder cleanup's list.
TEST(VideoInspection, TheFolderCleanupAndTheRepairToolCallTheSameFilesDamaged) {
    test::TempDir dir;
    const fs::path root = dir.mkdir("clips");
    test::cutInsideMediaData(test::testClip("h264-aac-faststart.mp4"), root / "VID_20240602_090000.mp4");
    test::cutBeforeMovieBox(test::testClip("h264-aac.mp4"), root / "cut-before-index.mp4");
    test::removeMovieBox(test::testClip("h264-aac.mp4"), root / "no-index.mov");
    fs::copy_file(test::testClip("h264-aac.mp4"), root / "whole.mp4");
    fs::copy_file(test::testClip("containers/clip.mov"), root / "whole.mov");
    // Whole boxes, damage only a decode sees.
    const fs::path zeroed = zeroedInTheMiddle(dir, "clips/zeroed-middle.mp4");

    const auto inventory = FolderMediaScanner::inventory(root.string());
    ASSERT_EQ(inventory.files.size(), 6U);
    std::set<std::string> folderDamaged;
    for (const auto& d : FolderScanEngine::damagedVideos(inventory)) {
        folderDamaged.insert(d.file.url);
        if (d.file.url == zeroed.string()) {
            EXPECT_EQ(d.kind, FolderDamagedVideo::Kind::damagedSamples);
        }
    }
    EXPECT_EQ(folderDamaged.size(), 4U);
    EXPECT_TRUE(folderDamaged.contains(zeroed.string()));
    for (const auto& file : inventory.files) {
        const auto inspection = VideoRepairEngine::inspect(file.url);
        const bool damaged = inspection.issue == VideoRepairIssue::damagedVideo ||
                             inspection.issue == VideoRepairIssue::damagedAudio ||
                             inspection.issue == VideoRepairIssue::damagedNotRepairable;
        EXPECT_EQ(damaged, folderDamaged.contains(file.url)) << file.url;
        EXPECT_NE(inspection.issue, VideoRepairIssue::unavailable) << file.url;
    }
    // The cut camera file the user took is one the tool can repair.
    EXPECT_EQ(VideoRepairEngine::inspect(root / "VID_20240602_090000.mp4").issue, VideoRepairIssue::damagedVideo);
    // The folder cleanup measures the zeroed clip as the repair tool does.
    const auto inspection = VideoRepairEngine::inspect(zeroed);
    EXPECT_EQ(inspection.issue, VideoRepairIssue::damagedVideo);
    ASSERT_TRUE(inspection.report);
    EXPECT_GE(inspection.report->badSamples, 1);
    EXPECT_EQ(FolderCleaner::corruptedStats(zeroed), inspection.report);
}

// A transport stream without a single keyframe gives no picture: its check
// gives up after the packets its bounds allow, every one of them damaged,
// instead of decoding the whole file (twice) for nothing.
TEST(VideoInspection, AStreamWithoutKeyframesIsGivenUpWithinItsBounds) {
    test::TempDir dir;
    const fs::path stream = dir / "no-keyframe.ts";
    test::keyframelessTransportStream(stream, 40);  // 1,200 packets
    const auto bound = StreamDecodeCheck::DecodeBounds{}.packetsWithoutPicture;
    ASSERT_LT(bound, 1200);
    const auto inspection = VideoRepairEngine::inspect(stream);
    EXPECT_EQ(inspection.issue, VideoRepairIssue::damagedNotRepairable);
    ASSERT_TRUE(inspection.report);
    EXPECT_EQ(inspection.report->totalSamples, bound);
    EXPECT_EQ(inspection.report->badSamples, bound);
    EXPECT_FALSE(inspection.report->complete);
}

// Damage in a stream the re-encode cannot read is named, not offered.
TEST(VideoInspection, DamageInATransportStreamIsNamedButNotOffered) {
    test::TempDir dir;
    const fs::path recording = dir / "tv_recording.ts";
    fs::copy_file(test::testClip("containers/clip.ts"), recording);
    {
        // Scrambles the payload of a run of packets in the middle, their
        // headers kept, so that the demuxer reads on and the decoder sees
        // broken pictures.
        std::fstream bytes(recording, std::ios::in | std::ios::out | std::ios::binary);
        const auto size = static_cast<std::streamoff>(fs::file_size(recording));
        for (std::streamoff packet = size / 3 / 188; packet < size / 3 / 188 + 40; ++packet) {
            bytes.seekp(packet * 188 + 8);
            const std::string noise(180, '\x5A');
            bytes.write(noise.data(), static_cast<std::streamsize>(noise.size()));
        }
    }
    const auto inspection = VideoRepairEngine::inspect(recording);
    EXPECT_EQ(inspection.issue, VideoRepairIssue::damagedNotRepairable);
    ASSERT_TRUE(inspection.report.has_value());
    EXPECT_GE(inspection.report->badSamples, 1);
    EXPECT_EQ(inspection.reason.text(), L("video.repair.reason.unsupported"));
}

}  // namespace VideoInspectionTest
}  // namespace tessary
