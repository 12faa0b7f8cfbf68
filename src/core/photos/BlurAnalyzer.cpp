#include "core/photos/BlurAnalyzer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <opencv2/core.hpp>

#include "core/photos/GreyCopy.h"

namespace tessary::BlurAnalyzer {
namespace {

constexpr int kSmallestSide = 8;
// The steps along which detail is measured: the rows, the columns, both
// diagonals and the four directions between them (about 22 degrees apart),
// each as the shortest whole-pixel step; kPerpendicular[i] is the step at a
// right angle to step i.
struct Step {
    int x;
    int y;
};
constexpr std::array<Step, 8> kSteps{Step{1, 0}, Step{0, 1}, Step{1, 1},  Step{1, -1},
                                     Step{2, 1}, Step{1, 2}, Step{2, -1}, Step{1, -2}};
constexpr std::array<std::size_t, 8> kPerpendicular{1, 0, 3, 2, 6, 7, 4, 5};
// Detail is the mean squared difference of pixels one step apart, set
// against that of pixels kCoarse steps apart: a sharp picture has as much
// difference over one step as its edges and textures allow, a blurred one
// changes smoothly, so one step sees a sixteenth of what four do.
constexpr int kCoarse = 4;
// Rounding to 8 bits gives neighbours of a smooth picture a difference of
// about a sixth of a level squared that is no detail of it.
constexpr double kRoundingFloor = 1.0 / 6;
// A region whose differences over four steps stay under this (in levels
// squared) is flat.
constexpr double kFlat = 0.05;
// JPEG codes blocks of 8 pixels; at its own pixels a compressed picture,
// heavily blurred ones most of all, has steps at their borders that are no
// detail of the scene.
constexpr int kBlock = 8;
// Every third row is read: enough for the means, and three is prime to the
// block size, so that rows at block borders are read too.
constexpr int kRowStride = 3;
// A difference across a block border is reduced by this many levels: the
// steps coarse quantisation leaves there are a few levels high, a real edge
// (or a pattern that happens to fit the blocks) is much higher.
constexpr int kBlockStep = 4;
// How much more neighbours across block borders must differ than inside
// blocks for the borders to count as the coding's.
constexpr double kBlockContrast = 1.25;
// A shaken picture is smeared along one direction and keeps its detail
// across it: detail lost in one direction more than at a right angle to it
// counts this much again.
constexpr double kSmearWeight = 0.5;
// The log ratio that marks the edge between sharp and blurry on real
// photographs and the score given to it; the score grows by half for each
// kLevelStep of the ratio, so that the looser and stricter edges of 20 and
// 45 sit one step below and above it (and beyond 45 it grows more slowly,
// see sharpness()). A blurred picture's ratio cannot fall
// far under a sixteenth (log -2.77) however strong the blur, so the levels
// lie close together. The calibration is kept in the test.
constexpr double kEdgeLogRatio = -2.6;
constexpr double kLevelStep = 0.125;
constexpr double kEdgeScore = 30.0;

// The mean squared difference over `step` inside the region, on every
// kRowStride-th row; with `atBlocks`, differences across a block border are
// reduced by kBlockStep.
double meanSquaredDifference(const cv::Mat& grey, const cv::Rect& area, Step step, bool atBlocks) {
    const int x0 = area.x + std::max(0, -step.x);
    const int x1 = area.x + area.width - std::max(0, step.x);
    const int y0 = area.y + std::max(0, -step.y);
    const int y1 = area.y + area.height - std::max(0, step.y);
    if (x1 <= x0 || y1 <= y0) return 0;
    const auto reduced = [](int d) { return d > 0 ? std::max(0, d - kBlockStep) : std::min(0, d + kBlockStep); };
    std::int64_t sum = 0;
    std::int64_t rows = 0;
    for (int y = y0; y < y1; y += kRowStride, ++rows) {
        const std::uint8_t* a = grey.ptr<std::uint8_t>(y);
        const std::uint8_t* b = grey.ptr<std::uint8_t>(y + step.y) + step.x;
        if (atBlocks && y / kBlock != (y + step.y) / kBlock) {
            // Every pair of this row crosses a border between block rows.
            for (int x = x0; x < x1; ++x) {
                const int d = reduced(int(b[x]) - int(a[x]));
                sum += d * d;
            }
            continue;
        }
        std::int32_t row = 0;
        for (int x = x0; x < x1; ++x) {
            const int d = int(b[x]) - int(a[x]);
            row += d * d;
        }
        sum += row;
        if (!atBlocks || step.x == 0) continue;
        // The pairs that cross a border between block columns (steps go
        // right, by one or two pixels): the last step.x columns of a block.
        for (int x = x0 / kBlock * kBlock + kBlock - step.x; x < x1; x += kBlock) {
            for (int c = std::max(x, x0); c < std::min(x + step.x, x1); ++c) {
                const int d = int(b[c]) - int(a[c]);
                const int r = reduced(d);
                sum += r * r - d * d;
            }
        }
    }
    return static_cast<double>(sum) / (static_cast<double>(rows) * (x1 - x0));
}

// Whether neighbours across block borders differ clearly more than those
// inside blocks, as in a JPEG coded coarsely for its content; a picture
// that never was one (or has no such steps) reads the same at every column.
bool blockBordersStandOut(const cv::Mat& grey) {
    std::array<std::int64_t, 2> sum{};
    std::array<std::int64_t, 2> count{};
    for (int y = 0; y + 1 < grey.rows; y += kRowStride) {
        const std::uint8_t* a = grey.ptr<std::uint8_t>(y);
        const std::uint8_t* below = grey.ptr<std::uint8_t>(y + 1);
        const std::size_t rowAtBorder = y % kBlock == kBlock - 1 ? 1 : 0;
        for (int x = 0; x + 1 < grey.cols; ++x) {
            const int across = int(a[x + 1]) - int(a[x]);
            const int down = int(below[x]) - int(a[x]);
            const std::size_t columnAtBorder = x % kBlock == kBlock - 1 ? 1 : 0;
            sum[columnAtBorder] += across * across;
            ++count[columnAtBorder];
            sum[rowAtBorder] += down * down;
            ++count[rowAtBorder];
        }
    }
    if (count[0] == 0 || count[1] == 0) return false;
    const double inside = static_cast<double>(sum[0]) / static_cast<double>(count[0]);
    const double border = static_cast<double>(sum[1]) / static_cast<double>(count[1]);
    return border > kBlockContrast * inside + kRoundingFloor;
}

// The log ratio of detail over one step to detail over kCoarse steps in the
// direction that kept the least, lowered by how much more that direction lost
// than the one across it; nothing for a flat region.
std::optional<double> logDetail(const cv::Mat& grey, const cv::Rect& area, bool atOwnPixels) {
    std::array<double, kSteps.size()> ratio{};
    double widest = 0;
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
        const double fine = meanSquaredDifference(grey, area, kSteps[i], atOwnPixels) - kRoundingFloor;
        const double coarse =
            meanSquaredDifference(grey, area, {kSteps[i].x * kCoarse, kSteps[i].y * kCoarse}, false) - kRoundingFloor;
        widest = std::max(widest, coarse);
        ratio[i] = std::log(std::max(fine, kFlat / 100) / std::max(coarse, kFlat / 100));
    }
    if (widest < kFlat) return std::nullopt;
    const auto least = static_cast<std::size_t>(std::ranges::min_element(ratio) - ratio.begin());
    return ratio[least] + kSmearWeight * (ratio[least] - ratio[kPerpendicular[least]]);
}

}  // namespace

