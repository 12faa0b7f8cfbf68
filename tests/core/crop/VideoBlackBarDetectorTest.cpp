/*
 * Checks how black bars around a video's picture are found from up to twelve sampled frames and
 * become one suggested crop. Drawn frames go through sampleFrames to analyzeFrames, and generated
 * clips go through analyzeClip to analyze. Both helpers keep the progress reports, whose number
 * tells how many samples were taken before the sampling ended. The steps in between, from the
 * insets of one frame to the agreement among frames and the choice of the strict or the sparse
 * result, are also tested alone with plain numbers.
 */
#include "core/crop/VideoBlackBarDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stop_token>
#include <vector>

#include "platform/media/VideoFrameSampler.h"
#include "support/BoundedRun.h"
#include "support/TempDir.h"
#include "support/media/ClipPatcher.h"
#include "support/media/CopiedFootage.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace VideoBlackBarDetectorTest {

namespace D = VideoBlackBarDetector;

constexpr int kW = 512;
constexpr int kH = 384;
// The bars one reduced frame shows (the picture less a two-line margin),
// and the crop the full frames refine them to.
constexpr double kBar = 46.0 / 384.0;
// Insets are shares of the frame, the last two being top and bottom. 48 of 384 rows is 0.125,
// against about 0.12 for the 46 rows of kBar.
const VideoCropInsets kPicture{0, 0, 48.0 / 384.0, 48.0 / 384.0};

// Both corners are included and nothing is clipped, so the caller has to keep them inside the
// image. Pixels are three bytes each, row after row.
void fill(Image& image, int x0, int y0, int x1, int y1, std::uint8_t value) {
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            auto* p =
                image.rgb.data() +
                (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) * 3;
            p[0] = p[1] = p[2] = value;
        }
    }
}

// The vector's bytes start as zero, which makes the image black.
Image blank(int w = kW, int h = kH) {
    return Image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 3))};
}

// Picture in rows 48 to 335, black bars above and below; optionally a white
// mark over `markShare` of the width on rows 350 to 360 of the bottom bar.
Image letterboxed(double markShare = 0) {
    Image image = blank();
    // Rows 48 to 335 are 288 rows, which leaves 48 above and 48 below.
    fill(image, 0, 48, kW - 1, 335, 128);
    // The share is rounded to whole columns: 0.15 * 512 = 76.8 gives 77 columns, 0 to 76, and 0.30
    // gives 154, just over thirty percent of 512.
    if (markShare > 0) fill(image, 0, 350, static_cast<int>(std::lround(markShare * kW)) - 1, 360, 255);
    return image;
}

Image fullPicture() {
    Image image = blank();
    fill(image, 0, 0, kW - 1, kH - 1, 200);
    return image;
}

struct Sampled {
    std::expected<VideoCropAnalysis, VideoCropError> result;
    std::vector<double> reports;
    int requests = 0;
};

// Runs the sampling over frames made per sample index.
template <class Make>
Sampled sampleFrames(Make make, std::stop_source* stopDuring = nullptr, int stopAt = -1) {
    // An expected has to hold something from the start, so it begins as a failure that
    // analyzeFrames replaces.
    Sampled run{std::unexpected(VideoCropError::of(VideoCropError::Kind::failed)), {}, 0};
    std::stop_source own;
    std::stop_source& stop = stopDuring != nullptr ? *stopDuring : own;
    const D::FrameAt frameAt = [&](MediaRational, std::stop_token) -> std::optional<Image> {
        const int index = run.requests++;
        // The stop arrives while the frame is being made, before it is handed back, as when a user
        // cancels during decoding.
        if (index == stopAt) stop.request_stop();
        return make(index);
    };
    run.result = D::analyzeFrames(
        frameAt, {kW, kH}, 10, 30, [&](double v) { run.reports.push_back(v); }, stop.get_token());
    return run;
}

