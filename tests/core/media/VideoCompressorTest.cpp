/*
 * Checks the regular video export in two layers: first the pure calculations it rests on (output
 * size, decoder threads, file type, progress steps and silence lengths), then whole exports of
 * test clips reopened with test::inspect. Successful exports are judged by codec, size, rotation,
 * bit rate and sound format. Failed ones must name the stage they stopped at and log a single
 * line, and those given an existing scratch folder must leave nothing in it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/media/AudioTimeline.h"
#include "core/media/VideoCompressor.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace VideoCompressorTest {

namespace fs = std::filesystem;
using VideoCompressor::ExportOptions;
using VideoCompressor::FailureStage;
using VideoCompressor::FileType;

using test::LogLines;

// The file type stays at its default, which gives .mov even for .mp4 sources; a test that wants
// .mp4 sets it afterwards. The scratch folder receives the output, so checks for leftovers look
// there.
ExportOptions fastOptions(const test::TempDir& dir, LogSink log = SystemLog::discard()) {
    ExportOptions o;
    o.scratchDir = dir.path();
    o.lane.threads = 2;
    o.lane.speed = "ultrafast";
    o.log = std::move(log);
    return o;
}

// The short side is brought down to the preset and the long side follows in proportion: 1440x1080
// at sd540 is halved to 720x540. A picture already below the preset keeps its size, apart from
// rounding to even numbers.
TEST(VideoCompressor, OutputSizeScalesTheShortSideDownOnly) {
    struct Case {
        int w, h;
        VideoQuality q;
        std::pair<int, int> expected;
    };
    // The odd cases: 1918 * 360 / 1078 is about 640.5 and becomes the even 640. A width of zero
    // has no proportion to keep, so both sides take the preset. For 3x1 nothing is scaled, but 3
    // drops to 2 and 1 rises to 2, the smallest even side.
    const Case cases[] = {
        {1920, 1080, VideoQuality::hd720, {1280, 720}},
        {1920, 1080, VideoQuality::sd540, {960, 540}},
        {1440, 1080, VideoQuality::sd540, {720, 540}},
        {640, 360, VideoQuality::hd720, {640, 360}},
        {1918, 1078, VideoQuality::low360, {640, 360}},
        {0, 1080, VideoQuality::hd720, {720, 720}},
        {3, 1, VideoQuality::sd540, {2, 2}},
        {1080, 1920, VideoQuality::hd720, {720, 1280}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VideoCompressor::outputSize(c.w, c.h, c.q), c.expected) << c.w << "x" << c.h;
    }
}

// The expected values fit a division by picture area relative to 1920x1080: 3840x2160 is four
// times as large, so 8 / 4 = 2, and 7680x4320 sixteen times, where the result is held at 1. An
// unknown size of 0x0 keeps all eight threads.
TEST(EncoderLane, LargePicturesGetFewerDecoderThreads) {
    const EncoderLane eight{8, "medium"};
    EXPECT_EQ(eight.decoderThreads(1920, 1080), 8);
    EXPECT_EQ(eight.decoderThreads(3840, 2160), 2);
    EXPECT_EQ(eight.decoderThreads(7680, 4320), 1);
    EXPECT_EQ(eight.decoderThreads(0, 0), 8);
    EXPECT_EQ((EncoderLane{1, "medium"}).decoderThreads(320, 180), 1);
    EXPECT_GE(EncoderLane::share(64).threads, 1);
}

// The extension is compared without regard to case. An .avi source maps to MPEG-4, while .mkv and
// a missing extension map to QuickTime.
TEST(VideoCompressor, FileTypeFollowsTheExtension) {
    EXPECT_EQ(VideoCompressor::videoFileType("/v/a.MP4"), FileType::mpeg4);
    EXPECT_EQ(VideoCompressor::videoFileType("/v/a.m4v"), FileType::mpeg4);
    EXPECT_EQ(VideoCompressor::videoFileType("/v/a.avi"), FileType::mpeg4);
    EXPECT_EQ(VideoCompressor::videoFileType("/v/a.mkv"), FileType::quickTimeMovie);
    EXPECT_EQ(VideoCompressor::videoFileType("/v/a"), FileType::quickTimeMovie);
}

TEST(VideoCompressor, ProgressPassesStepsOfAtLeastOnePercent) {
    std::vector<double> seen;
    VideoCompressor::ProgressReporter reporter(10.0, [&](double f) { seen.push_back(f); });
    // With a duration of 10, -1 is clamped to 0 and passed. 0.05 gives 0.005, too small a step;
    // 0.15 gives 0.015 and passes; 0.2 gives 0.02, just 0.005 further, and is dropped. 50 is
    // clamped to 1, and 60 adds nothing to that.
    for (double t : {-1.0, 0.05, 0.15, 0.2, 0.3, 5.0, 50.0, 60.0}) reporter.report(t);
    const std::vector<double> expected{0.0, 0.015, 0.03, 0.5, 1.0};
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-12);

    int calls = 0;
    // A duration of zero leaves nothing to divide by, so no report gets through, whether the time
    // is valid or not.
    VideoCompressor::ProgressReporter none(0.0, [&](double) { ++calls; });
    none.report(1.0);
    none.report(MediaTime::invalid());
    EXPECT_EQ(calls, 0);
}

// The arguments are the time of the next sound, the time already covered and the sample rate; the
// result is in samples. A hole of 1.2 s at 1000 Hz is 1200 samples, cut into 500, 500 and 200. A
// 0.04 s hole is within the tolerance, and sound that starts before the covered time, a NaN time
// or a zero rate gives no pieces.
TEST(AudioTimeline, FillsHolesLongerThanTheToleranceInHalfSecondPieces) {
    EXPECT_EQ(AudioTimeline::silenceBefore(1.2, 0.0, 1000), (std::vector<std::int64_t>{500, 500, 200}));
    EXPECT_EQ(AudioTimeline::silenceBefore(0.3, 0.0, 44100), (std::vector<std::int64_t>{13230}));
    EXPECT_TRUE(AudioTimeline::silenceBefore(0.04, 0.0, 44100).empty());
    EXPECT_TRUE(AudioTimeline::silenceBefore(1.0, 2.0, 44100).empty());
    EXPECT_TRUE(AudioTimeline::silenceBefore(std::numeric_limits<double>::quiet_NaN(), 0.0, 44100).empty());
    EXPECT_TRUE(AudioTimeline::silenceBefore(1.0, 0.0, 0).empty());
}

TEST(VideoCompressor, ExportsHevcHvc1WithoutReorderingAndStereoAac) {
    test::TempDir dir;
    std::vector<double> progress;
    auto options = fastOptions(dir);
    options.fileType = FileType::mpeg4;
    options.onProgress = [&](double f) { progress.push_back(f); };
    const auto out = VideoCompressor::exportResult(test::testClip("hd1080.mp4"), VideoQuality::hd720, options);
    ASSERT_TRUE(out) << rawValue(out.error().stage);
    EXPECT_EQ(out->extension(), ".mp4");
    // The export stays in the scratch folder and the caller gets its path.
    EXPECT_EQ(out->parent_path(), dir.path());
    const auto clip = test::inspect(*out);
    const auto* video = clip.first(MediaKind::video);
    const auto* audio = clip.first(MediaKind::audio);
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->codecName, "hevc");
    EXPECT_EQ(video->codecTagText, "hvc1");
    EXPECT_EQ(video->width, 1280);
    EXPECT_EQ(video->height, 720);
    EXPECT_TRUE(clip.inOrder[static_cast<std::size_t>(video->index)]);
    EXPECT_EQ(clip.packets[static_cast<std::size_t>(video->index)], 10);
    // The rate control spreads the preset's 2 Mbit/s over 10 pictures a
    // second, not over the time base's ticks.
    EXPECT_GT(video->bitRate, 1'000'000);
    EXPECT_LT(video->bitRate, 4'000'000);
    EXPECT_EQ(audio->codecName, "aac");
    EXPECT_EQ(audio->channels, 2);
    EXPECT_EQ(audio->sampleRate, 44100);
    ASSERT_TRUE(clip.duration);
    EXPECT_NEAR(*clip.duration, 1.0, 0.1);

    ASSERT_FALSE(progress.empty());
    // Values from 0 to 1 that lie at least 0.01 apart can number at most 101; the loop below
    // checks that spacing between neighbours.
    EXPECT_LE(progress.size(), 101U);
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i] - progress[i - 1], 0.01);
}

TEST(VideoCompressor, SizesFollowThePresetNeverEnlargingAndRotationIsKept) {
    test::TempDir dir;
    struct Case {
        const char* clip;
        VideoQuality quality;
        int width, height, rotation;
    };
    const Case cases[] = {
        {"hd1080.mp4", VideoQuality::sd540, 960, 540, 0},
        {"small640.mp4", VideoQuality::hd720, 640, 360, 0},
        {"rotated.mp4", VideoQuality::hd720, 320, 180, 90},
    };
    for (const Case& c : cases) {
        const auto out = VideoCompressor::exportResult(test::testClip(c.clip), c.quality, fastOptions(dir));
        ASSERT_TRUE(out) << c.clip;
        EXPECT_EQ(out->extension(), ".mov") << c.clip;
        const auto clip = test::inspect(*out);
        const auto* video = clip.first(MediaKind::video);
        ASSERT_TRUE(video) << c.clip;
        EXPECT_EQ(video->width, c.width) << c.clip;
        EXPECT_EQ(video->height, c.height) << c.clip;
        EXPECT_EQ(video->rotationDegrees, c.rotation) << c.clip;
        // Of the three clips hd1080.mp4 is the one with sound, and the others must not gain a
        // sound track.
        EXPECT_EQ(clip.first(MediaKind::audio) != nullptr, std::string(c.clip) == "hd1080.mp4") << c.clip;
    }
}

TEST(VideoCompressor, SurroundSoundBecomesStereoAt44k) {
    test::TempDir dir;
    const auto out =
        VideoCompressor::exportResult(test::testClip("surround-96k.mp4"), VideoQuality::low360, fastOptions(dir));
    ASSERT_TRUE(out);
    const auto written = test::inspect(*out);
    const auto* audio = written.first(MediaKind::audio);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->channels, 2);
    EXPECT_EQ(audio->sampleRate, 44100);
}

TEST(VideoCompressor, FailuresNameTheirStageLogOnceAndLeaveNothing) {
    test::TempDir dir;
    const fs::path notMedia = dir.write("notes.mp4", "not a movie at all");
    // The unreadable source lies in another folder, so that this one can be required to be empty
    // after each failure.
    test::TempDir scratch;
    struct Case {
        fs::path source;
        FailureStage stage;
        std::string line;
    };
    const Case cases[] = {
        {test::testClip("audio-only.m4a"), FailureStage::tracks,
         "VideoExport: export[audio-only.m4a] FAIL@tracks: 无视频轨"},
        {notMedia, FailureStage::tracks, "VideoExport: export[notes.mp4] FAIL@tracks: 无视频轨"},
    };
    for (const Case& c : cases) {
        LogLines log;
        int calls = 0;
        auto options = fastOptions(scratch, log.sink());
        options.onProgress = [&](double) { ++calls; };
        const auto out = VideoCompressor::exportResult(c.source, VideoQuality::hd720, options);
        ASSERT_FALSE(out) << c.source;
        EXPECT_EQ(out.error().stage, c.stage);
        EXPECT_EQ(log.lines, std::vector<std::string>{c.line});
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(test::filesIn(scratch.path()).empty());
        // The plain variant must fail for the same sources too; it gives no stage, only an empty
        // result.
        EXPECT_FALSE(VideoCompressor::exportFile(c.source, VideoQuality::hd720, fastOptions(scratch)));
    }
}

TEST(VideoCompressor, SoundThatCannotBeCarriedFailsInsteadOfASilentCopy) {
    test::TempDir dir;
    test::TempDir scratch;
    // The audio sample entry and its decoder description renamed, so that
    // no decoder takes the track.
    const fs::path clip = test::copyClip(dir, "h264-aac.mp4");
    std::string bytes = test::readFile(clip);
    for (const char* box : {"mp4a", "esds"}) {
        const auto at = bytes.find(box);
        ASSERT_NE(at, std::string::npos);
        // The replacement is four bytes like the name it covers, so box sizes and sample offsets
        // stay valid and the video remains readable. A different length would break the whole file
        // instead of the sound alone.
        bytes.replace(at, 4, "zzzz");
    }
    dir.write("h264-aac.mp4", bytes);
    LogLines log;
    const auto out = VideoCompressor::exportResult(clip, VideoQuality::low360, fastOptions(scratch, log.sink()));
    ASSERT_FALSE(out);
    // The stage in the result and the label in the log differ: the error carries appendAudio,
    // while the line names the step canAdd(audioOut).
    EXPECT_EQ(out.error().stage, FailureStage::appendAudio);
    ASSERT_EQ(log.lines.size(), 1U);
    EXPECT_TRUE(log.lines.front().starts_with("VideoExport: export[h264-aac.mp4] FAIL@canAdd(audioOut)"));
    EXPECT_TRUE(test::filesIn(scratch.path()).empty());
}

TEST(VideoCompressor, AnUnwritableScratchFolderFailsAtWriterSetup) {
    test::TempDir dir;
    LogLines log;
    auto options = fastOptions(dir, log.sink());
    // This folder is never created, so the output cannot be opened there. The source itself is
    // fine, which puts the failure at the writer and not at the tracks.
    options.scratchDir = dir / "missing";
    const auto out = VideoCompressor::exportResult(test::testClip("small640.mp4"), VideoQuality::hd720, options);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().stage, FailureStage::writerSetup);
    ASSERT_EQ(log.lines.size(), 1U);
    // Only the beginning is compared, since the text after it depends on the error met.
    EXPECT_TRUE(log.lines.front().starts_with("VideoExport: export[small640.mp4] FAIL@writerSetup: "));
}

}  // namespace VideoCompressorTest
}  // namespace tessary
