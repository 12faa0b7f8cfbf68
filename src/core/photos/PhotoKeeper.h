#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/photos/PhotoModels.h"

namespace tessary {

// Which member of a group of copies or similar shots is recommended to keep.
// Pure; any thread.
namespace PhotoKeeper {

// The member with the most pixels (then the most bytes), the first of
// equals. But a blurred large shot is no keeper beside a sharp smaller one:
// when that member scores under `blurThreshold` (the blur analysis' boundary
// at the current setting) and another member scores at or above it, the
// sharpest of those is kept instead. A member without a score in `scores` is
// neither called blurry nor chosen for its sharpness. None for no members.
[[nodiscard]] const PhotoAsset* choose(const std::vector<PhotoAsset>& members,
                                       const std::map<std::string, double>& scores, double blurThreshold);

}  // namespace PhotoKeeper
}  // namespace tessary
