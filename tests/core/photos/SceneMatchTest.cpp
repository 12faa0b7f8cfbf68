#include "core/photos/SceneMatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "PhotoFixtures.h"
#include "core/photos/FeaturePrintService.h"
#include "core/photos/SimilarityClusterer.h"
#include "support/TempDir.h"

namespace tessary {
namespace SceneMatchTest {

cv::Mat view(const Image& image) {
    return cv::Mat(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.rgb.data()));
}

Image fromMat(const cv::Mat& m) {
    Image image{m.cols, m.rows, {}};
    const cv::Mat packed = m.isContinuous() ? m : m.clone();
    image.rgb.assign(packed.datastart, packed.dataend);
    return image;
}

Image turned(const Image& image, double degrees) {
    const cv::Mat t = cv::getRotationMatrix2D(cv::Point2f(image.width / 2.0F, image.height / 2.0F), degrees, 1.0);
    cv::Mat out;
    cv::warpAffine(view(image), out, t, view(image).size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return fromMat(out);
}

Image resized(const Image& image, double factor) {
    cv::Mat small;
    cv::resize(view(image), small, cv::Size(), factor, factor, cv::INTER_AREA);
    return fromMat(small);
}

// `scene` with the colours of `palette`: each channel's mean and spread
// moved onto the other picture's, as two different scenes in one light have.
Image inColoursOf(const Image& scene, const Image& palette) {
    cv::Mat s;
    cv::Mat p;
    view(scene).convertTo(s, CV_32FC3);
    view(palette).convertTo(p, CV_32FC3);
    cv::Scalar sm, sd, pm, pd;
    cv::meanStdDev(s, sm, sd);
    cv::meanStdDev(p, pm, pd);
    std::vector<cv::Mat> channels;
    cv::split(s, channels);
    for (int c = 0; c < 3; ++c)
        channels[static_cast<std::size_t>(c)] =
            (channels[static_cast<std::size_t>(c)] - sm[c]) * (pd[c] / std::max(1.0, sd[c])) + pm[c];
    cv::merge(channels, s);
    cv::Mat out;
    s.convertTo(out, CV_8UC3);
    return fromMat(out);
}

// The shots of one burst: small shifts and turns, another exposure, another
// compression, a slight crop, a smaller copy, and all at once.
std::vector<Image> burst(const Image& base, int s) {
    const double dx = s % 2 ? 0.03 : -0.02;
    const double dy = s % 3 ? 0.02 : -0.03;
    return {test::shifted(base, dx, dy),
            test::brightened(base, s % 2 ? 1.15 : 0.85),
            test::recompressed(base, 50),
            test::cropped(base, 0.05, 77 + s),
            resized(base, 0.5),
            turned(base, s % 2 ? 4 : -4),
            test::recompressed(turned(test::shifted(test::brightened(base, 1.1), -dx, dy), 3), 70)};
}

std::optional<SceneMatch::Features> featuresOf(const Image& image) {
    auto f = SceneMatch::features(image);
    EXPECT_TRUE(f);
    return f;
}

// The calibration on generated photos (1024 x 768: a gradient, shapes,
// strokes and sensor noise). Every burst shot is confirmed against its
// scene; no scene is confirmed against another scene put in its colours,
// although the print puts many such pairs below the grouping threshold.
// The inlier counts are printed as the record of it.
TEST(SceneMatch, BurstShotsAreConfirmedAndOtherScenesInTheSameColoursAreNot) {
    constexpr int kScenes = 16;
    std::vector<Image> scenes;
    for (int s = 0; s < kScenes; ++s) scenes.push_back(test::makeScene(5000 + s, 1024, 768));
    int sameConfirmed = 0;
    int sameTotal = 0;
    int fewestSame = 1 << 30;
    for (int s = 0; s < kScenes; ++s) {
        const auto base = featuresOf(scenes[static_cast<std::size_t>(s)]);
        ASSERT_TRUE(base);
        int shot = 0;
        for (const Image& variant : burst(scenes[static_cast<std::size_t>(s)], s)) {
            const auto f = featuresOf(variant);
            ASSERT_TRUE(f);
            const auto fit = SceneMatch::fit(*base, *f);
            ++sameTotal;
            if (fit.sameScene) ++sameConfirmed;
            fewestSame = std::min(fewestSame, fit.inliers);
            EXPECT_TRUE(fit.sameScene) << "scene " << s << " shot " << shot << ": " << fit.inliers << "/" << fit.matches
                                       << " scale " << fit.scale << " turn " << fit.turnDegrees;
            ++shot;
        }
    }
    int crossConfirmed = 0;
    int crossTotal = 0;
    int crossBelowThreshold = 0;
    int mostCross = 0;
    for (int s = 0; s < kScenes; ++s) {
        for (int t = 0; t < kScenes; ++t) {
            if (s == t) continue;
            const Image& a = scenes[static_cast<std::size_t>(s)];
            const Image b = inColoursOf(scenes[static_cast<std::size_t>(t)], a);
            const auto fa = featuresOf(a);
            const auto fb = featuresOf(b);
            ASSERT_TRUE(fa && fb);
            const auto fit = SceneMatch::fit(*fa, *fb);
            ++crossTotal;
            if (fit.sameScene) ++crossConfirmed;
            mostCross = std::max(mostCross, fit.inliers);
            const auto d = FeaturePrintService::distance(*FeaturePrintService::featurePrint(a),
                                                         *FeaturePrintService::featurePrint(b));
            if (d && *d < 0.35F) ++crossBelowThreshold;
        }
    }
    std::printf("same scene: %d/%d confirmed, fewest inliers %d\n", sameConfirmed, sameTotal, fewestSame);
    std::printf("other scenes in the same colours: %d/%d confirmed, most inliers %d, %d below the print threshold\n",
                crossConfirmed, crossTotal, mostCross, crossBelowThreshold);
    EXPECT_EQ(crossConfirmed, 0);
}

// Grouping with the check: bursts of scenes that share their colours form
// one group each, never one across scenes.
TEST(SceneMatch, GroupingWithTheCheckKeepsScenesApart) {
    std::map<std::string, Image> photos;
    const Image first = test::makeScene(6100, 1024, 768);
    for (int s = 0; s < 4; ++s) {
        const Image scene = s == 0 ? first : inColoursOf(test::makeScene(6100 + s, 1024, 768), first);
        const auto shots = burst(scene, s);
        const std::string name(1, static_cast<char>('a' + s));
        photos.emplace(name + "0", scene);
        photos.emplace(name + "1", shots[0]);
        photos.emplace(name + "2", shots[1]);
    }
    std::map<std::string, FeaturePrint> prints;
    std::vector<SimItem> items;
    for (const auto& [id, image] : photos) {
        prints.emplace(id, *FeaturePrintService::featurePrint(image));
        items.push_back({id, std::nullopt});
    }
    const SimilarityClusterer::Distance distance = [&](const std::string& a, const std::string& b) {
        return FeaturePrintService::distance(prints.at(a), prints.at(b));
    };
    // A threshold loose enough that the print alone would join scenes.
    constexpr float kLoose = 0.6F;
    SceneConfirmer confirm([&](const std::string& id) { return std::optional(photos.at(id)); });
    const auto groups = SimilarityClusterer::cluster(
        items, 1e9, kLoose, distance, [&](const std::string& a, const std::string& b) { return confirm(a, b); });
    ASSERT_EQ(groups.size(), 4U);
    for (const auto& g : groups) {
        ASSERT_EQ(g.size(), 3U);
        for (const auto& id : g) EXPECT_EQ(id.front(), g.front().front());
    }
    const auto unchecked = SimilarityClusterer::cluster(items, 1e9, kLoose, distance);
    std::printf("without the check: %zu groups\n", unchecked.size());
}

// Verdicts outlive the scan for the same revisions of both photos, in either
// order; a later scan keeps only the pairs it asked about.
TEST(SceneVerdicts, AreKeptPerRevisionPairAndPrunedToWhatTheLastScanUsed) {
    test::TempDir dir;
    const auto file = dir / "pairs.json";
    const auto ab = SceneVerdicts::key("a", "1", "b", "7");
    EXPECT_EQ(ab, SceneVerdicts::key("b", "7", "a", "1"));
    EXPECT_NE(ab, SceneVerdicts::key("a", "2", "b", "7"));
    const auto cd = SceneVerdicts::key("c", "-", "d", "-");
    {
        SceneVerdicts v(file);
        EXPECT_FALSE(v.find(ab));
        v.put(ab, true);
        v.put(cd, false);
        v.save();
    }
    {
        SceneVerdicts v(file);
        EXPECT_EQ(v.find(ab), true);
        v.save();
    }
    SceneVerdicts v(file);
    EXPECT_EQ(v.find(ab), true);
    EXPECT_FALSE(v.find(cd));
    dir.write("pairs.json", "not json");
    EXPECT_FALSE(SceneVerdicts(file).find(ab));
}

}  // namespace SceneMatchTest
}  // namespace tessary
