/*
 * Turns the picture grey at full size before shrinking it, so the resize averages one channel
 * instead of three.
 */
#include "core/photos/GreyCopy.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace tessary {

std::optional<cv::Mat> greyCopy(const Image& image, int longestSide) {
    if (image.empty() || image.rgb.size() != std::size_t(image.width) * image.height * 3) return std::nullopt;
    // Wraps the image's own pixels without copying; the cast only satisfies the constructor, as
    // cvtColor just reads them.
    const cv::Mat rgb(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.rgb.data()));
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    const int longSide = std::max(image.width, image.height);
    if (longSide <= longestSide) return grey;
    const double s = static_cast<double>(longestSide) / longSide;
    // With a limit of 512, 4000 x 3000 becomes 512 x 384; 10000 x 5 would round to height 0, hence
    // the minimum of 1.
    const cv::Size size(std::max(1, static_cast<int>(std::lround(image.width * s))),
                        std::max(1, static_cast<int>(std::lround(image.height * s))));
    cv::Mat reduced;
    cv::resize(grey, reduced, size, 0, 0, cv::INTER_AREA);
    return reduced;
}

}  // namespace tessary
