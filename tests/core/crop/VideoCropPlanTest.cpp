/*
 * Checks that a crop chosen on the picture as shown lands on the right encoded pixels, for upright
 * and turned tracks. The insets apply to the shown size, and the plan holds the matching encoded
 * rectangle, the size shown after the crop, and the track's turn with a translation that puts the
 * kept part back at the origin. Tracks that can't be planned are refused with an error that may
 * also carry a reason.
 */
#include "core/crop/VideoCropPlan.h"

#include <gtest/gtest.h>

#include <optional>

namespace tessary {
namespace VideoCropPlanTest {

// Upright unless a turn is given. The tests change single fields and rely on the remaining
// defaults being accepted by the plan.
VideoCropTrack hd(VideoCropTransform turn = {}) {
    VideoCropTrack t;
    t.naturalSize = {1920, 1080};
    t.preferredTransform = turn;
    t.nominalFrameRate = 30;
    return t;
}

TEST(VideoCropPlan, QuarterTurnCropsTheEncodedColumnsThatShowAsTopAndBottom) {
    const VideoCropTransform quarter{0, 1, -1, 0, 1080, 0};
    EXPECT_EQ(VideoCropTransform::rotation(90, 1920, 1080), quarter);
    EXPECT_EQ(VideoCropGeometry::displayBounds(hd(quarter)), (VideoCropRect{0, 0, 1080, 1920}));
    EXPECT_EQ((VideoCropInsets{.top = 0.1, .bottom = 0.1}).rect({1080, 1920}), (VideoCropRect{0, 192, 1080, 1536}));

    const auto plan = VideoCropPlan::make(hd(quarter), {.top = 0.1, .bottom = 0.1});
    ASSERT_TRUE(plan);
    // This turn shows encoded column x as row x, so the shown rows 192 to 1728 are the encoded
    // columns 192 to 1728.
    EXPECT_EQ(plan->rect, (VideoCropRect{192, 0, 1536, 1080}));
    // The translation of 1080 is the encoded height, which this crop leaves whole, so the
    // transform stays the same.
    EXPECT_EQ(plan->transform, quarter);
    EXPECT_EQ(plan->displaySize, (VideoCropSize{1080, 1536}));
}

TEST(VideoCropPlan, HalfTurnTakesTheShownLeftFromTheEncodedRight) {
    const VideoCropTransform half{-1, 0, 0, -1, 1920, 1080};
    EXPECT_EQ(VideoCropTransform::rotation(180, 1920, 1080), half);
    const auto plan = VideoCropPlan::make(hd(half), {.left = 0.1});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->rect, (VideoCropRect{0, 0, 1728, 1080}));
    // Before the crop the shown x is 1920 - x. With the 192 right-hand encoded columns gone, the
    // translation must fall to 1728 for the picture to start at 0 again.
    EXPECT_EQ(plan->transform, (VideoCropTransform{-1, 0, 0, -1, 1728, 1080}));
    EXPECT_EQ(plan->displaySize, (VideoCropSize{1728, 1080}));
}

TEST(VideoCropPlan, ThreeQuarterTurnAndUprightTracksMapTheSameShownCrop) {
    // Shown 1080 wide and 1920 high; the shown top band lies in the encoded
    // right-hand columns.
    const auto turned = VideoCropPlan::make(hd(VideoCropTransform::rotation(270, 1920, 1080)), {.top = 0.1});
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->rect, (VideoCropRect{0, 0, 1728, 1080}));
    EXPECT_EQ(turned->displaySize, (VideoCropSize{1080, 1728}));
    // The shown y is now 1728 - x. A translation left at 1920 would place the picture 192 lines
    // too low.
    EXPECT_EQ(turned->transform, (VideoCropTransform{0, -1, 1, 0, 0, 1728}));

    const auto upright = VideoCropPlan::make(hd(), {.top = 0.125, .bottom = 0.125});
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->rect, (VideoCropRect{0, 134, 1920, 812}));
    // The rectangle alone carries the offset of 134, so the transform must not shift the picture a
    // second time.
    EXPECT_EQ(upright->transform, VideoCropTransform{});
    EXPECT_EQ(upright->displaySize, (VideoCropSize{1920, 812}));
}

TEST(VideoCropPlan, RefusesPixelsThatAreNotSquareACleanApertureAndUndescribedTracks) {
    const VideoCropInsets insets{.left = 0.1};
    using Refusal = VideoCropError::Refusal;
    struct Case {
        const char* name;
        std::optional<MediaRational> aspect;
        bool described;
        bool cleanAperture;
        bool planned;
        // Empty for planned tracks, and also for the track without a description, which is refused
        // without a particular reason.
        std::optional<Refusal> why;
    };
    const Case cases[] = {
        {"unknown pixel shape is taken as square", std::nullopt, true, false, true, std::nullopt},
        {"square pixels", MediaRational{1, 1}, true, false, true, std::nullopt},
        {"4:3 pixels", MediaRational{4, 3}, true, false, false, Refusal::pixelAspect},
        {"DVD pixels, 67:90", MediaRational{67, 90}, true, false, false, Refusal::pixelAspect},
        {"a clean aperture", MediaRational{1, 1}, true, true, false, Refusal::cleanAperture},
        {"no format description", std::nullopt, false, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        VideoCropTrack t = hd();
        t.pixelAspect = c.aspect;
        t.described = c.described;
        t.cleanAperture = c.cleanAperture;
        EXPECT_EQ(VideoCropPlan::make(t, insets).has_value(), c.planned) << c.name;
        const auto refused = VideoCropPlan::refusal(t);
        EXPECT_EQ(refused.has_value(), !c.planned) << c.name;
        if (!refused) continue;
        EXPECT_EQ(refused->kind, VideoCropError::Kind::unsupported) << c.name;
        EXPECT_EQ(refused->name(), "unsupported") << c.name;
        EXPECT_EQ(refused->refusal, c.why) << c.name;
    }
    // The insets sum to 0.9 here. The plan can thus fail on a track that is acceptable in itself,
    // which refusal can't report because it sees only the track.
    EXPECT_FALSE(VideoCropPlan::make(hd(), {.left = 0.45, .right = 0.45}));
    // Each refusal says why in its own words.
    EXPECT_EQ(VideoCropError::refused(Refusal::pixelAspect).key(), "video.crop.unsupportedPixelAspect");
    EXPECT_EQ(VideoCropError::refused(Refusal::cleanAperture).key(), "video.crop.unsupportedCleanAperture");
    EXPECT_EQ(VideoCropError::of(VideoCropError::Kind::unsupported).key(), "video.crop.unsupported");
}

}  // namespace VideoCropPlanTest
}  // namespace tessary
