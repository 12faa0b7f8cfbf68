#pragma once

#include <stop_token>
#include <vector>

#include "core/fingerprint/VideoDuplicateGroup.h"
#include "core/photos/PhotoModels.h"
#include "core/photos/PhotoVideoDuplicateScanner.h"
#include "core/photos/PhotoVideoLibrary.h"

namespace tessary {

// The duplicate videos of the photo library as the Photos cleanup shows
// and acts on them: clusters of assets, keeper first, most reclaimable
// bytes first. Stateless.
namespace VideoDuplicateFinder {

// Runs the library's duplicate-video scan and turns its groups into
// clusters. Blocks the calling thread; a stop gives the empty list.
[[nodiscard]] std::vector<PhotoCluster> scanDuplicates(PhotoVideoLibrary& library,
                                                       const PhotoVideoDuplicateScanner::Params& params,
                                                       std::stop_token stop = {});

// One cluster per group of at least two: id "video-content-v1|" and the
// members' identifiers sorted and joined by "|"; the keeper recommended;
// reclaimable bytes = every member's size but the keeper's. Sorted by
// reclaimable bytes, largest first, stable.
[[nodiscard]] std::vector<PhotoCluster> clusters(const std::vector<VideoDuplicateGroup>& groups);

}  // namespace VideoDuplicateFinder
}  // namespace tessary
