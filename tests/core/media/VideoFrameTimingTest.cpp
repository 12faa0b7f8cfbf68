/*
 * Covers how frame times are represented and how long each frame is shown. Exact rational times
 * come first, then the nominal interval and edit-list gaps taken from a track, then HeldFrames,
 * which keeps one frame back until the next one tells when it ends. Recorder stands in for the
 * writer behind HeldFrames, so the tests can see each frame with its start and end and can refuse
 * it. Real clips then confirm that the values read from a file lead to the same results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/media/HeldFrames.h"
#include "core/media/MediaAsset.h"
#include "core/media/VideoFrameTiming.h"
#include "support/BoundedRun.h"
#include "support/media/ClipPatcher.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace VideoFrameTimingTest {

// An invalid minimum duration means that the track declares none, which leaves the frame rate as
// the one source for the interval.
VideoTrack trackWith(float rate, std::int32_t timescale, MediaTime minDuration = MediaTime::invalid()) {
    VideoTrack t;
    t.nominalFrameRate = rate;
    t.naturalTimeScale = timescale;
    t.minFrameDuration = minDuration;
    return t;
}

TEST(MediaTime, RationalArithmeticAndSafeConversions) {
    EXPECT_EQ((MediaTime{1, 30}), (MediaTime{2, 60}));
    EXPECT_LT((MediaTime{1, 30}), (MediaTime{1, 25}));
    // The sum uses the least common timescale: 5/150 + 6/150 = 11/150. An invalid operand makes
    // the whole sum invalid.
    const MediaTime sum = MediaTime{1, 30} + MediaTime{1, 25};
    EXPECT_EQ(sum, (MediaTime{11, 150}));
    EXPECT_EQ(sum.timescale, 150);
    EXPECT_FALSE((MediaTime{1, 30} + MediaTime::invalid()).isNumeric());
    EXPECT_FALSE(MediaTime::fromSeconds(std::numeric_limits<double>::quiet_NaN(), 600).isNumeric());
    EXPECT_FALSE(MediaTime::fromSeconds(std::numeric_limits<double>::infinity(), 600).isNumeric());
    // Values too large for 64 bits stop at the limit instead of overflowing, while NaN and
    // infinity give an invalid time. In a bare truncation NaN becomes 0.
    EXPECT_EQ(MediaTime::fromSeconds(1e300, 600).value, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(saturatingTruncate(-1e300), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(saturatingTruncate(std::numeric_limits<double>::quiet_NaN()), 0);
    // The range lasts one second from zero and is half open: it contains 0 but not its end at 1 s.
    const MediaTimeRange r{{0, 1000}, {1000, 1000}};
    EXPECT_TRUE(r.contains({0, 1}));
    EXPECT_FALSE(r.contains({1, 1}));
    EXPECT_FALSE(r.contains(MediaTime::invalid()));
}

TEST(VideoFrameTiming, NominalIntervalFollowsRateThenMinimumDurationThenThirtyPerSecond) {
    struct Case {
        VideoTrack track;
        MediaTime expected;
    };
    // 30000 / 29.97 is about 1001, hence 1001/30000. At a timescale of 25 the result is given in
    // 600ths: 600 / 25 = 24. A rate that is zero, negative, NaN or infinite is ignored, and so is
    // a minimum duration of zero, which leaves 1/30.
    const Case cases[] = {
        {trackWith(29.97F, 30000), {1001, 30000}},
        {trackWith(25.0F, 25), {24, 600}},
        {trackWith(0.0F, 600), {1, 30}},
        {trackWith(0.0F, 600, {1, 24}), {1, 24}},
        {trackWith(std::numeric_limits<float>::quiet_NaN(), 600, {1, 24}), {1, 24}},
        {trackWith(std::numeric_limits<float>::infinity(), 600), {1, 30}},
        {trackWith(-5.0F, 600, {0, 24}), {1, 30}},
    };
    for (const Case& c : cases) {
        const MediaTime got = VideoFrameTiming::interval(c.track);
        // Value and timescale are compared separately because MediaTime equality is by quantity:
        // 24/600 would also equal 1/25.
        EXPECT_EQ(got.value, c.expected.value) << c.track.nominalFrameRate;
        EXPECT_EQ(got.timescale, c.expected.timescale) << c.track.nominalFrameRate;
    }
}

// Track a keeps its default flag, which has to be off for b to win at first. Once b is off as
// well, the first track is taken, and an empty list gives no track.
TEST(VideoFrameTiming, ShownTrackIsTheFirstEnabledElseTheFirst) {
    VideoTrack a;
    a.streamIndex = 0;
    VideoTrack b;
    b.streamIndex = 1;
    b.enabled = true;
    EXPECT_EQ(VideoFrameTiming::shownVideoTrack({a, b})->streamIndex, 1);
    b.enabled = false;
    EXPECT_EQ(VideoFrameTiming::shownVideoTrack({a, b})->streamIndex, 0);
    EXPECT_FALSE(VideoFrameTiming::shownVideoTrack(std::vector<VideoTrack>{}));
}

struct Written {
    int frame;
    MediaTime time;
    MediaTime until;
};

// Notes each frame before answering with accept, so refused writes appear in the list too. The
// callback captures this, so the recorder must stay in place and outlive the HeldFrames it makes.
struct Recorder {
    std::vector<Written> writes;
    bool accept = true;
    HeldFrames<int> make(MediaTime end, MediaTime interval = {1, 30}, std::vector<MediaTimeRange> gaps = {}) {
        return HeldFrames<int>(end, interval, std::move(gaps), [this](int& f, const MediaTime& t, const MediaTime& u) {
            writes.push_back({f, t, u});
            return accept;
        });
    }
};

TEST(HeldFrames, EachFrameLastsUntilItsSuccessorAndTheLastOneTheTypicalSpacing) {
    Recorder r;
    auto held = r.make(MediaTime::invalid());
    // Finishing without a frame succeeds and writes nothing, and frames can still be added
    // afterwards.
    EXPECT_TRUE(held.finish());
    EXPECT_TRUE(r.writes.empty());

    // Each add writes the frame before it, with the new time as its end, so four adds give three
    // writes and frame 3 is still held.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(held.add(i, {i, 30}));
    ASSERT_EQ(r.writes.size(), 3U);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.writes[i].frame, i);
        EXPECT_EQ(r.writes[i].time, (MediaTime{i, 30}));
        EXPECT_EQ(r.writes[i].until, (MediaTime{i + 1, 30}));
    }
    EXPECT_TRUE(held.finish());
    EXPECT_EQ(r.writes.back().frame, 3);
    // The last frame has no successor, so it gets the usual spacing: 3/30 + 1/30 = 4/30.
    EXPECT_EQ(r.writes.back().until, (MediaTime{4, 30}));
    EXPECT_FALSE(held.holdsFrame());

    // A track that lasts longer stretches the last frame to its end.
    Recorder longer;
    auto stretched = longer.make({10, 30});
    for (int i = 0; i < 4; ++i) stretched.add(i, {i, 30});
    stretched.finish();
    EXPECT_EQ(longer.writes.back().until, (MediaTime{10, 30}));
}

TEST(HeldFrames, FinalStepIsTheUpperMiddleOfRecentSpacings) {
    struct Case {
        std::vector<int> spacings;
        int expected;
    };
    // The spacings are sorted and the element at half their count is taken: {1, 1, 2, 9} has index
    // 4 / 2 = 2 and gives 2, and {9, 1, 5} sorts to 1, 5, 9 and gives 5. With a single frame there
    // is no spacing, so the interval of 7/600 is used.
    const Case cases[] = {{{1, 1, 2, 9}, 2}, {{1, 5, 9}, 5}, {{9, 1, 5}, 5}, {{}, 7}};
    for (const Case& c : cases) {
        Recorder r;
        auto held = r.make(MediaTime::invalid(), {7, 600});
        int t = 0;
        held.add(0, {t, 600});
        for (int s : c.spacings) held.add(0, {t += s, 600});
        held.finish();
        EXPECT_EQ(r.writes.back().until - r.writes.back().time, (MediaTime{c.expected, 600}));
    }
}

TEST(HeldFrames, KeepsThirtyOneSpacingsAndRecordsNoneForTimesThatDoNotIncrease) {
    Recorder r;
    auto held = r.make(MediaTime::invalid());
    // The times are 0, 1, 3, 6 and so on, so the step to frame i is exactly i. Forty frames give
    // the steps 1 to 39, and keeping the latest 31 leaves 9 to 39.
    for (int i = 0; i < 40; ++i) held.add(i, {i * (i + 1) / 2, 600});
    ASSERT_EQ(held.recentSpacings().size(), 31U);
    EXPECT_EQ(held.recentSpacings().front(), (MediaTime{9, 600}));
    EXPECT_EQ(held.recentSpacings().back(), (MediaTime{39, 600}));

    Recorder back;
    auto h = back.make(MediaTime::invalid());
    h.add(1, {10, 600});
    // The time goes back from 10 to 5. The first frame is still written, with an end before its
    // start, but the negative step is not recorded, as it would distort the final spacing.
    h.add(2, {5, 600});
    ASSERT_EQ(back.writes.size(), 1U);
    EXPECT_EQ(back.writes[0].until, (MediaTime{5, 600}));
    EXPECT_TRUE(h.recentSpacings().empty());

    // A refusal is reported and the new frame is still held.
    back.accept = false;
    EXPECT_FALSE(h.add(3, {20, 600}));
    EXPECT_TRUE(h.holdsFrame());
    EXPECT_FALSE(h.finish());
    EXPECT_EQ(back.writes.back().frame, 3);
}

TEST(HeldFrames, KeepsFramesOutsideEditListGaps) {
    Recorder r;
    // The gap covers 0 up to but not including 600/600, so 599/600 is dropped and 600/600 is kept.
    // An invalid time is not kept either.
    const auto held = r.make(MediaTime::invalid(), {1, 30}, {{{0, 600}, {600, 600}}});
    EXPECT_FALSE(held.keeps(MediaTime::invalid()));
    EXPECT_FALSE(held.keeps({0, 600}));
    EXPECT_FALSE(held.keeps({599, 600}));
    EXPECT_TRUE(held.keeps({600, 600}));
    const auto noGaps = r.make(MediaTime::invalid());
    EXPECT_TRUE(noGaps.keeps({0, 1}));
}

// The clip shows nothing for its first second, which appears as one gap from 0 to 1 s, while the
// time range of the track runs on to 3 s.
TEST(VideoFrameTiming, GapClipHasALeadingEmptyEditAndFramesAfterIt) {
    auto asset = MediaAsset::open(test::testClip("gap.mp4"));
    ASSERT_TRUE(asset) << asset.error().describe();
    const auto track = VideoFrameTiming::shownVideoTrack(*asset);
    ASSERT_TRUE(track);
    const auto gaps = VideoFrameTiming::gaps(*track);
    ASSERT_EQ(gaps.size(), 1U);
    EXPECT_EQ(gaps[0].start, (MediaTime{0, 1}));
    EXPECT_EQ(gaps[0].duration, (MediaTime{1, 1}));
    EXPECT_EQ(track->timeRange.end(), (MediaTime{3, 1}));
    const MediaTime interval = VideoFrameTiming::interval(*track);
    EXPECT_EQ(interval, (MediaTime{1, 30}));
    EXPECT_EQ(interval.timescale, track->naturalTimeScale);

    // The first decoded frame sits at the end of the gap and is kept.
    MediaPacket packet;
    ASSERT_EQ(asset->input().readPacket(packet), MediaInput::ReadResult::packet);
    const auto& info = asset->input().streams()[static_cast<std::size_t>(track->streamIndex)];
    // Using the denominator alone as the timescale relies on a time base with a numerator of 1.
    const MediaTime first{*packet.pts(), static_cast<std::int32_t>(info.timeBase.den)};
    EXPECT_EQ(first, (MediaTime{1, 1}));
    // Built from the track itself, HeldFrames takes over its gaps: half a second lies inside the
    // empty edit and is refused.
    HeldFrames<int> held(*track, [](int&, const MediaTime&, const MediaTime&) { return true; });
    EXPECT_TRUE(held.keeps(first));
    EXPECT_FALSE(held.keeps({1, 2}));
}

// In the first clip the disabled track comes first, so the shown one is stream 1, and its rate of
// 25 gives an interval equal to 1/25. The plain clip is the counterpart, with no rotation and no
// gaps.
TEST(VideoFrameTiming, ClipTracksOrientationAndEnabledFlag) {
    auto two = MediaAsset::open(test::testClip("two-tracks.mp4"));
    ASSERT_TRUE(two);
    ASSERT_EQ(two->videoTracks().size(), 2U);
    EXPECT_FALSE(two->videoTracks()[0].enabled);
    const auto shown = VideoFrameTiming::shownVideoTrack(*two);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->streamIndex, 1);
    EXPECT_FLOAT_EQ(shown->nominalFrameRate, 25.0F);
    EXPECT_EQ(VideoFrameTiming::interval(*shown), (MediaTime{1, 25}));

    auto rotated = MediaAsset::open(test::testClip("rotated.mp4"));
    ASSERT_TRUE(rotated);
    EXPECT_EQ(rotated->videoTracks().at(0).rotationDegrees, 90);
    auto plain = MediaAsset::open(test::testClip("h264-aac.mp4"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->videoTracks().at(0).rotationDegrees, 0);
    EXPECT_TRUE(VideoFrameTiming::gaps(plain->videoTracks().at(0)).empty());
    EXPECT_EQ(plain->audioStreams().size(), 1U);
}

// A 12 MB clip whose edit list has a million one-tick edits: the demuxer
// would copy pictures for every edit (minutes and gigabytes); the file is
// refused before it opens, at once and in little memory.
TEST(VideoFrameTiming, AMillionEditsAreRefusedQuicklyInLittleMemory) {
    test::TempDir dir;
    const auto clip = dir / "edits.mp4";
    test::hugeEditList(test::testClip("h264-aac.mp4"), clip, 1'000'000);
    // The callback returns 1 if the clip opens and 0 if it is refused. Both checks are needed: the
    // run must stay within its bounds and must also end in a refusal.
    const auto outcome = test::boundedRun([&] { return MediaAsset::open(clip) ? 1 : 0; });
    EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << outcome.peakGrowthBytes;
    EXPECT_EQ(outcome.result, 0);
}

}  // namespace VideoFrameTimingTest
}  // namespace tessary
