/*
 * Checks the fallbacks and limits that turn a source track's figures into encoder settings, and
 * that a turn of the picture can be undone. Each test calls the geometry functions directly with
 * values worked out by hand. Unusable numbers must still give a usable setting, while a transform
 * without an inverse gives an empty result.
 */
#include "core/crop/VideoCropGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessary {
namespace VideoCropGeometryTest {

TEST(VideoCropGeometry, FrameRateFallsBackTo30) {
    VideoCropTrack t;
    t.nominalFrameRate = 24;
    EXPECT_EQ(VideoCropGeometry::frameRate(t), 24);
    for (const float bad :
         {0.0F, -1.0F, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        t.nominalFrameRate = bad;
        EXPECT_EQ(VideoCropGeometry::frameRate(t), 30) << bad;
    }
}

TEST(VideoCropGeometry, BitRateFromTheTrackOrTheFileSizeWithinItsBounds) {
    // 100 MiB over a minute, truncated.
    EXPECT_EQ(VideoCropGeometry::encodeBitRate(0, 104'857'600, 60), 13'981'013);
    EXPECT_EQ(VideoCropGeometry::encodeBitRate(5'000'000, 104'857'600, 60), 5'000'000);
    EXPECT_EQ(VideoCropGeometry::encodeBitRate(50'000, 0, 60), 100'000);
    EXPECT_EQ(VideoCropGeometry::encodeBitRate(200'000'000, 0, 60), 100'000'000);
    // A zero duration still ends at a bound: the lower one with no bytes, the upper one with 1000
    // bytes.
    EXPECT_EQ(VideoCropGeometry::encodeBitRate(0, 0, 0), 100'000);
    EXPECT_EQ(VideoCropGeometry::encodeBitRate(0, 1000, 0), 100'000'000);
}

TEST(VideoCropGeometry, AacSampleRateIsTheFirstStandardRateAtLeastTheSource) {
    // One hertz over a standard rate still counts as that rate, so 32001 gives 32000 while 32002
    // moves up to 44100.
    const struct {
        double source;
        int expected;
    } cases[] = {{48000, 48000}, {44100, 44100}, {96000, 48000}, {8001, 8000},  {22050, 22050},
                 {7000, 8000},   {11025, 11025}, {32001, 32000}, {32002, 44100}};
    for (const auto& c : cases) EXPECT_EQ(VideoCropGeometry::aacSampleRate(c.source), c.expected) << c.source;
}

TEST(VideoCropGeometry, InverseUndoesATurn) {
    const auto turn = VideoCropTransform::rotation(90, 640, 360);
    const auto back = turn.inverted();
    ASSERT_TRUE(back);
    const VideoCropRect r{10, 20, 100, 50};
    // The turn takes r to {290, 10, 50, 100}, since x becomes 360 - y and y becomes x.
    EXPECT_EQ(back->apply(turn.apply(r)), r);
    EXPECT_FALSE((VideoCropTransform{0, 0, 0, 0, 1, 1}).inverted());
}

}  // namespace VideoCropGeometryTest
}  // namespace tessary
