/*
 * Matches the identifiers a change gave back with its creations by position, and gives each copy's
 * path and size under the asset it was made from.
 */
#include "core/photos/PhotoLibraryChanging.h"

namespace tessary {

std::map<std::string, PhotoMadeCopy> madeCopies(PhotoLibraryChanging& library, const PhotoChangeSet& changes,
                                                const std::vector<std::string>& created) {
    std::map<std::string, PhotoMadeCopy> out;
    // Pairing is by position, so differing counts give an empty map, not wrong pairs.
    if (created.size() != changes.creations.size()) return out;
    std::map<std::string, PhotoMadeCopy> paths;
    // Looked up by identifier, as assets() answers in library order.
    for (const auto& asset : library.assets(created))
        if (!asset.relativePath.empty())
            paths.emplace(asset.localIdentifier, PhotoMadeCopy{asset.relativePath, asset.byteSize});
    for (std::size_t i = 0; i < created.size(); ++i) {
        const auto& from = changes.creations[i].madeFrom;
        const auto path = paths.find(created[i]);
        if (from && path != paths.end()) out.emplace(*from, path->second);
    }
    return out;
}

}  // namespace tessary
