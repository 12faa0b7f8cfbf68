#pragma once

#include <opencv2/core.hpp>
#include <optional>

#include "platform/image/Image.h"

namespace tessary {

// A grey (8-bit) copy of a picture, reduced by area averaging to at most
// `longestSide` pixels on its long side (each side at least one pixel); a
// smaller picture keeps its size. None for an empty or malformed picture.
[[nodiscard]] std::optional<cv::Mat> greyCopy(const Image& image, int longestSide);

}  // namespace tessary
