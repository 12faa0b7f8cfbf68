#include "core/photos/BlurAnalyzer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "PhotoFixtures.h"
#include "platform/image/ImageCodec.h"

namespace tessary {
namespace BlurAnalyzerTest {

constexpr double kBlurMark = 30.0;

cv::Mat view(const Image& image) {
    return cv::Mat(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.rgb.data()));
}

Image fromMat(const cv::Mat& m) {
    Image image{m.cols, m.rows, {}};
    image.rgb.assign(m.datastart, m.dataend);
    return image;
}

// A scene seen through fog: its contrast cut to a sixth around mid grey,
// with the sensor noise a camera adds afterwards.
Image foggy(const Image& scene, std::uint32_t seed) {
    cv::Mat m;
    view(scene).convertTo(m, CV_32FC3, 1.0 / 6, 128.0 * 5 / 6);
    cv::theRNG().state = seed;
    cv::Mat noise(m.size(), CV_32FC3);
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(1.5));
    m += noise;
    cv::Mat out;
    m.convertTo(out, CV_8UC3);
    return fromMat(out);
}

// Camera shake: a straight smear `length` pixels long.
Image shaken(const Image& image, int length) {
    cv::Mat kernel = cv::Mat::zeros(length, length, CV_32F);
    for (int i = 0; i < length; ++i) kernel.at<float>(i, i) = 1.0F / static_cast<float>(length);
    cv::Mat out;
    cv::filter2D(view(image), out, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    return fromMat(out);
}

TEST(BlurAnalyzer, FlatAndDegeneratePicturesScoreZero) {
    EXPECT_EQ(BlurAnalyzer::sharpness(test::flat(300, 200, 128)), 0.0);
    EXPECT_EQ(BlurAnalyzer::sharpness(test::flat(1, 1, 77)), 0.0);
    EXPECT_EQ(BlurAnalyzer::sharpness(test::checkerboard(1000, 2, 1)), 0.0);
    EXPECT_EQ(BlurAnalyzer::sharpness(Image{}), 0.0);
}

// The calibration, on generated photos (a gradient, shapes, strokes and
// sensor noise) 2560 and 4096 pixels wide and the same exported at 1024:
// sharp ones, sharp ones of a low-contrast subject, and the same blurred by
// a Gaussian or smeared by camera shake (sizes given at 1024 pixels wide).
// The scores are printed as the record of it.
TEST(BlurAnalyzer, SharpPhotosScoreAboveTheMarkAndBlurredOnesBelowAtAnySize) {
    struct Case {
        std::string name;
        Image picture;
        bool sharp;
    };
    std::vector<Case> cases;
    const auto add = [&cases](const std::string& name, const Image& picture, bool sharp) {
        cases.push_back({name, picture, sharp});
        // The same photo exported at 1024 pixels wide.
        if (picture.width > 1024) cases.push_back({name + " at 1024", ImageCodec::fit(picture, 1024), sharp});
    };
    for (const int width : {2560, 4096}) {
        const int height = width * 3 / 4;
        const double scale = width / 1024.0;
        for (const std::uint32_t seed : {31U, 32U}) {
            const Image scene = test::makeScene(seed, width, height);
            const std::string at = std::to_string(width) + " seed " + std::to_string(seed);
            add("sharp " + at, scene, true);
            add("fog " + at, foggy(scene, seed), true);
            add("gaussian 1 (at 1024) " + at, test::blurred(scene, 1.0 * scale), false);
            add("gaussian 2 (at 1024) " + at, test::blurred(scene, 2.0 * scale), false);
            add("shake 6 (at 1024) " + at, shaken(scene, static_cast<int>(6 * scale)), false);
        }
    }
    cases.push_back({"checkerboard", test::checkerboard(1024, 768, 8), true});
    for (const auto& c : cases) {
        const double score = BlurAnalyzer::sharpness(c.picture);
        std::printf("%-40s %8.2f\n", c.name.c_str(), score);
        if (c.sharp)
            EXPECT_GT(score, kBlurMark) << c.name;
        else
            EXPECT_LT(score, kBlurMark) << c.name;
    }
}

// One photo at 1024 and at 4096 pixels: the same score, near enough for the
// same verdict.
TEST(BlurAnalyzer, ThePixelCountDoesNotChangeTheVerdict) {
    for (const double sigma : {0.0, 2.0}) {
        Image large = test::makeScene(41, 4096, 3072);
        if (sigma > 0) large = test::blurred(large, sigma * 4);
        const Image small = ImageCodec::fit(large, 1024);
        ASSERT_EQ(small.width, 1024);
        const double a = BlurAnalyzer::sharpness(large);
        const double b = BlurAnalyzer::sharpness(small);
        EXPECT_EQ(a > kBlurMark, b > kBlurMark) << sigma;
        EXPECT_NEAR(a, b, 0.1 * std::max(a, b)) << sigma;
    }
}

}  // namespace BlurAnalyzerTest
}  // namespace tessary
