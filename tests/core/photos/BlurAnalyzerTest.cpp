#include "core/photos/BlurAnalyzer.h"

#include <gtest/gtest.h>

#include "PhotoFixtures.h"

namespace tessary {
namespace BlurAnalyzerTest {

TEST(BlurAnalyzer, FlatAndDegeneratePicturesScoreZero) {
    EXPECT_EQ(BlurAnalyzer::laplacianVariance(test::flat(300, 200, 128)), 0.0);
    EXPECT_EQ(BlurAnalyzer::laplacianVariance(test::flat(1, 1, 77)), 0.0);
    // 1000 x 2 scaled to 256 wide keeps no whole row.
    EXPECT_EQ(BlurAnalyzer::laplacianVariance(test::checkerboard(1000, 2, 1)), 0.0);
    EXPECT_EQ(BlurAnalyzer::laplacianVariance(Image{}), 0.0);
}

TEST(BlurAnalyzer, SharpPicturesScoreAboveTheBlurMarkAndBlurredCopiesBelow) {
    constexpr double kBlurMark = 30.0;
    const struct {
        const char* name;
        Image sharp;
    } cases[] = {{"checkerboard", test::checkerboard(512, 384, 8)},
                 {"scene", test::makeScene(11, 512, 384)},
                 {"small scene", test::makeScene(12)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double sharp = BlurAnalyzer::laplacianVariance(c.sharp);
        const double soft = BlurAnalyzer::laplacianVariance(test::blurred(c.sharp, 6));
        EXPECT_GT(sharp, kBlurMark);
        EXPECT_LT(soft, kBlurMark);
    }
}

}  // namespace
}  // namespace tessary
