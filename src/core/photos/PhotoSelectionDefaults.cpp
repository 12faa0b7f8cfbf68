/*
 * Works out which identifiers start out selected. forCategory picks one rule by what the category
 * holds, and the two flag functions turn a finding kind into the bool that forCategory hands on
 * for plain items.
 */
#include "core/photos/PhotoSelectionDefaults.h"

namespace tessary::PhotoSelectionDefaults {

std::set<std::string> forClusters(const std::vector<PhotoCluster>& clusters) {
    std::set<std::string> out;
    for (const auto& c : clusters) {
        // In a cluster for review only the byte-identical copies are chosen.
        for (const auto& m : c.members)
            if (m.localIdentifier != c.recommendedKeepID &&
                (!c.requiresReview || c.exactCopyMemberIDs.contains(m.localIdentifier)))
                out.insert(m.localIdentifier);
    }
    return out;
}

std::set<std::string> forItems(const std::vector<PhotoAsset>& items, bool selectByDefault) {
    std::set<std::string> out;
    if (!selectByDefault) return out;
    for (const auto& a : items) out.insert(a.localIdentifier);
    return out;
}

// The first non-empty list decides and later ones are ignored, so a category with clusters follows
// the cluster rule even when that selects nothing. The flag matters only when clusters and videos
// are both empty.
std::set<std::string> forCategory(const PhotoCategoryResult& category, bool itemsFlag) {
    if (!category.clusters.empty()) return forClusters(category.clusters);
    if (!category.videos.empty()) {
        std::set<std::string> all;
        for (const auto& v : category.videos) all.insert(v.localIdentifier);
        return all;
    }
    return forItems(category.items, itemsFlag);
}

bool itemsFlagWhenOpening(PhotoFindingKind kind) {
    return kind == PhotoFindingKind::liveSlimmable || kind == PhotoFindingKind::compressible;
}

bool itemsFlagWhenCleaningAll(PhotoFindingKind kind) { return kind != PhotoFindingKind::blurry; }

}  // namespace tessary::PhotoSelectionDefaults
