#include "core/photos/BlurAnalyzer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/photos/GreyCopy.h"

namespace tessary::BlurAnalyzer {
namespace {

constexpr int kSmallestSide = 8;
// Laplacian variance (brightness 0..1) below which a region is flat.
constexpr double kFlat = 1e-6;
// The second-difference variance (brightness 0..1) that rounding to 8 bits
// gives a flat picture: half a level squared.
constexpr double kNoiseFloor = 0.5 / (255.0 * 255.0);
// The softening the detail is measured against.
constexpr double kSofteningSigma = 1.0;
// The ratio of detail before and after softening that marks the edge
// between sharp and blurry, and the score given to it. Real sharp photos
// reach lower ratios than generated pictures (a soft lens, fog, dim light):
// about 6% of them stay under this edge, against a quarter of their blurred
// copies above it.
constexpr double kEdgeRatio = 3.0;
constexpr double kEdgeScore = 30.0;

// Second differences along the rows, the columns and both diagonals.
const std::array<cv::Mat, 4>& directions() {
    static const std::array<cv::Mat, 4> kernels{
        (cv::Mat_<float>(3, 3) << 0, 0, 0, 1, -2, 1, 0, 0, 0),
        (cv::Mat_<float>(3, 3) << 0, 1, 0, 0, -2, 0, 0, 1, 0),
        (cv::Mat_<float>(3, 3) << 1, 0, 0, 0, -2, 0, 0, 0, 1),
        (cv::Mat_<float>(3, 3) << 0, 0, 1, 0, -2, 0, 1, 0, 0),
    };
    return kernels;
}

double variance(const cv::Mat& values) {
    cv::Scalar mean, stddev;
    cv::meanStdDev(values, mean, stddev);
    return stddev[0] * stddev[0];
}

// Detail before softening over detail after it, in the direction that kept
// the least (a shaken picture is smeared one way only), for the whole picture
// and for its central half; 0 for a flat region. Each response is computed
// once and read over both regions.
std::pair<double, double> detailRatios(const cv::Mat& unit, const cv::Rect& centre) {
    cv::Mat soft;
    cv::GaussianBlur(unit, soft, cv::Size(0, 0), kSofteningSigma, kSofteningSigma, cv::BORDER_REPLICATE);
    std::array<double, 2> least{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    cv::Mat before;
    cv::Mat after;
    for (const cv::Mat& kernel : directions()) {
        cv::filter2D(unit, before, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        cv::filter2D(soft, after, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        const std::array<std::pair<cv::Mat, cv::Mat>, 2> regions{std::pair{before, after},
                                                                 std::pair{before(centre), after(centre)}};
        for (std::size_t r = 0; r < regions.size(); ++r) {
            // Rounding to 8 bits leaves a floor of white noise that is not
            // detail of the picture.
            const double detail = variance(regions[r].first) - kNoiseFloor;
            const double ratio = detail < kFlat ? 0 : detail / std::max(variance(regions[r].second), kFlat / 100);
            least[r] = std::min(least[r], ratio);
        }
    }
    return {least[0], least[1]};
}

}  // namespace

double sharpness(const Image& image) {
    if (image.width < kSmallestSide || image.height < kSmallestSide) return 0;
    const auto grey = greyCopy(image, kWorkingSide);
    if (!grey || grey->cols < kSmallestSide || grey->rows < kSmallestSide) return 0;
    cv::Mat unit;
    grey->convertTo(unit, CV_32F, 1.0 / 255.0);
    const cv::Rect centre(unit.cols / 4, unit.rows / 4, std::max(1, unit.cols / 2), std::max(1, unit.rows / 2));
    const auto [whole, central] = detailRatios(unit, centre);
    const double ratio = std::max(whole, central);
    return ratio * kEdgeScore / kEdgeRatio;
}

}  // namespace tessary::BlurAnalyzer
