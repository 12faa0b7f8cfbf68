/*
 * Checks how a video becomes fingerprints and a timeline, first as pure planning and then on real
 * clips. The planning tests follow the path of the data: keyframes are accepted or refused,
 * sampling times are chosen from them or spaced evenly, and the delivered frames are assembled
 * into a timeline. The media tests then run the whole path, including refusals, rotation,
 * cancellation and a clip with a huge edit list. Several of them measure work through the
 * sampler's count of decoded frames, which keeps rising, so they compare it before and after a
 * call.
 */
#include "core/fingerprint/VideoFingerprintExtractor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "FingerprintFixtures.h"
#include "core/fingerprint/VideoFileDuplicateScan.h"
#include "core/fingerprint/VideoRequestCancellation.h"
#include "platform/media/VideoFrameSampler.h"
#include "support/BoundedRun.h"
#include "support/TempDir.h"
#include "support/media/ClipPatcher.h"
#include "support/media/CopiedFootage.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace VideoFingerprintExtractorTest {

namespace X = VideoFingerprintExtractor;
using test::testClip;

// Times are made in 600ths of a second, so that 2.1 s is 1260 units and the expected lists can be
// compared for equality.
std::vector<MediaTime> at600(std::initializer_list<double> seconds) {
    std::vector<MediaTime> out;
    for (const double s : seconds) out.push_back(MediaTime::fromSeconds(s, 600));
    return out;
}

// Every case is judged against a 10 s video. A list is usable when the start, each gap between
// neighbours and the stretch from the last keyframe to the end are all short enough: 2.1 s passes
// and 2.2 s does not. The end counts like any other gap, so a last keyframe at 7.5 s fails with
// 2.5 s left over.
TEST(VideoFingerprintExtractorPlan, KeyframeListsThatCoverTheVideo) {
    struct Case {
        std::vector<MediaTime> keyframes;
        bool usable;
        const char* why;
    } cases[] = {
        {at600({0, 2, 4, 6, 8}), true, "last gap to the end 2.0 s"},
        {at600({8, 0, 6, 2, 4}), true, "any order"},
        {at600({2.2, 4, 6, 8}), false, "first keyframe at 2.2 s"},
        {at600({0, 2.2, 4.4, 6.6, 8.8}), false, "a gap of 2.2 s"},
        {at600({0}), false, "a single keyframe"},
        {at600({0, 2, 4, 6, 7.5}), false, "the last 2.5 s before the end"},
        {at600({0, 2.1, 4.2, 6.3, 8.4}), true, "gaps of exactly 2.1 s"},
    };
    for (const auto& c : cases) EXPECT_EQ(X::usableKeyframes(c.keyframes, 10).has_value(), c.usable) << c.why;
    // The accepted list comes back sorted, whatever order the keyframes arrived in.
    EXPECT_EQ(*X::usableKeyframes(at600({8, 0, 6, 2, 4}), 10), at600({0, 2, 4, 6, 8}));
}

TEST(VideoFingerprintExtractorPlan, SamplingTimes) {
    // 1,000 keyframes thinned to 900 by number.
    std::vector<MediaTime> many;
    // One keyframe a second, so a keyframe's value is also its index, and the check below can read
    // the chosen indices straight from the times.
    for (int i = 0; i < 1000; ++i) many.push_back({i, 1});
    const auto thinned = X::timelinePlan(many, 1000, 900);
    EXPECT_TRUE(thinned.atKeyframes);
    ASSERT_EQ(thinned.times.size(), 900U);
    // Thinning picks index i * 1000 / 900, rounded down: sample 8 is keyframe 8, sample 9 is
    // keyframe 10, and the last, sample 899, is keyframe 998.
    for (std::size_t i = 0; i < 900; ++i) ASSERT_EQ(thinned.times[i].value, static_cast<std::int64_t>(i * 1000 / 900));
    // A list under the cap is kept whole. The plan does not repeat the coverage check: these two
    // keyframes leave 9 s uncovered and are still used.
    EXPECT_EQ(X::timelinePlan(at600({0, 1}), 10, 900).times.size(), 2U);

    // Without keyframes the video is cut into equal stretches and sampled in the middle of each,
    // here one stretch a second.
    const auto ten = X::timelinePlan(std::nullopt, 10, 900);
    EXPECT_FALSE(ten.atKeyframes);
    EXPECT_EQ(ten.times, at600({0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5}));
    // An hour at one sample a second would need 3,600, so the cap of 900 widens the stretches to 4
    // s, with the first middle at 2 s.
    const auto hour = X::timelinePlan(std::nullopt, 3600, 900);
    ASSERT_EQ(hour.times.size(), 900U);
    EXPECT_EQ(hour.times.front().seconds(), 2.0);
    EXPECT_EQ(hour.times[1].seconds(), 6.0);
    EXPECT_EQ(hour.times.back().seconds(), 3598.0);
    EXPECT_TRUE(X::timelinePlan(std::nullopt, 10, 0).times.empty());
}

