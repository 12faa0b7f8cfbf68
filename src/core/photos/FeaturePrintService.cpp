#include "core/photos/FeaturePrintService.h"

#include <bit>
#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/Base64.h"

namespace tessary {
namespace {

// Recipe of version 1:
//  - layout: the grey picture area-averaged to 16 x 16, minus its mean,
//    scaled to unit length (256 values; all zero for a flat picture). The
//    averaging absorbs small shifts, slight crops and re-compression; taking
//    out the mean and the length absorbs brightness and contrast changes.
//  - colour: the chromaticity (r and g over r + g + b) of a 4 x 4 grid of
//    cells (32 values), which brightness scaling does not move.
// Distance: sqrt(layout^2 + (kColourWeight * colour)^2) * kScale, where
// layout is half the Euclidean distance of the layout parts (0 same, about
// 0.7 unrelated, 1 inverted) and colour the Euclidean distance of the colour
// parts.
//
// Calibration (tests/core/photos/FeaturePrintCalibrationTest.cpp rebuilds
// it): 40 generated scenes of 320 x 240 (a two-colour gradient with 6 to 12
// random ellipses, rectangles and lines, 30 one-pixel strokes and Gaussian
// noise of sigma 6/255), each with six
// burst-like variants: a shift of 2 % to 3 % with edges repeated, brightness
// x0.88 or x1.12, JPEG re-compression at quality 55, a 3 % crop scaled back,
// shift + brightness + re-compression, and crop + brightness (240 pairs);
// and every pair of distinct scenes (780 pairs). Unscaled, near-duplicates
// reached at most 0.327 and distinct scenes at least 0.739; kScale 0.7 puts
// the geometric middle of that gap (0.49) near the default threshold 0.35:
//   near-duplicates: median 0.075, 99th percentile 0.226, largest 0.229;
//   distinct scenes: smallest 0.517, 1st percentile 0.620, median 1.037.
// The similarity thresholds in use (0.28 strict, 0.35 default, 0.42 loose)
// all fall in the gap between the two groups.
constexpr int kGrid = 16;
constexpr int kColourGrid = 4;
constexpr std::size_t kLayoutSize = kGrid * kGrid;
constexpr std::size_t kColourSize = kColourGrid * kColourGrid * 2;
constexpr float kColourWeight = 1.5f;
constexpr float kScale = 0.7f;
constexpr char kMagic[4] = {'T', 'F', 'P', 'R'};

}  // namespace

namespace FeaturePrintService {

std::optional<FeaturePrint> featurePrint(const Image& image) {
    if (image.empty() || image.rgb.size() != std::size_t(image.width) * image.height * 3) return std::nullopt;
    const cv::Mat rgb(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.rgb.data()));
    cv::Mat rgbF;
    rgb.convertTo(rgbF, CV_32FC3, 1.0 / 255.0);
    FeaturePrint p{kVersion, {}};
    p.values.reserve(kLayoutSize + kColourSize);

    cv::Mat grey, small;
    cv::cvtColor(rgbF, grey, cv::COLOR_RGB2GRAY);
    cv::resize(grey, small, cv::Size(kGrid, kGrid), 0, 0, cv::INTER_AREA);
    const double mean = cv::mean(small)[0];
    small -= mean;
    const double norm = cv::norm(small);
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x)
            p.values.push_back(norm > 1e-4 ? static_cast<float>(small.at<float>(y, x) / norm) : 0.f);

    cv::Mat cells;
    cv::resize(rgbF, cells, cv::Size(kColourGrid, kColourGrid), 0, 0, cv::INTER_AREA);
    for (int y = 0; y < kColourGrid; ++y)
        for (int x = 0; x < kColourGrid; ++x) {
            const auto c = cells.at<cv::Vec3f>(y, x);
            const float sum = c[0] + c[1] + c[2];
            p.values.push_back(sum > 1e-3f ? c[0] / sum : 1.f / 3);
            p.values.push_back(sum > 1e-3f ? c[1] / sum : 1.f / 3);
        }
    return p;
}

std::optional<float> distance(const FeaturePrint& a, const FeaturePrint& b) {
    if (a.version != kVersion || b.version != kVersion || a.values.size() != kLayoutSize + kColourSize ||
        b.values.size() != a.values.size())
        return std::nullopt;
    double layout = 0, colour = 0;
    for (std::size_t i = 0; i < kLayoutSize; ++i)
        layout += double(a.values[i] - b.values[i]) * (a.values[i] - b.values[i]);
    for (std::size_t i = kLayoutSize; i < a.values.size(); ++i)
        colour += double(a.values[i] - b.values[i]) * (a.values[i] - b.values[i]);
    const double l = std::sqrt(layout) / 2, c = std::sqrt(colour) * kColourWeight;
    const auto d = static_cast<float>(std::sqrt(l * l + c * c) * kScale);
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

}  // namespace FeaturePrintService

std::optional<std::string> encodeFeaturePrint(const FeaturePrint& print) {
    if (print.values.size() > 0xFFFF) return std::nullopt;
    std::string bytes(kMagic, sizeof kMagic);
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put32(print.version);
    put32(static_cast<std::uint32_t>(print.values.size()));
    for (float f : print.values) {
        if (!std::isfinite(f)) return std::nullopt;
        put32(std::bit_cast<std::uint32_t>(f));
    }
    return Base64::encode(bytes);
}

std::optional<FeaturePrint> decodeFeaturePrint(std::string_view text) {
    const auto bytes = Base64::decode(text);
    if (!bytes || bytes->size() < 12 || std::memcmp(bytes->data(), kMagic, 4) != 0) return std::nullopt;
    auto get32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>((*bytes)[at + i]);
        return v;
    };
    FeaturePrint p{get32(4), {}};
    const std::uint32_t count = get32(8);
    if (p.version != FeaturePrintService::kVersion || count != kLayoutSize + kColourSize ||
        bytes->size() != 12 + std::size_t(count) * 4)
        return std::nullopt;
    p.values.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const float f = std::bit_cast<float>(get32(12 + std::size_t(i) * 4));
        if (!std::isfinite(f)) return std::nullopt;
        p.values.push_back(f);
    }
    return p;
}

}  // namespace tessary
