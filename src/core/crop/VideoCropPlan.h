#pragma once

#include <optional>

#include "core/crop/VideoCropError.h"
#include "core/crop/VideoCropGeometry.h"
#include "core/crop/VideoCropInsets.h"

namespace tessary {

// A crop chosen on the shown picture, carried back into the pixel grid of
// the encoded frames: the exporter cuts `rect` out of every decoded frame
// and tags the output so that it shows as `displaySize`, turned the way the
// source is. A plain value.
struct VideoCropPlan {
    VideoCropTrack track;
    // In encoded-frame pixels, before the display turn; x, y, width and
    // height even, width and height at least 32.
    VideoCropRect rect;
    // The turn of the source without its offset, followed by the offset that
    // brings the turned crop to the origin.
    VideoCropTransform transform;
    // The crop as shown (width and height exchanged for a quarter turn).
    VideoCropSize displaySize;

    // None for a track the crop cannot be planned on (not described, pixels
    // that are not square, a clean aperture) or insets without a usable
    // rectangle.
    [[nodiscard]] static std::optional<VideoCropPlan> make(const VideoCropTrack& track, const VideoCropInsets& insets);
    // Why no crop can be planned on `track` whatever the insets; none for a
    // track that can be cropped. The detector asks before it proposes a
    // crop, so that what it offers is what the exporter makes.
    [[nodiscard]] static std::optional<VideoCropError> refusal(const VideoCropTrack& track);

    bool operator==(const VideoCropPlan&) const = default;
};

}  // namespace tessary
