#include "core/crop/VideoCropPlan.h"

#include <algorithm>
#include <cmath>

namespace tessary {
namespace {

// Edges within 0.002 pixels of an even pixel snap to it instead of moving
// outward: the turn back into encoded pixels is exact only up to rounding.
constexpr double kSnap = 0.001;

double nearEdge(double v) {
    const double e = 2 * std::floor(v / 2 + kSnap);
    return std::isnan(e) ? 0 : std::max(0.0, e);
}

}  // namespace

std::optional<VideoCropError> VideoCropPlan::refusal(const VideoCropTrack& track) {
    if (!track.described) return VideoCropError::of(VideoCropError::Kind::unsupported);
    // A clean aperture says which part of the encoded picture is shown; a
    // crop measured on the whole picture would not keep what it says.
    if (track.cleanAperture) return VideoCropError::refused(VideoCropError::Refusal::cleanAperture);
    // Pixels that are not square would need a scale the exporter does not
    // make; an unknown shape is taken as square.
    if (track.pixelAspect && track.pixelAspect->num != track.pixelAspect->den)
        return VideoCropError::refused(VideoCropError::Refusal::pixelAspect);
    return std::nullopt;
}

std::optional<VideoCropPlan> VideoCropPlan::make(const VideoCropTrack& track, const VideoCropInsets& insets) {
    if (refusal(track)) return std::nullopt;
    const VideoCropRect bounds = VideoCropGeometry::displayBounds(track);
    const auto displayCrop = insets.rect(bounds.size());
    if (!displayCrop) return std::nullopt;

    const auto inverse = track.preferredTransform.inverted();
    if (!inverse) return std::nullopt;
    const VideoCropRect moved{displayCrop->x + bounds.x, displayCrop->y + bounds.y, displayCrop->width,
                              displayCrop->height};
    const VideoCropRect source = inverse->apply(moved);

    const double x = nearEdge(source.x);
    const double y = nearEdge(source.y);
    const double rightEnd =
        std::min(2 * std::ceil(source.maxX() / 2 - kSnap), 2 * std::floor(track.naturalSize.width / 2));
    const double width = rightEnd - x;
    if (!(width >= 32)) return std::nullopt;
    const double bottomEnd =
        std::min(2 * std::ceil(source.maxY() / 2 - kSnap), 2 * std::floor(track.naturalSize.height / 2));
    const double height = bottomEnd - y;
    if (!(height >= 32)) return std::nullopt;

    VideoCropPlan plan;
    plan.track = track;
    plan.rect = {x, y, width, height};
    VideoCropTransform turn = track.preferredTransform;
    turn.tx = 0;
    turn.ty = 0;
    const VideoCropRect turned = turn.apply({0, 0, width, height});
    plan.transform = turn;
    plan.transform.tx = -turned.x + 0.0;
    plan.transform.ty = -turned.y + 0.0;
    plan.displaySize = turned.size();
    return plan;
}

}  // namespace tessary
