#include "core/crop/VideoCropInsets.h"

#include <cmath>

namespace tessary {
namespace {

constexpr double kSmallestSide = 32;
constexpr double kLargestOppositeSum = 0.9;
// In half pixels.
constexpr double kSnap = 1e-6;

bool usableEdge(double v) { return std::isfinite(v) && v >= 0 && v < 1; }

}  // namespace

bool VideoCropInsets::hasCrop() const { return left + right + top + bottom > 0.001; }

std::optional<VideoCropRect> VideoCropInsets::rect(const VideoCropSize& display) const {
    if (!usableEdge(left) || !usableEdge(right) || !usableEdge(top) || !usableEdge(bottom)) return std::nullopt;
    // Written so that a sum that is not a number refuses too.
    if (!(left + right < kLargestOppositeSum) || !(top + bottom < kLargestOppositeSum)) return std::nullopt;
    const double w = display.width;
    const double h = display.height;
    if (!std::isfinite(w) || !std::isfinite(h) || w < kSmallestSide || h < kSmallestSide) return std::nullopt;
    // An edge a rounding error away from an even pixel stays on it instead
    // of moving outward. + 0.0 turns a negative zero into zero.
    const double x = 2 * std::floor(left * w / 2 + kSnap) + 0.0;
    const double y = 2 * std::floor(top * h / 2 + kSnap) + 0.0;
    const double rightEnd = std::min(2 * std::ceil((1 - right) * w / 2 - kSnap), 2 * std::floor(w / 2));
    const double bottomEnd = std::min(2 * std::ceil((1 - bottom) * h / 2 - kSnap), 2 * std::floor(h / 2));
    const double width = rightEnd - x;
    const double height = bottomEnd - y;
    if (width < kSmallestSide || height < kSmallestSide) return std::nullopt;
    return VideoCropRect{x, y, width, height};
}

}  // namespace tessary