TEST(VideoBlackBarDetector, LetterboxedFramesGiveTheirBarsAfterTwelveSamples) {
    const auto regions = D::contentInsetsVariants(letterboxed());
    const VideoCropInsets bars{0, 0, kBar, kBar};
    // Without a mark in the bars, the strict and the sparse reading are the same.
    EXPECT_EQ(regions.strict, bars);
    EXPECT_EQ(regions.sparse, bars);

    const Sampled run = sampleFrames([](int) { return std::optional(letterboxed()); });
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.reports.size(), 12U);
    for (std::size_t i = 0; i < run.reports.size(); ++i) EXPECT_DOUBLE_EQ(run.reports[i], (i + 1) / 12.0);
    EXPECT_EQ(run.result->suggestion, kPicture);
    EXPECT_FALSE(run.result->hasBorderOverlays);
    EXPECT_EQ(run.result->previewFrame, letterboxed());
    EXPECT_EQ(run.result->displaySize, (VideoCropSize{kW, kH}));
    EXPECT_EQ(run.result->duration, 10);
}

TEST(VideoBlackBarDetector, AThinMarkInABarIsIgnoredSparselyAndFlagged) {
    const auto regions = D::contentInsetsVariants(letterboxed(0.15));
    ASSERT_TRUE(regions.strict && regions.sparse);
    // The mark ends at row 360, so 23 black rows follow it, less the margin of two: 21. The strict
    // reading takes the mark for picture, while the sparse one looks past it and gets the full 46.
    EXPECT_DOUBLE_EQ(regions.strict->bottom, 21.0 / 384.0);
    EXPECT_DOUBLE_EQ(regions.sparse->bottom, kBar);
    EXPECT_EQ(D::contentInsets(letterboxed(0.15)), regions.strict);
    EXPECT_EQ(D::contentInsets(letterboxed(0.15), true), regions.sparse);

    // Either all frames carry the mark or just the six even ones. The strict regions agree in
    // neither case: top and bottom lie 25/384, about 0.065, apart in one, and the bottom varies by
    // as much from frame to frame in the other. The crop therefore comes from the sparse regions,
    // and the mark is flagged.
    for (const bool everySecond : {false, true}) {
        const Sampled run =
            sampleFrames([&](int i) { return std::optional(letterboxed(everySecond && i % 2 == 1 ? 0 : 0.15)); });
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.reports.size(), 12U);
        EXPECT_EQ(run.result->suggestion, kPicture) << everySecond;
        EXPECT_TRUE(run.result->hasBorderOverlays) << everySecond;
    }
}

TEST(VideoBlackBarDetector, AMarkOverThirtyPercentMakesTheBarsUnusable) {
    const auto sparse = D::contentInsets(letterboxed(0.30), true);
    ASSERT_TRUE(sparse);
    // The top bar has no mark, yet it is given up along with the bottom one.
    EXPECT_EQ(sparse->top, 0);
    EXPECT_EQ(sparse->bottom, 0);
    const Sampled run = sampleFrames([](int) { return std::optional(letterboxed(0.30)); });
    ASSERT_TRUE(run.result);
    EXPECT_FALSE(run.result->suggestion);
    EXPECT_FALSE(run.result->hasBorderOverlays);
}

TEST(VideoBlackBarDetector, APictureWithoutBarsStopsAfterItsFirstFrame) {
    const Sampled run = sampleFrames([](int) { return std::optional(fullPicture()); });
    ASSERT_TRUE(run.result);
    // A region without any inset rules out a crop, so sampling ends there, with one report of 1/12
    // and that frame as the preview.
    EXPECT_EQ(run.reports, std::vector<double>{1.0 / 12});
    EXPECT_EQ(run.requests, 1);
    EXPECT_FALSE(run.result->suggestion);
    EXPECT_EQ(run.result->previewFrame, fullPicture());
}

