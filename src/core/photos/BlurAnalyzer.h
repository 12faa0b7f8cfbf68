#pragma once

#include "platform/image/Image.h"

namespace tessary {

// The sharpness score of a picture, judged at one scale relative to the
// picture whatever its pixel count: a grey copy 1024 pixels on its long side
// (a smaller picture as it is). In eight directions, the mean squared
// difference of neighbours is set against that of pixels four steps apart:
// a sharp picture changes from one pixel to the next as much as its edges
// and textures allow, a blurred one changes smoothly, whatever the picture's
// contrast, so a sharp photo of fog or sky keeps a high score. The direction
// that kept the least detail counts, and counts more when the direction
// across it kept more (a shaken picture is smeared along one direction and
// stays sharp across it). At the picture's own pixels the steps JPEG leaves
// at its block borders are not taken for detail. Whole picture and central
// half (each way) are judged, and the better counts (a sharp subject before
// a soft background is sharp). Scaled so that 30 marks the edge between
// sharp and blurry on real photographs (the calibration is kept in the
// test), 20 and 45 the looser and stricter edges. Stateless; any thread.
namespace BlurAnalyzer {

inline constexpr int kWorkingSide = 1024;

// 0 for a flat picture, and for one under 8 pixels either way (before or
// after the reduction).
double sharpness(const Image& image);

}  // namespace BlurAnalyzer

}  // namespace tessary
