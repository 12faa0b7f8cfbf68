#pragma once

#include "platform/image/Image.h"

namespace tessary {

// The sharpness score of a picture: the population variance of the
// four-neighbour Laplacian of a grey copy scaled to 256 pixels wide (edges
// repeated outward), on brightness 0..1, times 10,000. Low means few edges:
// blurry or flat. Stateless; any thread.
namespace BlurAnalyzer {
// 0 for a flat picture, and for one too thin to keep a whole pixel row at
// 256 wide.
double laplacianVariance(const Image& image);
}  // namespace BlurAnalyzer

}  // namespace tessary
