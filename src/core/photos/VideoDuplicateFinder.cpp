/*
 * Turns groups of duplicate videos into the clusters that the Photos cleanup works on.
 * scanDuplicates runs the scan and passes its groups to clusters, which can also be called alone
 * with ready groups. Both rely on the first member of a group being the keeper.
 */
#include "core/photos/VideoDuplicateFinder.h"
#include "core/support/ClampedSum.h"

#include <algorithm>

namespace tessary::VideoDuplicateFinder {
namespace {

PhotoAsset assetOf(const VideoDupCandidate& c) {
    PhotoAsset a;
    a.localIdentifier = c.localIdentifier;
    a.pixelWidth = c.pixelWidth;
    a.pixelHeight = c.pixelHeight;
    a.byteSize = c.byteSize;
    a.creationDate = c.creationDate;
    a.isFavorite = c.isFavorite;
    a.videoDuration = c.duration;
    return a;
}

}  // namespace

std::vector<PhotoCluster> clusters(const std::vector<VideoDuplicateGroup>& groups) {
    std::vector<PhotoCluster> out;
    for (const auto& g : groups) {
        // Also keeps an empty group away from the front() calls below.
        if (g.members.size() < 2) continue;
        PhotoCluster c;
        std::vector<std::string> ids;
        std::int64_t total = 0;
        for (const auto& m : g.members) {
            c.members.push_back(assetOf(m));
            ids.push_back(m.localIdentifier);
            // The keeper is told apart by its place, not its identifier: sizes 100, 40 and 30 give
            // 70.
            if (&m != &g.members.front()) total = clampedSum(total, m.byteSize);
        }
        // Sorting a separate list makes the id independent of member order while c.members stays
        // keeper first.
        std::sort(ids.begin(), ids.end(), VideoDupCandidate::identifierLess);
        c.id = "video-content-v1";
        for (const auto& id : ids) c.id += "|" + id;
        c.recommendedKeepID = g.members.front().localIdentifier;
        c.reclaimableBytes = total;
        c.requiresReview = g.requiresReview;
        c.segmentMemberIDs = g.segmentIDs;
        c.exactCopyMemberIDs = g.exactCopyIDs;
        out.push_back(std::move(c));
    }
    std::stable_sort(out.begin(), out.end(), [](const PhotoCluster& a, const PhotoCluster& b) {
        return a.reclaimableBytes > b.reclaimableBytes;
    });
    return out;
}

std::vector<PhotoCluster> scanDuplicates(PhotoVideoLibrary& library, const PhotoVideoDuplicateScanner::Params& params,
                                         std::stop_token stop) {
    auto result = PhotoVideoDuplicateScanner::scan(library, params, stop);
    // Whatever a stopped scan had found by then is dropped.
    if (stop.stop_requested()) return {};
    return clusters(result.groups);
}

}  // namespace tessary::VideoDuplicateFinder
