#include "core/photos/BlurAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "PhotoFixtures.h"
#include "platform/image/ImageCodec.h"

namespace tessary {
namespace BlurAnalyzerTest {

constexpr double kBlurMark = 30.0;
// The boundaries of the loose, standard and strict levels.
constexpr double kLooseMark = 20.0;
constexpr double kStrictMark = 45.0;

cv::Mat view(const Image& image) {
    return cv::Mat(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.rgb.data()));
}

Image fromMat(const cv::Mat& m) {
    const cv::Mat packed = m.isContinuous() ? m : m.clone();
    Image image{packed.cols, packed.rows, {}};
    image.rgb.assign(packed.datastart, packed.dataend);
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

TEST(BlurAnalyzer, FlatAndDegeneratePicturesScoreZero) {
    EXPECT_EQ(BlurAnalyzer::sharpness(test::flat(300, 200, 128)), 0.0);
    EXPECT_EQ(BlurAnalyzer::sharpness(test::flat(1, 1, 77)), 0.0);
    EXPECT_EQ(BlurAnalyzer::sharpness(test::checkerboard(1000, 2, 1)), 0.0);
    EXPECT_EQ(BlurAnalyzer::sharpness(Image{}), 0.0);
}

// Generated photos (a gradient, shapes, strokes and sensor noise) 2560 and
// 4096 pixels wide and the same exported at 1024: sharp ones, sharp ones of a
// low-contrast subject, and the same blurred by a Gaussian (sigma given at
// 1024 pixels wide) as strongly as the real blurred shots of the calibration
// below (the mildest at the strict level): the verdict holds at any size. Generated shakes are left to the
// real photographs, whose scores they do not follow. The scores are printed.
TEST(BlurAnalyzer, SharpPhotosScoreAboveTheMarkAndBlurredOnesBelowAtAnySize) {
    struct Case {
        std::string name;
        Image picture;
        bool sharp;
        double mark = kBlurMark;
    };
    std::vector<Case> cases;
    const auto add = [&cases](const std::string& name, const Image& picture, bool sharp, double mark = kBlurMark) {
        cases.push_back({name, picture, sharp, mark});
        // The same photo exported at 1024 pixels wide.
        if (picture.width > 1024) cases.push_back({name + " at 1024", ImageCodec::fit(picture, 1024), sharp, mark});
    };
    for (const int width : {2560, 4096}) {
        const int height = width * 3 / 4;
        const double scale = width / 1024.0;
        for (const std::uint32_t seed : {31U, 32U}) {
            const Image scene = test::makeScene(seed, width, height);
            const std::string at = std::to_string(width) + " seed " + std::to_string(seed);
            add("sharp " + at, scene, true);
            add("fog " + at, foggy(scene, seed), true);
            // The mildest blur, at the edge of what real sharp photos
            // reach, is found at the strict level.
            add("gaussian 1.5 (at 1024) " + at, test::blurred(scene, 1.5 * scale), false, kStrictMark);
            add("gaussian 2 (at 1024) " + at, test::blurred(scene, 2.0 * scale), false);
        }
    }
    cases.push_back({"checkerboard", test::checkerboard(1024, 768, 8), true});
    for (const auto& c : cases) {
        const double score = BlurAnalyzer::sharpness(c.picture);
        std::printf("%-40s %8.2f\n", c.name.c_str(), score);
        if (c.sharp)
            EXPECT_GT(score, kBlurMark) << c.name;
        else
            EXPECT_LT(score, c.mark) << c.name;
    }
}

// Camera shake in any direction: a line `length` pixels long at `degrees`.
Image shakenAt(const Image& image, int length, double degrees) {
    cv::Mat kernel = cv::Mat::zeros(length, length, CV_32F);
    const double centre = (length - 1) / 2.0;
    const double turn = degrees * CV_PI / 180.0;
    const cv::Point2d reach(centre * std::cos(turn), centre * std::sin(turn));
    const cv::Point2d middle(centre, centre);
    cv::line(kernel, middle - reach, middle + reach, cv::Scalar(1), 1, cv::LINE_AA);
    kernel /= cv::sum(kernel)[0];
    cv::Mat out;
    cv::filter2D(view(image), out, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    return fromMat(out);
}

// Real photographs (landscapes, flowers, leaves, water, wood, dogs, a bridge,
// a stormy sky) from two Debian packages that scripts/install-deps installs.
const char* const kPhotographs[] = {
    "mate/nature/Aqua.jpg",
    "mate/nature/Blinds.jpg",
    "mate/nature/Dune.jpg",
    "mate/nature/FreshFlower.jpg",
    "mate/nature/Garden.jpg",
    "mate/nature/GreenMeadow.jpg",
    "mate/nature/LadyBird.jpg",
    "mate/nature/RainDrops.jpg",
    "mate/nature/Storm.jpg",
    "mate/nature/TwoWings.jpg",
    "mate/nature/Wood.jpg",
    "mate/nature/YellowFlower.jpg",
    "Bridge_by_Sander_Klootwijk.jpg",
    "Dragonfly_by_Bolly.jpg",
    "Picture_0B_by_freespace.jpg",
    "Picture_1A_by_freespace.jpg",
    "Wine_by_Jakkub_Mede.jpg",
    "aitzgorri_by_Aitzol_Berasategi.jpg",
    "free_by_Peter_Nerlich.jpg",
    "friends_by_Aitzol_Berasategi.jpg",
    "life_by_Aitzol_Berasategi.jpg",
    "picosdeeuropa_by_Aitzol_Berasategi.jpg",
    "seeding_by_Clements_Engelhardt.jpg",
    "sunset_by_Aitzol_Berasategi.jpg",
};

// The blurry category at one boundary: the share of blurred shots it takes
// (recall), the share of sharp ones it takes, and its precision in a
// library that holds as many blurred shots as sharp ones.
struct Verdicts {
    double recall = 0;
    double sharpTaken = 0;
    [[nodiscard]] double precision() const { return recall + sharpTaken > 0 ? recall / (recall + sharpTaken) : 1; }
};

double shareUnder(double mark, const std::vector<double>& scores) {
    return static_cast<double>(std::ranges::count_if(scores, [mark](double s) { return s < mark; })) /
           static_cast<double>(scores.size());
}

Verdicts verdictsAt(double mark, const std::vector<double>& sharp, const std::vector<double>& blurred) {
    return {shareUnder(mark, blurred), shareUnder(mark, sharp)};
}

// A shot as a camera or a phone saves it: JPEG at quality 90, read back.
Image savedAsJpeg(const Image& shot) {
    auto bytes = ImageCodec::encodeJpeg(shot, 90);
    if (!bytes) return {};
    auto decoded = ImageCodec::decode(*bytes);
    return decoded ? std::move(decoded->image) : Image{};
}

// The calibration of the score's scale, on real photographs. Recipe: each of
// the 24 photographs above gives three sharp shots: the whole frame and its
// central half at the camera's pixels, each fitted to 2048 pixels (as a
// phone shares them), and the whole frame fitted to 1024. Each shot is also
// blurred by a Gaussian (sigma 2, 3, 4, 5, 6 in turn, in pixels of the shot)
// and shaken twice (a line 7, 11, 15, 19 or 25 pixels long, in turn, at 0,
// 15, ... 165 degrees, in turn). Every shot is saved as a JPEG at quality 90
// and read back. 72 sharp, 72 Gaussian and 144 shaken shots. Figures when
// the scale was set (share of each kind found and of sharp shots taken;
// precision, the lower of the two kinds', with as many blurred shots of that
// kind as sharp ones):
//   loose    (20): gaussian 0.38, shaken 0.51, sharp taken 0.000, precision 1.00
//   standard (30): gaussian 0.85, shaken 0.81, sharp taken 0.014, precision 0.98
//   strict   (45): gaussian 0.92, shaken 0.94, sharp taken 0.097, precision 0.90
// At the standard level by blur: sigma 2 8 of 15, 3 12 of 15, 4 to 6 41 of
// 42; shakes of 7 pixels 16 of 29, 11 25 of 29, 15 23 of 29, 19 26 of 29,
// 25 27 of 28 (the shortest shakes of 2048-pixel shots are 3.5 pixels at
// the scale judged). The one sharp shot under 30 is a yellow flower's
// centre (27), the next ones a dark stormy sky and a meadow at 1024 (33 to
// 38). The scores are printed as the record of it.
TEST(BlurAnalyzer, OnRealPhotographsTheLevelsFindBlurredAndShakenShotsWithFewSharpOnes) {
    for (const char* name : kPhotographs)
        if (!std::filesystem::exists(std::filesystem::path(test::kPackagedPhotographs) / name))
            GTEST_SKIP() << "the photographs of mate-backgrounds and lomiri-wallpapers-16.04 are not installed ("
                         << name << "); scripts/install-deps installs them";
    constexpr int kLengths[] = {7, 11, 15, 19, 25};
    std::vector<double> sharp;
    std::vector<double> gaussian;
    std::vector<double> shaken;
    int turn = 0;
    for (const char* name : kPhotographs) {
        const auto photo = test::packagedPhotograph(name);
        ASSERT_TRUE(photo) << name;
        const Image& full = *photo;
        const cv::Rect centre(full.width / 4, full.height / 4, full.width / 2, full.height / 2);
        const Image shots[] = {ImageCodec::fit(full, 2048), ImageCodec::fit(fromMat(view(full)(centre)), 2048),
                               ImageCodec::fit(full, 1024)};
        for (const Image& shot : shots) {
            const double sigma = 2.0 + turn % 5;
            const int lengths[] = {kLengths[turn % 5], kLengths[(turn + 2) % 5]};
            const double angles[] = {15.0 * (turn % 12), 15.0 * ((turn + 7) % 12)};
            const double sharpScore = BlurAnalyzer::sharpness(savedAsJpeg(shot));
            const double gaussianScore = BlurAnalyzer::sharpness(savedAsJpeg(test::blurred(shot, sigma)));
            const double shakenScores[] = {BlurAnalyzer::sharpness(savedAsJpeg(shakenAt(shot, lengths[0], angles[0]))),
                                           BlurAnalyzer::sharpness(savedAsJpeg(shakenAt(shot, lengths[1], angles[1])))};
            std::printf("%-40s %5d  sharp %7.2f  gaussian %.0f %7.2f  shake %2d/%3.0f %7.2f  %2d/%3.0f %7.2f\n", name,
                        std::max(shot.width, shot.height), sharpScore, sigma, gaussianScore, lengths[0], angles[0],
                        shakenScores[0], lengths[1], angles[1], shakenScores[1]);
            sharp.push_back(sharpScore);
            gaussian.push_back(gaussianScore);
            shaken.insert(shaken.end(), std::begin(shakenScores), std::end(shakenScores));
            ++turn;
        }
    }
    ASSERT_EQ(sharp.size(), 72U);
    std::vector<double> blurred = gaussian;
    blurred.insert(blurred.end(), shaken.begin(), shaken.end());
    struct Level {
        const char* name;
        double mark;
        Verdicts all;
        double gaussianRecall;
        double shakenRecall;
    };
    std::vector<Level> levels;
    for (const auto& [level, mark] :
         {std::pair{"loose", kLooseMark}, std::pair{"standard", kBlurMark}, std::pair{"strict", kStrictMark}}) {
        levels.push_back(
            {level, mark, verdictsAt(mark, sharp, blurred), shareUnder(mark, gaussian), shareUnder(mark, shaken)});
        const Level& l = levels.back();
        std::printf(
            "%-8s (%2.0f): gaussian %.2f, shaken %.2f, sharp taken %.3f, precision %.2f\n", level, mark,
            l.gaussianRecall, l.shakenRecall, l.all.sharpTaken,
            std::min(verdictsAt(mark, sharp, gaussian).precision(), verdictsAt(mark, sharp, shaken).precision()));
    }
    const Level& loose = levels[0];
    const Level& standard = levels[1];
    const Level& strict = levels[2];
    // At the standard level at most one flagged photo in 20 is sharp, and at
    // least 7 in 10 blurred ones are found, of either kind.
    EXPECT_GE(verdictsAt(kBlurMark, sharp, gaussian).precision(), 0.95);
    EXPECT_GE(verdictsAt(kBlurMark, sharp, shaken).precision(), 0.95);
    EXPECT_GE(standard.gaussianRecall, 0.7);
    EXPECT_GE(standard.shakenRecall, 0.7);
    // Loose takes fewer sharp shots and strict more blurred ones, each still
    // a useful list.
    EXPECT_LE(loose.all.sharpTaken, standard.all.sharpTaken);
    EXPECT_LE(loose.all.sharpTaken, 0.02);
    EXPECT_GE(loose.all.recall, 0.4);
    EXPECT_GE(strict.all.recall, std::max(0.85, standard.all.recall));
    EXPECT_GE(strict.all.precision(), 0.8);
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
