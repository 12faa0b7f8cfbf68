#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/photos/PhotoModels.h"

namespace tessary {

// Which assets start selected when the user opens a category or cleans
// everything at once. Pure functions.
namespace PhotoSelectionDefaults {
// Every member but each cluster's keeper; clusters that require review give nothing.
std::set<std::string> forClusters(const std::vector<PhotoCluster>& clusters);
std::set<std::string> forItems(const std::vector<PhotoAsset>& items, bool selectByDefault);
// The default of one category: its clusters' rule when it has clusters,
// else every video when it has videos, else the items with the given flag.
std::set<std::string> forCategory(const PhotoCategoryResult& category, bool itemsFlag);
// The items flag when the user opens one category: Live and compressible only.
bool itemsFlagWhenOpening(PhotoFindingKind kind);
// The items flag when the user cleans everything: all but blurry photos.
bool itemsFlagWhenCleaningAll(PhotoFindingKind kind);
}  // namespace PhotoSelectionDefaults

}  // namespace tessary
