/*
 * Checks the fingerprint of a video's content: where each pass samples its frames, when two
 * fingerprints match, and how a fingerprint is stored as JSON. A match needs equal audio track
 * counts and frame counts, enough visual evidence, and frame pairs that stay within limits on hash
 * distance, pixel distance and mean pixel distance. The tests build frames with known distances
 * and step just over one limit at a time. Screening is a weaker test on two frames that can rule a
 * pair out but can't establish a match.
 */
#include "core/fingerprint/VideoContentFingerprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "FingerprintFixtures.h"
#include "core/fingerprint/VideoFingerprintPass.h"

namespace tessary {
namespace VideoContentFingerprintTest {

using test::noiseFingerprint;
using test::noiseFrame;

// A frame whose bytes all hold `value` except the first `changed` bytes,
// which hold `value + delta`: its distance to the plain frame is
// changed * delta / 195840.
VideoFrameFingerprint flatFrame(int value, int changed = 0, int delta = 0) {
    std::vector<std::uint8_t> pixels(768, static_cast<std::uint8_t>(value));
    // The sum has to fit in a byte; the largest used here is 100 + 140 = 240. The divisor 195840
    // is 768 bytes times 255, the greatest difference a frame can have.
    for (int i = 0; i < changed; ++i) pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value + delta);
    return VideoFrameFingerprint::fromPixels(std::move(pixels));
}

TEST(VideoFingerprintPass, FractionsOfEachPass) {
    const auto& quick = fractions(VideoFingerprintPass::quick);
    ASSERT_EQ(quick.size(), 8U);
    EXPECT_EQ(quick.front(), 0.0625);
    EXPECT_EQ(quick.back(), 0.9375);
    // These are the first and last quick positions, which lets a quick fingerprint supply the
    // screening frames without sampling the video again.
    EXPECT_EQ(fractions(VideoFingerprintPass::screening), (std::vector<double>{0.0625, 0.9375}));
    const auto& confirmation = fractions(VideoFingerprintPass::confirmation);
    ASSERT_EQ(confirmation.size(), 16U);
    EXPECT_EQ(confirmation.front(), 0.01);
    EXPECT_EQ(confirmation[5], 5 / 15.0);
    EXPECT_EQ(confirmation.back(), 0.99);
    EXPECT_TRUE(std::is_sorted(confirmation.begin(), confirmation.end(), std::less_equal<>()) &&
                std::adjacent_find(confirmation.begin(), confirmation.end()) == confirmation.end());
    EXPECT_EQ(Json::encode(VideoFingerprintPass::confirmation), "\"confirmation\"");
}

TEST(VideoContentFingerprint, VisualEvidenceNeedsFramesDetailAndChange) {
    const auto moving = noiseFingerprint(1, VideoFingerprintPass::quick);
    EXPECT_TRUE(moving.hasVisualEvidence());
    EXPECT_TRUE(noiseFingerprint(1, VideoFingerprintPass::confirmation).hasVisualEvidence());
    EXPECT_FALSE(noiseFingerprint(1, VideoFingerprintPass::screening).hasVisualEvidence());

    // Only 5 of 8 frames with detail (6 needed); 6 of 8 pass.
    auto flat = moving;
    // The levels 90, 130 and 170 differ from each other, so the frames still change and only the
    // lack of detail can fail the check.
    for (int i = 0; i < 3; ++i) flat.frames[static_cast<std::size_t>(i)] = flatFrame(90 + i * 40);
    EXPECT_FALSE(flat.hasVisualEvidence());
    flat.frames[0] = moving.frames[0];
    EXPECT_TRUE(flat.hasVisualEvidence());

    // A still picture: every frame within 0.035 of the first.
    VideoContentFingerprint still;
    // Alternating shifts of 0 and 1 put the frames at most 1 / 255 = 0.004 apart: not identical,
    // yet far below what counts as a change.
    for (int i = 0; i < 8; ++i) still.frames.push_back(noiseFrame(3, 0, i % 2));
    EXPECT_FALSE(still.hasVisualEvidence());
    // A damaged frame after the first counts as a change.
    still.frames[4].pixels.pop_back();
    EXPECT_TRUE(still.hasVisualEvidence());
}

TEST(VideoContentFingerprint, MatchLimits) {
    const auto a = noiseFingerprint(5, VideoFingerprintPass::quick);
    const auto shifted = [&](int shift) { return noiseFingerprint(5, VideoFingerprintPass::quick, 1, shift); };
    EXPECT_TRUE(a.matches(a));
    EXPECT_TRUE(a.matches(shifted(8)));                                            // mean 0.031
    EXPECT_FALSE(a.matches(shifted(9)));                                           // mean 0.035 exceeded
    EXPECT_FALSE(a.matches(noiseFingerprint(5, VideoFingerprintPass::quick, 0)));  // only one has audio
    // Sixteen frames against eight: fingerprints of different passes have no frame pairs to
    // compare.
    EXPECT_FALSE(a.matches(noiseFingerprint(5, VideoFingerprintPass::confirmation)));
    EXPECT_FALSE(a.matches(noiseFingerprint(6, VideoFingerprintPass::quick)));

    // Hash distance 16 passes, 17 fails.
    auto b = a;
    b.frames[2].hash ^= 0xFFFFULL;
    EXPECT_TRUE(a.matches(b));
    // Flips a seventeenth bit beside the sixteen already flipped. The pixels are untouched, so the
    // hash alone decides.
    b.frames[2].hash ^= 0x10000ULL;
    EXPECT_FALSE(a.matches(b));

    // One frame pair just inside the 0.055 limit (10771 of 195840), one
    // just outside, while the mean stays low.
    auto c = a;
    c.frames[3] = flatFrame(100);
    auto d = c;
    c.frames[3] = flatFrame(100, 77, 139);  // 10703
    d.frames[3] = flatFrame(100, 77, 140);  // 10780
    auto base = a;
    base.frames[3] = flatFrame(100);
    // One shared hash takes the hash distance out of play. The other seven frames are equal, so
    // the mean is at most 0.05504 / 8 = 0.007, and they also supply the detail and change that a
    // match needs.
    base.frames[3].hash = c.frames[3].hash = d.frames[3].hash = a.frames[3].hash;
    EXPECT_TRUE(base.matches(c));
    EXPECT_FALSE(base.matches(d));
}

TEST(VideoContentFingerprint, FramePairLimits) {
    const auto plain = flatFrame(100);
    // Equal hashes, so that only the pixel distance decides.
    const auto sameHash = [&](VideoFrameFingerprint f) {
        f.hash = plain.hash;
        return f;
    };
    EXPECT_TRUE(framesAlike(plain, sameHash(flatFrame(100, 77, 139))));   // 0.05465
    EXPECT_FALSE(framesAlike(plain, sameHash(flatFrame(100, 77, 140))));  // 0.05504
    auto damaged = plain;
    // One byte short: a frame with the wrong number of pixels is unlike the other even though the
    // hashes are equal.
    damaged.pixels.pop_back();
    EXPECT_FALSE(framesAlike(plain, damaged));
    auto far = plain;
    // Every hash bit differs while the pixels are equal, so a pixel distance of 0 can't make up
    // for the hash.
    far.hash = ~plain.hash;
    EXPECT_FALSE(framesAlike(plain, far));
}

TEST(VideoContentFingerprint, ScreeningPreTestAndDerivation) {
    const auto quick = noiseFingerprint(9, VideoFingerprintPass::quick);
    const auto screening = quick.screening();
    ASSERT_TRUE(screening);
    EXPECT_EQ(screening->frames, (std::vector{quick.frames[0], quick.frames[7]}));
    // Holds because noiseFrame derives its pixels from the position: both passes ask for frames 62
    // and 937, cut from 62.5 and 937.5.
    EXPECT_EQ(*screening, noiseFingerprint(9, VideoFingerprintPass::screening));
    // The confirmation pass starts at 0.01 and ends at 0.99, so its ends are not the screening
    // frames.
    EXPECT_FALSE(noiseFingerprint(9, VideoFingerprintPass::confirmation).screening());

    const auto other = noiseFingerprint(10, VideoFingerprintPass::screening);
    const auto silent = noiseFingerprint(9, VideoFingerprintPass::screening, 0);
    EXPECT_TRUE(screening->mayMatchScreening(*screening));
    EXPECT_FALSE(screening->mayMatchScreening(other));
    // The frames are the same; the missing audio track alone rules the pair out.
    EXPECT_FALSE(screening->mayMatchScreening(silent));
    EXPECT_TRUE(screening->mayMatchScreening(quick));  // not two frames: cannot judge
    // Passing is no sign of likeness: contents 9 and 10 differ, but eight frames on one side leave
    // the question to the full match.
    EXPECT_TRUE(quick.mayMatchScreening(other));
    // Two screening fingerprints never match fully: no visual evidence.
    EXPECT_FALSE(screening->matches(*screening));
}

TEST(VideoContentFingerprint, JsonRoundTripAndStrictness) {
    const auto quick = noiseFingerprint(2, VideoFingerprintPass::quick, 2);
    EXPECT_EQ(Json::parse<VideoContentFingerprint>(Json::encode(quick)), quick);
    EXPECT_FALSE(Json::parse<VideoContentFingerprint>(R"({"frames":[]})"));
    EXPECT_FALSE(Json::parse<VideoContentFingerprint>(R"({"audioTrackCount":1})"));
    // A missing key fails the whole parse, also inside a frame: this one has a hash and nothing
    // else.
    EXPECT_FALSE(Json::parse<VideoContentFingerprint>(R"({"frames":[{"hash":1}],"audioTrackCount":1})"));
}

}  // namespace VideoContentFingerprintTest
}  // namespace tessary
