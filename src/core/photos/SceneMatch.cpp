#include "core/photos/SceneMatch.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "core/photos/GreyCopy.h"
#include "core/support/Json.h"
#include "nlohmann/json.hpp"
#include "platform/AtomicFile.h"

namespace tessary {
namespace SceneMatch {
namespace {

constexpr int kKeypoints = 500;
// ORB finds keypoints this far inside each border only (its default edge
// threshold and patch size), and its pyramid shrinks a side by 1.2 a level,
// eight levels down: a side of one pixel rounds to none there and OpenCV
// aborts. A picture that cannot hold one keypoint is not given to it.
constexpr int kKeypointMargin = 31;
constexpr int kSmallestKeypointSide = 2 * kKeypointMargin + 1;
// Lowe's ratio: the best match must be clearly better than the second.
constexpr float kRatio = 0.8F;
// RANSAC tolerance, as a share of the long side.
constexpr double kReprojection = 0.01;
// What a confirmed pair needs: enough agreeing matches, a fair share of all
// matches, and a transform a burst can have.
constexpr int kMinInliers = 12;
constexpr double kMinInlierShare = 0.25;
constexpr double kLargestTurn = 20.0;
constexpr double kSmallestScale = 0.7;
// Two plain pictures: the print distance of a burst's shots of a dark sky
// (a shift, a crop, another exposure, another compression) stays under 0.1,
// other plain scenes the print puts under the grouping threshold are over
// 0.4; and the share of their colours the two have in common (a burst's
// shots keep over 0.85, another light or another sky under 0.7).
constexpr float kPlainPrintDistance = 0.15F;
constexpr double kPlainColourAgreement = 0.75;
constexpr int kHueBins = 16;
constexpr int kSaturationBins = 8;

cv::Mat descriptorsOf(const Features& f) {
    return cv::Mat(static_cast<int>(f.count()), 32, CV_8U, const_cast<std::uint8_t*>(f.descriptors.data()));
}

cv::Point2f pointOf(const Features& f, int i) {
    const auto at = static_cast<std::size_t>(i) * 2;
    return {f.points[at], f.points[at + 1]};
}

// Matches from a to b that pass the ratio test and are each other's best.
std::vector<cv::DMatch> mutualMatches(const Features& a, const Features& b) {
    const cv::BFMatcher matcher(cv::NORM_HAMMING);
    std::vector<std::vector<cv::DMatch>> forward;
    std::vector<std::vector<cv::DMatch>> backward;
    matcher.knnMatch(descriptorsOf(a), descriptorsOf(b), forward, 2);
    matcher.knnMatch(descriptorsOf(b), descriptorsOf(a), backward, 1);
    std::vector<cv::DMatch> out;
    for (const auto& m : forward) {
        if (m.empty()) continue;
        if (m.size() > 1 && m[0].distance > kRatio * m[1].distance) continue;
        const auto& back = backward[static_cast<std::size_t>(m[0].trainIdx)];
        if (back.empty() || back[0].trainIdx != m[0].queryIdx) continue;
        out.push_back(m[0]);
    }
    return out;
}

// The share of pixels in each hue and saturation bin of the picture reduced
// as the keypoints' grey copy is.
std::vector<float> colourShares(const Image& image, const cv::Size& reduced) {
    const cv::Mat rgb(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.rgb.data()));
    cv::Mat small;
    cv::resize(rgb, small, reduced, 0, 0, cv::INTER_AREA);
    cv::Mat hsv;
    cv::cvtColor(small, hsv, cv::COLOR_RGB2HSV);
    const int channels[] = {0, 1};
    const int bins[] = {kHueBins, kSaturationBins};
    const float hues[] = {0, 180};
    const float saturations[] = {0, 256};
    const float* ranges[] = {hues, saturations};
    cv::Mat histogram;
    cv::calcHist(&hsv, 1, channels, cv::Mat(), histogram, 2, bins, ranges);
    cv::normalize(histogram, histogram, 1, 0, cv::NORM_L1);
    return {histogram.begin<float>(), histogram.end<float>()};
}

}  // namespace

std::optional<Features> features(const Image& image) {
    const auto reduced = greyCopy(image, kLargestSide);
    if (!reduced) return std::nullopt;
    const cv::Mat& grey = *reduced;
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    if (std::min(grey.cols, grey.rows) >= kSmallestKeypointSide) {
        auto orb = cv::ORB::create(kKeypoints);
        orb->detectAndCompute(grey, cv::noArray(), keypoints, descriptors);
    }
    Features out;
    out.longSide = std::max(grey.cols, grey.rows);
    if (keypoints.size() < kFewKeypoints) out.colours = colourShares(image, grey.size());
    if (descriptors.empty() || descriptors.cols != 32 || descriptors.type() != CV_8U) return out;
    out.points.reserve(keypoints.size() * 2);
    for (const auto& k : keypoints) {
        out.points.push_back(k.pt.x);
        out.points.push_back(k.pt.y);
    }
    const cv::Mat packed = descriptors.isContinuous() ? descriptors : descriptors.clone();
    out.descriptors.assign(packed.datastart, packed.dataend);
    return out;
}

Fit fit(const Features& a, const Features& b) {
    Fit result;
    if (a.count() < 2 || b.count() < 2) return result;
    const auto matches = mutualMatches(a, b);
    result.matches = static_cast<int>(matches.size());
    if (result.matches < kMinInliers) return result;
    std::vector<cv::Point2f> from;
    std::vector<cv::Point2f> to;
    for (const auto& m : matches) {
        from.push_back(pointOf(a, m.queryIdx));
        to.push_back(pointOf(b, m.trainIdx));
    }
    std::vector<std::uint8_t> inliers;
    const double tolerance = kReprojection * std::max(a.longSide, b.longSide);
    const cv::Mat transform = cv::estimateAffinePartial2D(from, to, inliers, cv::RANSAC, std::max(2.0, tolerance));
    if (transform.empty()) return result;
    result.inliers = static_cast<int>(std::ranges::count(inliers, std::uint8_t{1}));
    const double c = transform.at<double>(0, 0);
    const double s = transform.at<double>(1, 0);
    result.scale = std::hypot(c, s);
    result.turnDegrees = std::abs(std::atan2(s, c)) * 180.0 / CV_PI;
    result.sameScene =
        result.inliers >= kMinInliers && result.inliers >= kMinInlierShare * static_cast<double>(result.matches) &&
        result.turnDegrees <= kLargestTurn && result.scale >= kSmallestScale && result.scale <= 1.0 / kSmallestScale;
    return result;
}

bool sameScene(const Features& a, const Features& b) { return fit(a, b).sameScene; }

bool samePlainScene(const Features& a, const Features& b, float printDistance) {
    if (!a.plain() || !b.plain() || a.colours.empty() || a.colours.size() != b.colours.size()) return false;
    if (!(printDistance <= kPlainPrintDistance)) return false;
    double common = 0;
    for (std::size_t i = 0; i < a.colours.size(); ++i) common += std::min(a.colours[i], b.colours[i]);
    return common >= kPlainColourAgreement;
}

}  // namespace SceneMatch

