#pragma once

#include <utility>

#include "core/model/VideoQuality.h"

namespace tessary {

// Rewrapping and re-encoding of AVI files. For now: the output size rule
// that every re-encoder of the media layer shares.
namespace AviRemuxer {

// The encoded picture size for a source of width x height at `quality`: the
// short side scaled down to the preset's (never up), both sides rounded to
// the nearest integer, made even and at least 2.
[[nodiscard]] std::pair<int, int> targetSize(int width, int height, VideoQuality quality);

}  // namespace AviRemuxer
}  // namespace tessary