TEST(VideoBlackBarDetector, BlackFramesAreAllSampledAndGiveNothingWithoutFailing) {
    // A black frame shows no region, which does not count against a crop, so all twelve samples
    // are taken. Having decoded frames makes this a success without a suggestion; with no frame
    // decoded at all it is an error.
    const Sampled run = sampleFrames([](int) { return std::optional(blank()); });
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.reports.size(), 12U);
    EXPECT_FALSE(run.result->suggestion);
    EXPECT_FALSE(run.result->previewFrame);

    const Sampled undecodable = sampleFrames([](int) { return std::optional<Image>(); });
    ASSERT_FALSE(undecodable.result);
    EXPECT_EQ(undecodable.result.error().kind, VideoCropError::Kind::unsupported);
    EXPECT_EQ(undecodable.reports.size(), 12U);
}

TEST(VideoBlackBarDetector, ConsensusNeedsSixRegionsMakingHalfTheList) {
    const auto frames = [](int barred) {
        return [barred](int i) { return std::optional(i < barred ? letterboxed() : blank()); };
    };
    // Five barred frames are one short of the six needed, although the black ones do not
    // contradict them.
    EXPECT_FALSE(sampleFrames(frames(5)).result->suggestion);
    EXPECT_TRUE(sampleFrames(frames(7)).result->suggestion);

    using L = std::vector<std::optional<VideoCropInsets>>;
    const VideoCropInsets bars{0, 0, 0.12, 0.12};
    EXPECT_FALSE(D::consensus(L(5, bars)));
    // Growing the list adds empty entries. Six of thirteen is less than half, six of twelve is
    // exactly half and enough.
    L sixOfThirteen(6, bars);
    sixOfThirteen.resize(13);
    EXPECT_FALSE(D::consensus(sixOfThirteen));
    L sixOfTwelve(6, bars);
    sixOfTwelve.resize(12);
    EXPECT_EQ(D::consensus(sixOfTwelve), bars);
    // The smallest inset of each edge, while the spread stays within 0.02.
    L spread(6, bars);
    // The top now runs from 0.105 to 0.12, a spread of 0.015. The 0.13 set further down makes it
    // 0.025, which is over the limit.
    spread[2] = VideoCropInsets{0, 0, 0.105, 0.12};
    EXPECT_EQ(D::consensus(spread), (VideoCropInsets{0, 0, 0.105, 0.12}));
    spread[3] = VideoCropInsets{0, 0, 0.13, 0.12};
    EXPECT_FALSE(D::consensus(spread));
    // Opposite edges more than 0.025 apart agree on nothing.
    EXPECT_FALSE(D::consensus(L(6, VideoCropInsets{0, 0, 0.10, 0.13})));
    // The edges agree, but 0.011 on each is too thin to be worth a crop.
    EXPECT_FALSE(D::consensus(L(6, VideoCropInsets{0, 0, 0.011, 0.011})));
}

TEST(VideoBlackBarDetector, EarlyStopLooksAtSpreadAndSizeOnly) {
    using L = std::vector<std::optional<VideoCropInsets>>;
    EXPECT_TRUE(D::canStillReachConsensus(L(3)));
    // consensus would reject this pair of edges for lying 0.03 apart, but that alone does not end
    // the sampling.
    EXPECT_TRUE(D::canStillReachConsensus(L{VideoCropInsets{0, 0, 0.10, 0.13}}));
    EXPECT_TRUE(D::canStillReachConsensus(L{VideoCropInsets{0.2, 0.2, 0, 0}}));
    EXPECT_FALSE(D::canStillReachConsensus(L{VideoCropInsets{}}));
    // The top differs by 0.05 between the two frames. More frames can only widen a spread, so
    // going on is pointless.
    EXPECT_FALSE(D::canStillReachConsensus(L{VideoCropInsets{0, 0, 0.1, 0.1}, VideoCropInsets{0, 0, 0.15, 0.1}}));
}