// A pass's frames are the middles of the pictures a fraction of the way
// through, counted from the first: the same pictures in a copy whatever
// its clock, and never a time on a picture's edge.
TEST(VideoFingerprintExtractorPlan, PictureTimesAreTheMiddlesOfThePictures) {
    // 300 pictures of 0.04 s: 1/16 of the way is picture 18, 0.99 is 297.
    const auto times = X::pictureTimes({0.0625, 0.5, 0.99, 1.0}, 12.0, 0.04);
    // The fraction is taken of the picture count and rounded down: 0.0625 of 300 is 18.75, so
    // picture 18, whose middle is 0.74 s. A fraction of 1.0 would name picture 300, one too many,
    // so it is held at 299, with its middle at 11.98 s.
    ASSERT_EQ(times.size(), 4U);
    EXPECT_NEAR(times[0], 18.5 * 0.04, 1e-9);
    EXPECT_NEAR(times[1], 150.5 * 0.04, 1e-9);
    EXPECT_NEAR(times[2], 297.5 * 0.04, 1e-9);
    EXPECT_NEAR(times[3], 299.5 * 0.04, 1e-9);  // never past the last picture
    // A length a hair short of a whole picture count still counts it.
    EXPECT_NEAR(X::pictureTimes({0.5}, 12.0 - 1e-9, 0.04)[0], 150.5 * 0.04, 1e-9);
    // No rate: a 30th of a second.
    EXPECT_NEAR(X::pictureTimes({0.0}, 2.0, 0.0)[0], 0.5 / 30.0, 1e-9);
}

TEST(VideoFingerprintExtractorPlan, AssemblingTheDeliveredFrames) {
    const auto frame = [](int k) { return test::noiseFrame(4, k); };
    std::vector<std::optional<X::TimedFrame>> results;
    // Result k carries time 9 - k, so the frames are delivered latest first and the assembly has
    // to reorder them. Frame 9, at 0 s, must therefore end up in front.
    for (int k = 0; k < 10; ++k) results.push_back(X::TimedFrame{9.0 - k, frame(k)});
    results[3].reset();
    results[6].reset();
    // Two of the ten are missing, and 8 of 10 is still above the three quarters required.
    const auto eight = X::assembleTimeline(results, 10, 2);
    ASSERT_TRUE(eight);
    EXPECT_EQ(eight->count(), 8U);
    EXPECT_TRUE(eight->isValid());
    EXPECT_TRUE(std::is_sorted(eight->times.begin(), eight->times.end()));
    EXPECT_EQ(eight->hashes.front(), frame(9).hash);
    EXPECT_EQ(eight->audioTrackCount, 2);
    results[7].reset();
    EXPECT_FALSE(X::assembleTimeline(results, 10, 2)) << "7 of 10 is under three quarters";

    // Two frames on the same millisecond count once: the first in request
    // order.
    const std::vector<std::optional<X::TimedFrame>> twins{
        X::TimedFrame{1.0001, frame(1)}, X::TimedFrame{1.0004, frame(2)}, X::TimedFrame{NAN, frame(3)}};
    // The share is measured against the requested count passed in, 1 here, not against the three
    // results. The NaN time is dropped and 1.0001 s and 1.0004 s both fall on 1.000 s, which
    // leaves one frame, and that is enough.
    const auto once = X::assembleTimeline(twins, 1, 0);
    ASSERT_TRUE(once);
    EXPECT_EQ(once->hashes, (std::vector<std::uint64_t>{frame(1).hash}));
    // No requests give no timeline, rather than an empty one.
    EXPECT_FALSE(X::assembleTimeline({}, 0, 0));
}