double sharpness(const Image& image) {
    if (image.width < kSmallestSide || image.height < kSmallestSide) return 0;
    const auto grey = greyCopy(image, kWorkingSide);
    if (!grey || grey->cols < kSmallestSide || grey->rows < kSmallestSide) return 0;
    // Block borders are where the picture's own pixels put them only when
    // the copy was not reduced.
    const bool atOwnPixels = grey->cols == image.width && grey->rows == image.height && blockBordersStandOut(*grey);
    const cv::Rect whole(0, 0, grey->cols, grey->rows);
    const cv::Rect centre(grey->cols / 4, grey->rows / 4, std::max(1, grey->cols / 2), std::max(1, grey->rows / 2));
    double best = -std::numeric_limits<double>::infinity();
    for (const cv::Rect& area : {whole, centre})
        if (const auto detail = logDetail(*grey, area, atOwnPixels)) best = std::max(best, *detail);
    if (!std::isfinite(best)) return 0;
    // Beyond the stricter edge the score grows in step with the ratio (at
    // the rate it had there), so that sharp photos keep scores of tens to a
    // few hundred rather than thousands.
    const double steps = (best - kEdgeLogRatio) / kLevelStep;
    if (steps <= 1) return kEdgeScore * std::pow(1.5, steps);
    return kEdgeScore * 1.5 * (1 + std::log(1.5) * (steps - 1));
}

}  // namespace tessary::BlurAnalyzer