TEST(VideoBlackBarDetector, SparseWinsOnlyWhenItRemovesATenthMore) {
    const VideoCropInsets strict{0, 0, 0.05, 0.05};
    // Strict removes 0.05 + 0.05 = 0.10 of the height and sparse 0.24, which is 0.14 more, so
    // sparse wins. With 0.09 on each edge it removes 0.18, just 0.08 more, and strict stays.
    const auto wide = D::chooseSuggestion(strict, VideoCropInsets{0, 0, 0.12, 0.12});
    EXPECT_EQ(wide.insets, (VideoCropInsets{0, 0, 0.12, 0.12}));
    EXPECT_TRUE(wide.fromSparse);
    const auto close = D::chooseSuggestion(strict, VideoCropInsets{0, 0, 0.09, 0.09});
    EXPECT_EQ(close.insets, strict);
    EXPECT_FALSE(close.fromSparse);
    EXPECT_FALSE(D::chooseSuggestion(std::nullopt, std::nullopt).insets);
    EXPECT_TRUE(D::chooseSuggestion(std::nullopt, strict).fromSparse);
}

TEST(VideoBlackBarDetector, AStopEndsTheSamplingUnlessTheLastFrameWasUnderWay) {
    std::stop_source fourth;
    const Sampled stopped = sampleFrames([](int) { return std::optional(letterboxed()); }, &fourth, 3);
    ASSERT_FALSE(stopped.result);
    EXPECT_TRUE(stopped.result.error().isCancelled());
    // The fourth sample is still reported; the stop is noticed after it, and no fifth is asked
    // for.
    EXPECT_EQ(stopped.reports.size(), 4U);

    // The twelfth frame is not given when the stop arrives during it; the
    // eleven before it still agree.
    std::stop_source twelfth;
    const Sampled finished = sampleFrames(
        [](int i) { return i == 11 ? std::optional<Image>() : std::optional(letterboxed()); }, &twelfth, 11);
    ASSERT_TRUE(finished.result);
    EXPECT_EQ(finished.result->suggestion, kPicture);

    // A stop requested beforehand is seen before the first frame is asked for.
    std::stop_source before;
    before.request_stop();
    const Sampled early = sampleFrames([](int) { return std::optional(letterboxed()); }, &before);
    ASSERT_FALSE(early.result);
    EXPECT_TRUE(early.result.error().isCancelled());
    EXPECT_EQ(early.requests, 0);
}

TEST(VideoBlackBarDetector, AVideoShorterThanAFrameIsSampledAtItsStart) {
    std::vector<std::int64_t> times;
    const D::FrameAt frameAt = [&](MediaRational t, std::stop_token) -> std::optional<Image> {
        times.push_back(t.num);
        return letterboxed();
    };
    ASSERT_TRUE(D::analyzeFrames(frameAt, {kW, kH}, 0.01, 30));
    // There is no room for a second position, so all twelve samples ask for time zero instead of a
    // negative time.
    EXPECT_EQ(times, std::vector<std::int64_t>(12, 0));
    times.clear();
    // Leaving out the last frame of 1/30 s gives 1.1 s, and twelve samples have eleven gaps of 0.1
    // s between them. The numerators count 60000 to the second: 0.1 s is 6000 and the last sample,
    // at 1.1 s, is 66000.
    ASSERT_TRUE(D::analyzeFrames(frameAt, {kW, kH}, 1.1 + 1.0 / 30, 30));
    ASSERT_EQ(times.size(), 12U);
    EXPECT_EQ(times[1], 6000);
    EXPECT_EQ(times[11], 66000);
}

// Generated clips.

struct ClipRun {
    std::expected<VideoCropAnalysis, VideoCropError> result;
    std::vector<double> reports;
};

ClipRun analyzeClip(std::string_view name) {
    ClipRun run{std::unexpected(VideoCropError::of(VideoCropError::Kind::failed)), {}};
    run.result = D::analyze(test::testClip(name), [&](double v) { run.reports.push_back(v); });
    return run;
}