TEST(VideoTimeline, ValidityAndJson) {
    VideoTimeline t;
    EXPECT_FALSE(t.isValid());
    t.times = {0.5, 1.5, 2.5};
    t.hashes = {1, 2, std::numeric_limits<std::uint64_t>::max()};
    // Three samples need 576 thumbnail bytes, 192 each; the times, hashes and thumbnails must
    // agree in length for the timeline to be valid.
    t.thumbnails.assign(576, 7);
    EXPECT_TRUE(t.isValid());
    EXPECT_EQ(Json::parse<VideoTimeline>(Json::encode(t)), t);
    // The largest 64-bit hash must be written out as a whole number. Passing it through a double
    // would round it to a value ending in 616 and change the hash.
    EXPECT_NE(Json::encode(t).find("18446744073709551615"), std::string::npos);
    auto shortThumbs = t;
    shortThumbs.thumbnails.pop_back();
    EXPECT_FALSE(shortThumbs.isValid());
    auto fewHashes = t;
    fewHashes.hashes.pop_back();
    EXPECT_FALSE(fewHashes.isValid());
    // JSON that lacks the thumbnails gives no timeline, rather than one with an empty field.
    EXPECT_FALSE(Json::parse<VideoTimeline>(R"({"times":[1],"hashes":[1],"audioTrackCount":0})"));
}

TEST(VideoRequestCancellation, ActionsRunOnceAndNeverTooLate) {
    // The counters outlive the three boxes below, so their values carry over: a stays at 1 through
    // the second block and reaches 2 only in the third.
    int a = 0;
    int b = 0;
    {
        VideoRequestCancellation box;
        box.cancel();
        box.install([&] { ++a; });
        EXPECT_EQ(a, 1) << "installed after the cancel: runs at once";
    }
    {
        VideoRequestCancellation box;
        box.install([&] { ++a; });
        box.install([&] { ++b; });
        box.cancel();
        EXPECT_EQ(a, 1) << "a replaced action never runs";
        EXPECT_EQ(b, 1);
    }
    {
        VideoRequestCancellation box;
        box.install([&] { ++a; });
        box.cancel();
        box.cancel();
        EXPECT_EQ(a, 2) << "a second cancel runs nothing";
        EXPECT_TRUE(box.isCancelled());
    }
}

TEST(VideoFingerprintExtractorMedia, QuickAndConfirmationFingerprintsOfAClip) {
    const auto clip = testClip("h264-aac.mp4");
    const auto quick = X::extract(clip, 3.0, VideoFingerprintPass::quick, std::nullopt);
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->frames.size(), 8U);
    EXPECT_EQ(quick->audioTrackCount, 1);
    EXPECT_TRUE(quick->hasVisualEvidence());
    const auto confirmation = X::extract(clip, 3.0, VideoFingerprintPass::confirmation, std::nullopt);
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->frames.size(), 16U);
    // Extracting again must give a matching print, or stored prints could not be compared with new
    // ones.
    EXPECT_TRUE(quick->matches(*X::extract(clip, 3.0, VideoFingerprintPass::quick, std::nullopt)));

    // The silent HEVC clip of the same pictures: no audio, a close picture.
    const auto hevc = X::extract(testClip("hevc-hvc1.mp4"), 3.0, VideoFingerprintPass::quick, std::nullopt);
    ASSERT_TRUE(hevc);
    EXPECT_EQ(hevc->audioTrackCount, 0);
    // The same 0.055 is the limit the content match sets for a single frame.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_LT(hevc->frames[i].pixelDistance(quick->frames[i]), 0.055) << i;

    // A screening fingerprint with the right audio count fills slots 0 and 7.
    auto screening = test::noiseFingerprint(3, VideoFingerprintPass::screening, 1);
    const auto reused = X::extract(clip, 3.0, VideoFingerprintPass::quick, screening);
    ASSERT_TRUE(reused);
    // The screening frames are noise and look nothing like the clip, so finding them in the result
    // proves that they were taken over and not decoded again. Slot 3 still comes from the video.
    EXPECT_EQ(reused->frames[0], screening.frames[0]);
    EXPECT_EQ(reused->frames[7], screening.frames[1]);
    EXPECT_EQ(reused->frames[3], quick->frames[3]);
    screening.audioTrackCount = 2;
    // With the wrong number of audio tracks the screening print is ignored altogether, and the
    // result equals one made from scratch.
    EXPECT_EQ(*X::extract(clip, 3.0, VideoFingerprintPass::quick, screening), *quick);
}

