#pragma once

#include "platform/image/Image.h"

namespace tessary {

// The sharpness score of a picture, judged at one scale relative to the
// picture whatever its pixel count: a grey copy 1024 pixels on its long side
// (a smaller picture as it is). On the whole copy and on its central half
// (each way), the variance of the four-neighbour Laplacian is set against
// that of the same copy softened by a Gaussian of 1 pixel: fine detail that
// softening takes away is what a sharp picture has and a blurred one lost,
// whatever the picture's contrast, so a sharp photo of fog or sky keeps a
// high score. The better of the two regions counts (a sharp subject before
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
