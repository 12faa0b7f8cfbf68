#include "core/photos/BlurAnalyzer.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace tessary::BlurAnalyzer {

double laplacianVariance(const Image& image) {
    if (image.empty() || image.rgb.size() != std::size_t(image.width) * image.height * 3) return 0;
    const double s = 256.0 / std::max(1, image.width);
    // The scaled height is truncated, as a renderer keeps only whole rows.
    const int w = 256;
    const int h = static_cast<int>(std::floor(image.height * s));
    if (h <= 0) return 0;
    const cv::Mat rgb(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.rgb.data()));
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    cv::Mat scaled;
    cv::resize(grey, scaled, cv::Size(w, h), 0, 0, image.width > w ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::Mat unit;
    scaled.convertTo(unit, CV_32F, 1.0 / 255.0);
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, 1, 0, 1, -4, 1, 0, 1, 0);
    cv::Mat response;
    cv::filter2D(unit, response, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    cv::Scalar mean, stddev;
    cv::meanStdDev(response, mean, stddev);  // population deviation (divides by N)
    return stddev[0] * stddev[0] * 10'000.0;
}

}  // namespace tessary::BlurAnalyzer