const std::optional<SceneMatch::Features>& SceneConfirmer::featuresOf(const std::string& id) {
    {
        const std::lock_guard guard(lock_);
        if (const auto it = features_.find(id); it != features_.end()) return it->second;
    }
    std::optional<SceneMatch::Features> made;
    if (load_) {
        if (const auto image = load_(id)) made = SceneMatch::features(*image);
    }
    const std::lock_guard guard(lock_);
    return features_.emplace(id, std::move(made)).first->second;
}

bool SceneConfirmer::operator()(const std::string& a, const std::string& b, std::optional<float> printDistance) {
    const auto& fa = featuresOf(a);
    const auto& fb = featuresOf(b);
    if (!fa || !fb) return false;
    if (fa->plain() && fb->plain()) return printDistance && SceneMatch::samePlainScene(*fa, *fb, *printDistance);
    return SceneMatch::sameScene(*fa, *fb);
}

namespace {
// Far more than any scan's pairs.
constexpr std::size_t kLargestVerdictFile = 64U << 20;
}  // namespace

SceneVerdicts::SceneVerdicts(std::filesystem::path file) : file_(std::move(file)) {
    const auto text = AtomicFile::read(file_, kLargestVerdictFile);
    if (!text) return;
    const auto json = Json::parseText(*text);
    if (!json || !json->is_object()) return;
    for (const auto& [k, v] : json->items())
        if (v.is_boolean()) stored_.emplace(k, v.get<bool>());
}

std::string SceneVerdicts::key(const std::string& a, const std::string& revisionA, const std::string& b,
                               const std::string& revisionB) {
    const auto named = [](const std::string& id, const std::string& revision) {
        std::string out;
        out.reserve(id.size() + revision.size() + 1);
        out.append(id).append(1, '@').append(revision);
        return out;
    };
    std::string first = named(a, revisionA);
    std::string second = named(b, revisionB);
    if (second < first) std::swap(first, second);
    first.append(1, '|').append(second);
    return first;
}

std::optional<bool> SceneVerdicts::find(const std::string& key) {
    const auto it = stored_.find(key);
    if (it == stored_.end()) return std::nullopt;
    used_.insert_or_assign(key, it->second);
    return it->second;
}

void SceneVerdicts::put(const std::string& key, bool sameScene) {
    used_.insert_or_assign(key, sameScene);
    changed_ = true;
}

void SceneVerdicts::save() {
    if (!changed_ && used_.size() == stored_.size()) return;
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [k, v] : used_) json[k] = v;
    if (AtomicFile::write(file_, json.dump())) {
        stored_ = used_;
        changed_ = false;
    }
}

}  // namespace tessary
