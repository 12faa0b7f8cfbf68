/*
 * Picks a photo by size, then makes a second pass by sharpness only if that winner scores too low;
 * the result points into `members` and is valid no longer than its elements.
 */
#include "core/photos/PhotoKeeper.h"

#include <optional>

namespace tessary::PhotoKeeper {

const PhotoAsset* choose(const std::vector<PhotoAsset>& members, const std::map<std::string, double>& scores,
                         double blurThreshold) {
    if (members.empty()) return nullptr;
    const PhotoAsset* keep = &members.front();
    for (const auto& m : members) {
        const auto pixels = m.pixelWidth * m.pixelHeight, keepPixels = keep->pixelWidth * keep->pixelHeight;
        if (pixels > keepPixels || (pixels == keepPixels && m.byteSize > keep->byteSize)) keep = &m;
    }
    const auto score = [&](const PhotoAsset& m) {
        const auto it = scores.find(m.localIdentifier);
        return it == scores.end() ? std::optional<double>() : std::optional<double>(it->second);
    };
    const auto keepScore = score(*keep);
    if (!keepScore || *keepScore >= blurThreshold) return keep;
    const PhotoAsset* sharpest = nullptr;
    double best = blurThreshold;
    for (const auto& m : members) {
        const auto s = score(m);
        // With a threshold of 100 and scores 40, 100, 100, 130, the first 100 gets in only because
        // `sharpest` is still null, the second fails as a tie, and 130 replaces it.
        if (s && *s >= best && (sharpest == nullptr || *s > best)) {
            sharpest = &m;
            best = *s;
        }
    }
    return sharpest != nullptr ? sharpest : keep;
}

}  // namespace tessary::PhotoKeeper