TEST(VideoFingerprintExtractorMedia, RefusedVideos) {
    const auto clip = testClip("h264-aac.mp4");
    // The length comes from the caller and is checked on its own: the clip is the one
    // fingerprinted above, and only the number passed in is refused.
    EXPECT_FALSE(X::extract(clip, 0.9, VideoFingerprintPass::quick, std::nullopt));
    EXPECT_FALSE(X::extract(clip, NAN, VideoFingerprintPass::quick, std::nullopt));
    EXPECT_FALSE(X::timeline(clip, INFINITY));
    EXPECT_FALSE(X::timeline(clip, 3.0, 0));
    EXPECT_FALSE(X::extract(testClip("two-tracks.mp4"), 2.0, VideoFingerprintPass::quick, std::nullopt));
    EXPECT_FALSE(X::timeline(testClip("two-tracks.mp4"), 2.0));
    EXPECT_FALSE(X::extract(clip.parent_path() / "missing.mp4", 3.0, VideoFingerprintPass::quick, std::nullopt));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(X::extract(clip, 3.0, VideoFingerprintPass::quick, std::nullopt, stop.get_token()));
    // A cancelled call returns an empty list, not one empty slot for each request, so a caller has
    // to check the size before indexing.
    EXPECT_TRUE(X::frames(clip, {1.0}, stop.get_token()).empty());
}

TEST(VideoFingerprintExtractorMedia, FramesAtTimes) {
    const auto clip = testClip("h264-aac.mp4");
    // There is one slot for each request, in the order asked, even when times repeat or run
    // backwards.
    const auto frames = X::frames(clip, {2.0, -1.0, 0.0, 2.0, 1.0 / 600});
    ASSERT_EQ(frames.size(), 5U);
    for (const auto& f : frames) ASSERT_TRUE(f);
    EXPECT_EQ(*frames[1], *frames[2]) << "a negative time reads as 0";
    EXPECT_EQ(*frames[0], *frames[3]) << "two requests of one time both served";
    EXPECT_EQ(*frames[2], *frames[4]) << "the frame shown at 1/600 s is the first";
    // Guards the equalities above: if the clip showed one still picture throughout, they would
    // hold for any times.
    EXPECT_GT(frames[0]->pixelDistance(*frames[2]), 0.035);
    // Past the end: the last frame.
    EXPECT_TRUE(X::frames(clip, {30.0})[0]);
}

TEST(VideoFingerprintExtractorMedia, RotatedVideosAreSampledUpright) {
    // The rotated clip is the 320 x 180 picture shown a quarter turn
    // clockwise: its frames are the plain clip's frames turned.
    const auto turned = X::frames(testClip("rotated.mp4"), {1.0});
    const auto plain = X::frames(testClip("h264-aac.mp4"), {1.0});
    ASSERT_TRUE(turned[0] && plain[0]);
    // 16 x 16 pixels of three channels make 768 bytes. A clockwise turn moves the pixel at row y,
    // column x to row x, column 15 - y, so the top left corner lands at the top right.
    std::vector<std::uint8_t> clockwise(768);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c)
                clockwise[static_cast<std::size_t>((x * 16 + (15 - y)) * 3 + c)] =
                    plain[0]->pixels[static_cast<std::size_t>((y * 16 + x) * 3 + c)];
    const auto expected = VideoFrameFingerprint::fromPixels(clockwise);
    EXPECT_LT(turned[0]->pixelDistance(expected), 0.02);
    // The unturned frame must be clearly different, or the check above would also pass with the
    // rotation ignored.
    EXPECT_GT(turned[0]->pixelDistance(*plain[0]), 0.05);
}

TEST(VideoFingerprintExtractorMedia, TimelinesAtKeyframesOrEvenlySpaced) {
    // Keyframes every 0.5 s: sampled at the keyframes.
    const auto dense = X::timeline(testClip("h264-aac.mp4"), 3.0);
    ASSERT_TRUE(dense);
    EXPECT_EQ(dense->times, (std::vector<double>{0.0, 0.5, 1.0, 1.5, 2.0, 2.5}));
    EXPECT_EQ(dense->audioTrackCount, 1);
    EXPECT_TRUE(dense->isValid());
    // One keyframe in 5 s: every second from 0.5 s.
    const auto sparse = X::timeline(testClip("long-gop.mp4"), 5.0);
    ASSERT_TRUE(sparse);
    EXPECT_EQ(sparse->times, (std::vector<double>{0.5, 1.5, 2.5, 3.5, 4.5}));
    EXPECT_EQ(sparse->audioTrackCount, 0);
    // Fewer samples asked: spacing widens.
    const auto wide = X::timeline(testClip("long-gop.mp4"), 5.0, 2);
    // Two samples in 5 s give stretches of 2.5 s with middles at 1.25 s and 3.75 s. At 30 pictures
    // a second that is 37.5 and 112.5 pictures in, so pictures 37 and 112 are on show, and the
    // timeline records when those start.
    ASSERT_TRUE(wide);
    // The frames shown at 1.25 s and 3.75 s, at their own times.
    EXPECT_EQ(wide->times, (std::vector<double>{37 / 30.0, 112 / 30.0}));
}