TEST(VideoBlackBarDetectorClips, LetterboxedClipGivesItsBarsAndNoSides) {
    const auto run = analyzeClip("letterbox-1080p.mp4");
    ASSERT_TRUE(run.result) << run.result.error().name();
    EXPECT_EQ(run.reports.size(), 12U);
    EXPECT_EQ(run.result->displaySize, (VideoCropSize{1920, 1080}));
    EXPECT_NEAR(run.result->duration, 2, 0.1);
    ASSERT_TRUE(run.result->suggestion);
    const auto& s = *run.result->suggestion;
    EXPECT_EQ(s.left, 0);
    EXPECT_EQ(s.right, 0);
    // The picture starts at row 140 of 1080, about 0.1296, so the upper limit of 0.13 leaves
    // hardly any room for cutting into it.
    EXPECT_GE(s.top, 0.115);
    EXPECT_LE(s.top, 0.13);
    EXPECT_GE(s.bottom, 0.115);
    EXPECT_LE(s.bottom, 0.13);
    EXPECT_FALSE(run.result->hasBorderOverlays);
    ASSERT_TRUE(run.result->previewFrame);
    EXPECT_EQ(run.result->previewFrame->width, 512);
    // The preview is reduced to 512 columns with its shape kept: 512 * 1080 / 1920 = 288.
    EXPECT_EQ(run.result->previewFrame->height, 288);
}

// Letterboxed and pillarboxed clips crop to exactly their picture: no black
// line left, none of the picture cut.
TEST(VideoBlackBarDetectorClips, BarredClipsCropToExactlyTheirPicture) {
    struct Case {
        const char* clip;
        VideoCropRect picture;
    };
    // Each picture is given as x, y, width and height, with equal bars on both sides: 140 + 800 +
    // 140 = 1080 and 240 + 1440 + 240 = 1920.
    const Case cases[] = {
        {"letterbox-1080p.mp4", {0, 140, 1920, 800}},
        {"pillarbox-1080p.mp4", {240, 0, 1440, 1080}},
        {"letterbox-720p.mp4", {0, 92, 1280, 536}},
        {"pillarbox-720p.mp4", {160, 0, 960, 720}},
    };
    for (const Case& c : cases) {
        const auto run = analyzeClip(c.clip);
        ASSERT_TRUE(run.result) << c.clip;
        ASSERT_TRUE(run.result->suggestion) << c.clip;
        EXPECT_EQ(run.result->suggestion->rect(run.result->displaySize), c.picture) << c.clip;
        EXPECT_FALSE(run.result->hasBorderOverlays) << c.clip;
    }
}

TEST(VideoBlackBarDetectorClips, MarkInTheBottomBarIsFlagged) {
    const auto run = analyzeClip("letterbox-overlay.mp4");
    ASSERT_TRUE(run.result);
    ASSERT_TRUE(run.result->suggestion);
    // A mark does not hold back the suggestion. The bar is still cropped, and the flag tells that
    // something in it goes too.
    EXPECT_GT(run.result->suggestion->bottom, 0.1);
    EXPECT_TRUE(run.result->hasBorderOverlays);
    // The 266 rows of picture (put on an even row, 46, by the padding) and
    // nothing of the bar with its mark.
    EXPECT_EQ(run.result->suggestion->rect(run.result->displaySize), (VideoCropRect{0, 46, 640, 266}));
}

TEST(VideoBlackBarDetectorClips, BarFreeAndBlackClips) {
    const auto bare = analyzeClip("h264-aac.mp4");
    ASSERT_TRUE(bare.result);
    // As with the drawn frames, one sample without bars settles it, while the black clip below is
    // sampled to the end.
    EXPECT_EQ(bare.reports, std::vector<double>{1.0 / 12});
    EXPECT_FALSE(bare.result->suggestion);
    EXPECT_TRUE(bare.result->previewFrame);

    const auto black = analyzeClip("black.mp4");
    ASSERT_TRUE(black.result);
    EXPECT_EQ(black.reports.size(), 12U);
    EXPECT_FALSE(black.result->suggestion);
    EXPECT_FALSE(black.result->previewFrame);
}

