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
#include "platform/image/ImageCodec.h"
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

// A plain scene from a packaged photograph: the region (shares of the
// width and height) darkened by `gain`, as a photo 1600 pixels wide.
std::optional<Image> plainScene(const std::string& photo, cv::Rect2d region, double gain) {
    const auto full = test::packagedPhotograph(photo);
    if (!full) return std::nullopt;
    const cv::Rect cut(
        cv::Point(static_cast<int>(region.x * full->width), static_cast<int>(region.y * full->height)),
        cv::Size(static_cast<int>(region.width * full->width), static_cast<int>(region.height * full->height)));
    cv::Mat darker;
    view (*full)(cut).convertTo(darker, CV_8UC3, gain);
    return ImageCodec::fit(fromMat(darker), 1600);
}

// What a scan knows of one photo: its features and print, from the copy of
// the size the scan reads.
struct Seen {
    SceneMatch::Features features;
    FeaturePrint print;
};
Seen seen(const Image& photo) {
    const Image thumbnail = ImageCodec::fit(photo, SceneMatch::kLargestSide);
    return {*SceneMatch::features(thumbnail), *FeaturePrintService::featurePrint(thumbnail)};
}

// Real plain scenes (few keypoints): a dark stormy sky over a road, the
// grey water behind a drop, the skies over a sunset, a dune and a mountain.
struct PlainScenes {
    std::map<std::string, Image> photos;
    bool installed = true;
    PlainScenes() {
        const struct {
            const char* name;
            const char* photo;
            cv::Rect2d region;
        } scenes[] = {
            {"storm", "mate/nature/Storm.jpg", {0, 0, 1, 1}},
            {"water", "mate/nature/Aqua.jpg", {0, 0, 0.5, 1}},
            {"sunset sky", "sunset_by_Aitzol_Berasategi.jpg", {0, 0, 1, 0.4}},
            {"dune sky", "mate/nature/Dune.jpg", {0, 0, 1, 0.35}},
            {"mountain sky", "aitzgorri_by_Aitzol_Berasategi.jpg", {0, 0, 1, 0.3}},
        };
        for (const auto& s : scenes) {
            auto photo = plainScene(s.photo, s.region, 0.6);
            if (!photo) {
                installed = false;
                return;
            }
            photos.emplace(s.name, std::move(*photo));
        }
    }
};

// The shots of a burst of a plain scene: shifted, re-encoded, another
// exposure, a slight crop, and all at once.
std::vector<Image> plainBurst(const Image& base) {
    return {base,
            test::shifted(base, 0.03, 0.02),
            test::recompressed(base, 60),
            test::brightened(base, 0.85),
            test::cropped(base, 0.05, 3),
            test::recompressed(test::shifted(test::brightened(base, 1.1), -0.02, 0.01), 70)};
}

// A burst of a dark stormy sky gives the geometric check no keypoints to
// judge: its shots are grouped by the stricter comparison of plain pictures,
// at the loosest similarity level too, and a burst of another plain scene
// forms its own group beside it.
TEST(SceneMatch, BurstsOfPlainScenesAreGroupedEachApart) {
    const PlainScenes plain;
    if (!plain.installed) GTEST_SKIP() << "mate-backgrounds is not installed; scripts/install-deps installs it";
    std::map<std::string, Seen> photos;
    std::vector<SimItem> items;
    const auto add = [&](const std::string& id, const Image& image) {
        photos.emplace(id, seen(image));
        items.push_back({id, std::nullopt});
        EXPECT_TRUE(photos.at(id).features.plain()) << id << ": " << photos.at(id).features.count();
    };
    const auto storm = plainBurst(plain.photos.at("storm"));
    for (std::size_t i = 0; i < storm.size(); ++i) add("storm " + std::to_string(i), storm[i]);
    const auto water = plainBurst(plain.photos.at("water"));
    for (std::size_t i = 0; i < 3; ++i) add("water " + std::to_string(i), water[i]);
    for (const char* sky : {"sunset sky", "dune sky", "mountain sky"}) add(sky, plain.photos.at(sky));

    const SimilarityClusterer::Distance distance = [&](const std::string& a, const std::string& b) {
        return FeaturePrintService::distance(photos.at(a).print, photos.at(b).print);
    };
    SceneConfirmer confirm([&](const std::string& id) {
        const std::string burst = id.substr(0, id.find(' '));
        if (burst == "storm") return std::optional(storm[std::stoul(id.substr(6))]);
        if (burst == "water") return std::optional(water[std::stoul(id.substr(6))]);
        return std::optional(plain.photos.at(id));
    });
    // The loosest level's threshold.
    constexpr float kLoosest = 0.42F;
    const auto groups = SimilarityClusterer::cluster(
        items, 1e9, kLoosest, distance,
        [&](const std::string& a, const std::string& b) { return confirm(a, b, distance(a, b)); });
    ASSERT_EQ(groups.size(), 2U);
    std::map<std::string, std::size_t> sizes;
    for (const auto& g : groups) {
        const std::string burst = g.front().substr(0, g.front().find(' '));
        for (const auto& id : g) EXPECT_EQ(id.substr(0, id.find(' ')), burst);
        sizes[burst] = g.size();
    }
    EXPECT_EQ(sizes, (std::map<std::string, std::size_t>{{"storm", 6}, {"water", 3}}));
    // Without a print distance two plain pictures are refused, as before.
    EXPECT_FALSE(confirm("storm 0", "storm 1"));
}

