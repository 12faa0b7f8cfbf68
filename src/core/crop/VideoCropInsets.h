#pragma once

#include <optional>

#include "core/crop/VideoCropGeometry.h"

namespace tessary {

// How much of a video's shown picture a crop cuts away, each edge as a
// fraction: left and right of the shown width, top and bottom of the shown
// height. Any values can be held; only sensible ones give a rectangle.
struct VideoCropInsets {
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;

    // The four edges add up to more than 0.001.
    [[nodiscard]] bool hasCrop() const;

    // The part of a shown picture of `display` size the crop keeps, in shown
    // pixels: every edge on an even pixel, the near edges rounded down and
    // the far edges up, an odd last column or row left out. None unless each
    // edge is finite, in [0, 1), the opposite edges together below 0.9, the
    // size finite and at least 32 both ways, and the kept part at least 32
    // both ways.
    [[nodiscard]] std::optional<VideoCropRect> rect(const VideoCropSize& display) const;

    bool operator==(const VideoCropInsets&) const = default;
};

}  // namespace tessary
