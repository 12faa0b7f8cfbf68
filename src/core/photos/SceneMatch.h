#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/image/Image.h"

namespace tessary {

// Whether two photos show the same scene, judged on local features: ORB
// keypoints of grey copies at most 512 pixels on their long side, matched
// both ways with a ratio test, and a RANSAC fit of a similarity transform
// (shift, turn, scale) that enough of the matches agree on, with a turn and
// a scale a burst of shots can have. Colour and overall layout, which
// different scenes can share, play no part, except for plain pictures (a
// dark sky, fog, a wall) where the check has too few keypoints to judge:
// those are compared by a stricter print distance and their colours.
// Stateless functions; any thread.
namespace SceneMatch {

inline constexpr int kLargestSide = 512;
// A picture with fewer keypoints than this is plain: a true pair of two such
// pictures rarely has the agreeing matches the geometric check asks for.
inline constexpr std::size_t kFewKeypoints = 50;

// The keypoints of one picture: positions (x, y pairs, in pixels of the
// reduced copy) and their 32-byte descriptors.
struct Features {
    std::vector<float> points;
    std::vector<std::uint8_t> descriptors;
    int longSide = 0;
    // For a plain picture only: its share of pixels in each hue and
    // saturation bin (brightness left out, as a burst's exposure varies).
    std::vector<float> colours;

    [[nodiscard]] std::size_t count() const { return points.size() / 2; }
    [[nodiscard]] bool plain() const { return count() < kFewKeypoints; }
};

// None for an empty picture.
[[nodiscard]] std::optional<Features> features(const Image& image);

// What the geometric check found for a pair.
struct Fit {
    int matches = 0;  // after the ratio test
    int inliers = 0;  // of those, the ones the fitted transform explains
    double scale = 0;
    double turnDegrees = 0;
    bool sameScene = false;
};
[[nodiscard]] Fit fit(const Features& a, const Features& b);
[[nodiscard]] bool sameScene(const Features& a, const Features& b);
// The judgement of two plain pictures, given the distance of their prints:
// far closer prints than the grouping asks for, and the same colours.
[[nodiscard]] bool samePlainScene(const Features& a, const Features& b, float printDistance);

}  // namespace SceneMatch

// Confirms pairs by their identifiers, loading each picture once (when a
// pair needs it) and keeping only its features. Thread-safe.
class SceneConfirmer {
public:
    using Load = std::function<std::optional<Image>(const std::string& id)>;
    explicit SceneConfirmer(Load load) : load_(std::move(load)) {}

    // False when either picture cannot be loaded. Two plain pictures are
    // judged by `printDistance`, and refused without it.
    bool operator()(const std::string& a, const std::string& b, std::optional<float> printDistance = std::nullopt);

private:
    const std::optional<SceneMatch::Features>& featuresOf(const std::string& id);

    Load load_;
    std::mutex lock_;
    std::map<std::string, std::optional<SceneMatch::Features>> features_;
};

// The verdicts of pairs, kept across scans in one JSON file so that a rescan
// of unchanged photos loads no picture: each pair is named by both photos'
// identifiers and revisions, in either order. Only the pairs asked about or
// judged since it was opened are written back. Unreadable files count as
// empty. One thread at a time.
class SceneVerdicts {
public:
    explicit SceneVerdicts(std::filesystem::path file);

    [[nodiscard]] static std::string key(const std::string& a, const std::string& revisionA, const std::string& b,
                                         const std::string& revisionB);
    std::optional<bool> find(const std::string& key);
    void put(const std::string& key, bool sameScene);
    // Writes the file when anything changed; failures are ignored (the
    // pairs are judged again next time).
    void save();

private:
    std::filesystem::path file_;
    std::map<std::string, bool> stored_;
    std::map<std::string, bool> used_;
    bool changed_ = false;
};

}  // namespace tessary