// Two different plain scenes are never confirmed: not two different skies in
// the same light (one put in the other's colours), not two in their own
// light, not one scene in another light, even when the print put them as
// close as a burst's shots; nor a plain picture and a textured one, which
// the geometric check judges.
TEST(SceneMatch, DifferentPlainScenesAreNotConfirmed) {
    const PlainScenes plain;
    if (!plain.installed) GTEST_SKIP() << "mate-backgrounds is not installed; scripts/install-deps installs it";
    const Image& storm = plain.photos.at("storm");
    const struct {
        const char* name;
        Image a;
        Image b;
    } pairs[] = {
        {"storm, sunset sky in its colours", storm, inColoursOf(plain.photos.at("sunset sky"), storm)},
        {"storm, mountain sky in its colours", storm, inColoursOf(plain.photos.at("mountain sky"), storm)},
        {"storm, dune sky", storm, plain.photos.at("dune sky")},
        {"water, sunset sky", plain.photos.at("water"), plain.photos.at("sunset sky")},
        {"dune sky, mountain sky", plain.photos.at("dune sky"), plain.photos.at("mountain sky")},
        {"water in the storm's colours", plain.photos.at("water"), inColoursOf(plain.photos.at("water"), storm)},
    };
    for (const auto& p : pairs) {
        const Seen a = seen(p.a);
        const Seen b = seen(p.b);
        ASSERT_TRUE(a.features.plain() && b.features.plain()) << p.name;
        const auto d = FeaturePrintService::distance(a.print, b.print);
        ASSERT_TRUE(d);
        std::printf("%-40s print %.3f\n", p.name, *d);
        EXPECT_FALSE(SceneMatch::samePlainScene(a.features, b.features, *d)) << p.name;
        // Their colours alone refuse them, even at a burst's print distance.
        EXPECT_FALSE(SceneMatch::samePlainScene(a.features, b.features, 0.05F)) << p.name;
    }
    const Seen textured = seen(test::makeScene(6200, 1024, 768));
    const Seen sky = seen(storm);
    ASSERT_FALSE(textured.features.plain());
    EXPECT_FALSE(SceneMatch::samePlainScene(sky.features, textured.features, 0.0F));
}

// Pictures too small or too thin to hold a keypoint (a one-pixel PNG, a
// strip a pixel high) are judged as plain pictures by their colours, never
// handed to the keypoint finder, whose pyramid cannot shrink them.
TEST(SceneMatch, PicturesTooSmallForKeypointsAreJudgedPlain) {
    const auto flat = [](int width, int height) {
        return Image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3, 20)};
    };
    const struct {
        int width;
        int height;
    } sizes[] = {{1, 1}, {2, 2}, {1, 512}, {512, 1}, {3, 700}, {2000, 2}, {62, 62}, {63, 63}, {64, 64}};
    for (const auto& s : sizes) {
        std::optional<SceneMatch::Features> features;
        ASSERT_NO_THROW(features = SceneMatch::features(flat(s.width, s.height))) << s.width << "x" << s.height;
        ASSERT_TRUE(features) << s.width << "x" << s.height;
        EXPECT_TRUE(features->plain()) << s.width << "x" << s.height;
        EXPECT_FALSE(features->colours.empty()) << s.width << "x" << s.height;
    }
    // A library's one-pixel photo beside a small one of its colour, as the
    // similar-photo grouping asks about them.
    SceneConfirmer confirm(
        [&](const std::string& id) { return std::optional(id == "dot" ? flat(1, 1) : flat(64, 64)); });
    bool same = false;
    ASSERT_NO_THROW(same = confirm("dot", "square", 0.0F));
    EXPECT_TRUE(same);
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