// The clip with a million edits is no candidate and gives no fingerprint,
// at once and in little memory.
TEST(VideoFingerprintExtractor, AMillionEditsGiveNothingQuicklyInLittleMemory) {
    test::TempDir dir;
    const auto clip = dir / "edits.mp4";
    test::hugeEditList(testClip("h264-aac.mp4"), clip, 1'000'000);
    // All three calls share one measured run. Each result is stored before they are combined, so
    // that the || cannot skip a later call, and the run returns 0 only when none of them produced
    // anything.
    const auto outcome = test::boundedRun([&] {
        const bool candidate = VideoFileDuplicateScan::candidate(clip).has_value();
        const bool print = X::extract(clip, 3.0, VideoFingerprintPass::quick, std::nullopt).has_value();
        const bool timeline = X::timeline(clip, 3.0).has_value();
        return candidate || print || timeline ? 1 : 0;
    });
    EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << outcome.peakGrowthBytes;
    EXPECT_EQ(outcome.result, 0);
}

// A clip with keyframes 250 pictures apart is read once for all three
// passes and its timeline; a stream without keyframes gives no fingerprint
// after one read.
TEST(VideoFingerprintExtractorMedia, FarApartKeyframesGiveEveryPassInOneRead) {
    test::TempDir dir;
    const auto keyless = test::makeKeyframelessStream(dir.path());
    auto before = VideoFrameSampler::decodedFrameCount();
    for (const auto pass :
         {VideoFingerprintPass::screening, VideoFingerprintPass::quick, VideoFingerprintPass::confirmation})
        EXPECT_TRUE(X::extractPasses(keyless, 20.0, pass, std::nullopt).prints.empty());
    // Each of the three passes may decode the whole stream once but not start over, hence three
    // times its picture count.
    EXPECT_LE(VideoFrameSampler::decodedFrameCount() - before,
              3 * static_cast<std::uint64_t>(test::kKeyframelessPictures));

    // The skip comes after the keyframeless stream, so that part is tested even where the
    // photographs are not installed.
    if (test::footagePhotographs().empty())
        GTEST_SKIP() << "mate-backgrounds is not installed; scripts/install-deps installs it";
    const auto& original = test::copiedFootage().copies.front();
    before = VideoFrameSampler::decodedFrameCount();
    std::size_t samples = 0;
    // Only the screening pass is asked for, yet the result also carries the later passes and the
    // timeline.
    const auto made = X::extractPasses(original, 12.0, VideoFingerprintPass::screening, std::nullopt, {},
                                       [&](std::size_t done, std::size_t total) {
                                           // Progress must rise by exactly one with each call,
                                           // starting from 1.
                                           EXPECT_EQ(done, samples + 1);
                                           // 2 screening, 8 quick and 16 confirmation frames plus
                                           // 12 timeline samples make 38.
                                           EXPECT_EQ(total, 38U);
                                           samples = done;
                                       });
    // The allowance covers a single read, although four sets of samples come out of it.
    EXPECT_LE(VideoFrameSampler::decodedFrameCount() - before, 300U);
    EXPECT_EQ(samples, 38U);
    const auto& prints = made.prints;
    ASSERT_EQ(prints.size(), 3U);
    EXPECT_EQ(prints.at(VideoFingerprintPass::screening).frames.size(), 2U);
    EXPECT_EQ(prints.at(VideoFingerprintPass::quick).frames.size(), 8U);
    EXPECT_EQ(prints.at(VideoFingerprintPass::confirmation).frames.size(), 16U);
    // The timeline at every second from 0.5 s, in the same read.
    ASSERT_TRUE(made.timeline);
    EXPECT_EQ(made.timeline->times.size(), 12U);
    // The screening frames are the quick pass's first and last.
    EXPECT_EQ(prints.at(VideoFingerprintPass::quick).screening(), prints.at(VideoFingerprintPass::screening));
}

}  // namespace VideoFingerprintExtractorTest
}  // namespace tessary
