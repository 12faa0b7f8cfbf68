/*
 * Measures feature print distances over 40 generated scenes, each against six altered copies of
 * itself and against the other scenes, and requires the two sets to stay clear of the thresholds.
 * The distribution is printed as well, so that the calibration figures can be read from a run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "PhotoFixtures.h"
#include "core/photos/FeaturePrintService.h"

namespace tessary {
namespace FeaturePrintCalibrationTest {

using test::makeScene;

// Dereferences without a check, so both images must yield a print.
float dist(const Image& a, const Image& b) {
    return *FeaturePrintService::distance(*FeaturePrintService::featurePrint(a), *FeaturePrintService::featurePrint(b));
}

// Rounds the rank down without interpolating: for 240 values p = 0.99 gives 236.61, so index 236.
// Sorts its own copy; `v` must not be empty.
double percentile(std::vector<float> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * double(v.size() - 1))];
}

// Rebuilds the calibration recorded beside the descriptor: burst-like
// variants of generated scenes must fall below the strictest similarity
// threshold in use (0.28), distinct scenes above the loosest (0.42).
TEST(FeaturePrintCalibration, BurstVariantsAndDistinctScenesFallOnEitherSideOfTheThresholds) {
    constexpr int kScenes = 40;
    std::vector<Image> scenes;
    std::vector<float> near, far;
    for (int s = 0; s < kScenes; ++s) {
        const Image base = makeScene(1000 + s);
        const std::uint32_t seed = 77 + s;
        // The shift varies with the scene number: scene 0 moves by (-0.03, -0.02), scene 1 by
        // (0.02, 0.02).
        const double dx = (s % 2 ? 0.02 : -0.03), dy = (s % 3 ? 0.02 : -0.02);
        const std::vector<Image> variants = {
            test::shifted(base, dx, dy),
            test::brightened(base, s % 2 ? 1.12 : 0.88),
            test::recompressed(base, 55),
            test::cropped(base, 0.03, seed),
            test::recompressed(test::shifted(test::brightened(base, 1.08), -dx, dy), 70),
            test::cropped(test::brightened(base, 0.9), 0.03, seed + 1),
        };
        for (const auto& v : variants) near.push_back(dist(base, v));
        scenes.push_back(base);
    }
    // Each unordered pair once: 40 x 39 / 2 = 780 distances, against 40 x 6 = 240 near ones.
    for (int a = 0; a < kScenes; ++a)
        for (int b = a + 1; b < kScenes; ++b) far.push_back(dist(scenes[a], scenes[b]));

    // Printed before the checks, so the figures also appear when one fails.
    std::printf("near-duplicates (%zu): median %.3f, p99 %.3f, max %.3f\n", near.size(), percentile(near, 0.5),
                percentile(near, 0.99), *std::max_element(near.begin(), near.end()));
    std::printf("distinct (%zu): min %.3f, p1 %.3f, median %.3f\n", far.size(),
                *std::min_element(far.begin(), far.end()), percentile(far, 0.01), percentile(far, 0.5));
    EXPECT_LT(*std::max_element(near.begin(), near.end()), 0.28f);
    EXPECT_GT(*std::min_element(far.begin(), far.end()), 0.42f);
}

}  // namespace FeaturePrintCalibrationTest
}  // namespace tessary
