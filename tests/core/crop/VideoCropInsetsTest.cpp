/*
 * Checks how fractional insets become a pixel rectangle and when they count as a crop at all. A
 * table pairs a picture size and four insets with the expected rectangle, where an empty optional
 * means that the crop is refused. Near edges round down to an even line and far edges round up to
 * one, so rounding keeps more picture rather than less, apart from the last column or row of an
 * odd size.
 */
#include "core/crop/VideoCropInsets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace tessary {
namespace VideoCropInsetsTest {

struct RectCase {
    const char* name;
    VideoCropSize size;
    VideoCropInsets insets;
    std::optional<VideoCropRect> expected;
};

TEST(VideoCropInsets, RectKeepsEvenEdgesGrowingOutwardAndRefusesUnusableCrops) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const RectCase cases[] = {
        {"side bars", {1920, 1080}, {.left = 0.1, .right = 0.1}, VideoCropRect{192, 0, 1536, 1080}},
        {"odd size drops the last column and row", {1281, 721}, {.left = 0.05}, VideoCropRect{64, 0, 1216, 720}},
        {"far edges round outward", {1920, 1080}, {.top = 0.125, .bottom = 0.125}, VideoCropRect{0, 134, 1920, 812}},
        {"edges on even lines stay there",
         {1280, 720},
         {.left = 1.0 / 8, .right = 1.0 / 8, .top = 92.0 / 720, .bottom = 92.0 / 720},
         VideoCropRect{160, 92, 960, 536}},
        {"an odd edge rounds outward by one line",
         {1280, 720},
         {.top = 93.0 / 720, .bottom = 93.0 / 720},
         VideoCropRect{0, 92, 1280, 536}},
        {"opposite edges summing to 0.9", {1920, 1080}, {.left = 0.45, .right = 0.45}, std::nullopt},
        {"just below 0.9", {1920, 1080}, {.left = 0.449, .right = 0.45}, VideoCropRect{862, 0, 194, 1080}},
        {"top and bottom summing to 0.9", {1920, 1080}, {.top = 0.5, .bottom = 0.4}, std::nullopt},
        {"kept width below 32", {64, 64}, {.left = 0.3, .right = 0.3}, std::nullopt},
        {"small picture", {40, 40}, {.left = 0.1}, VideoCropRect{4, 0, 36, 40}},
        {"width below 32", {31, 1080}, {}, std::nullopt},
        {"height below 32", {1920, 31}, {}, std::nullopt},
        {"no crop keeps the even picture", {1921, 1080}, {}, VideoCropRect{0, 0, 1920, 1080}},
        {"negative zero counts as zero", {1920, 1080}, {.left = -0.0}, VideoCropRect{0, 0, 1920, 1080}},
        {"negative edge", {1920, 1080}, {.top = -0.01}, std::nullopt},
        {"edge of 1", {1920, 1080}, {.bottom = 1}, std::nullopt},
        {"edge not a number", {1920, 1080}, {.right = nan}, std::nullopt},
        {"infinite edge", {1920, 1080}, {.left = inf}, std::nullopt},
        {"size not finite", {inf, 1080}, {}, std::nullopt},
        {"size not a number", {1920, nan}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // With insets of 0.3 on 64 pixels the edges 19.2 and 44.8 become 18 and 46, which leaves
        // 28, under the minimum of 32. With 0.449 and 0.45 on 1920 they become 862 and 1056, which
        // leaves 194.
        EXPECT_EQ(c.insets.rect(c.size), c.expected) << c.name;
    }
}

TEST(VideoCropInsets, HasCropNeedsMoreThanATenthOfAPercentInAll) {
    EXPECT_FALSE(VideoCropInsets{}.hasCrop());
    // The sum is 0.001, exactly the limit, and it must be exceeded to count.
    EXPECT_FALSE((VideoCropInsets{.left = 0.0005, .right = 0.0005}).hasCrop());
    // Together 0.002, though each edge moves by less than a pixel: 1920 * 0.0005 is 0.96, which
    // rounds down to 0.
    const VideoCropInsets tiny{0.0005, 0.0005, 0.0005, 0.0005};
    EXPECT_TRUE(tiny.hasCrop());
    // Such a crop keeps the whole (even-trimmed) picture.
    EXPECT_EQ(tiny.rect({1920, 1080}), (VideoCropRect{0, 0, 1920, 1080}));
}

}  // namespace VideoCropInsetsTest
}  // namespace tessary