TEST(VideoBlackBarDetectorClips, ShownSizeFollowsTheTurnAndOddFilesAreUnsupported) {
    const auto turned = analyzeClip("rotated.mp4");
    ASSERT_TRUE(turned.result);
    EXPECT_EQ(turned.result->displaySize, (VideoCropSize{180, 320}));
    ASSERT_TRUE(turned.result->previewFrame);
    // A picture narrower than 512 keeps its width and is not enlarged.
    EXPECT_EQ(turned.result->previewFrame->width, 180);

    for (const char* name : {"two-tracks.mp4", "audio-only.m4a"}) {
        const auto run = analyzeClip(name);
        ASSERT_FALSE(run.result) << name;
        EXPECT_EQ(run.result.error().kind, VideoCropError::Kind::unsupported) << name;
        // No report means the file was refused before any sample was taken.
        EXPECT_TRUE(run.reports.empty()) << name;
    }
    const auto missing = D::analyze("/nonexistent/clip.mp4");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, VideoCropError::Kind::unsupported);
}

// A letterboxed clip whose pixels are 67:90 wide, and the same picture with
// a clean aperture, are never offered a crop: the exporter would refuse it.
// Each fails before any frame is read, saying why; the clip without either
// still gets its crop.
TEST(VideoBlackBarDetectorClips, TracksTheExporterRefusesAreNeverOfferedACrop) {
    using Refusal = VideoCropError::Refusal;
    const struct {
        const char* clip;
        Refusal why;
        const char* key;
    } cases[] = {
        {"letterbox-720p-sar.mp4", Refusal::pixelAspect, "video.crop.unsupportedPixelAspect"},
        {"letterbox-720p-clap.mp4", Refusal::cleanAperture, "video.crop.unsupportedCleanAperture"},
    };
    for (const auto& c : cases) {
        const auto run = analyzeClip(c.clip);
        ASSERT_FALSE(run.result) << c.clip;
        EXPECT_EQ(run.result.error().kind, VideoCropError::Kind::unsupported) << c.clip;
        EXPECT_EQ(run.result.error().refusal, c.why) << c.clip;
        EXPECT_EQ(run.result.error().key(), c.key) << c.clip;
        // The reason has to reach the user: a refused track must not fall back to the general text
        // for unsupported files.
        EXPECT_NE(run.result.error().message(), VideoCropError::of(VideoCropError::Kind::unsupported).message())
            << c.clip;
        EXPECT_TRUE(run.reports.empty()) << c.clip;
    }
    // The control case: an ordinary letterboxed clip still gets its suggestion, so the refusals
    // come from the two track properties and not from the letterboxing.
    const auto square = analyzeClip("letterbox-720p.mp4");
    ASSERT_TRUE(square.result);
    EXPECT_TRUE(square.result->suggestion);
}

// Black-bar detection of the clip with a million edits ends at once with
// "unsupported" instead of growing past a gigabyte.
TEST(VideoBlackBarDetector, AMillionEditsAreRefusedQuicklyInLittleMemory) {
    test::TempDir dir;
    const auto clip = dir / "edits.mp4";
    test::hugeEditList(test::testClip("h264-aac.mp4"), clip, 1'000'000);
    const auto outcome = test::boundedRun([&] {
        const auto analysis = D::analyze(clip);
        // Zero stands for the expected refusal alone. A success or an error of another kind gives
        // 1, so being quick and small is not enough to pass.
        return !analysis && analysis.error().kind == VideoCropError::Kind::unsupported ? 0 : 1;
    });
    EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << outcome.peakGrowthBytes;
    EXPECT_EQ(outcome.result, 0);
}

// A stream without keyframes ends the detection after one read: no more
// pictures are decoded than it holds, where every sample once stepped back
// and read the file to its end.
TEST(VideoBlackBarDetectorClips, AStreamWithoutKeyframesIsReadAtMostOnce) {
    test::TempDir dir;
    const auto file = test::makeKeyframelessStream(dir.path());
    // The count is a running total that earlier tests may have raised, so only the difference says
    // what this analysis decoded.
    const auto before = VideoFrameSampler::decodedFrameCount();
    EXPECT_FALSE(VideoBlackBarDetector::analyze(file, {}).has_value());
    EXPECT_LE(VideoFrameSampler::decodedFrameCount() - before, static_cast<std::uint64_t>(test::kKeyframelessPictures));
}

}  // namespace VideoBlackBarDetectorTest
}  // namespace tessary
