#include "core/photos/PhotoModels.h"

#include <cmath>
#include <filesystem>

#include "core/photos/PhotoLibraryProviding.h"
#include "core/support/ClampedSum.h"

namespace tessary {

bool isVideo(PhotoFindingKind kind) {
    return kind == PhotoFindingKind::duplicateVideo || kind == PhotoFindingKind::slimmableVideo;
}

std::string PhotoAsset::fileName() const { return std::filesystem::path(relativePath).filename().string(); }

std::string PhotoAsset::folder() const { return std::filesystem::path(relativePath).parent_path().string(); }

double heicQuality(PhotoQuality quality) { return quality == PhotoQuality::high ? 0.7 : 0.5; }

std::int64_t PhotoCategoryResult::reclaimableBytes() const {
    std::int64_t sum = 0;
    if (!videos.empty()) {
        // Always at the first preset: the chosen one is applied by the caller.
        for (const auto& v : videos) sum = clampedSum(sum, v.estimatedSavedBytes(VideoQuality::hd720));
        return sum;
    }
    if (!clusters.empty()) {
        for (const auto& c : clusters) sum = clampedSum(sum, c.reclaimableBytes);
        return sum;
    }
    // A still is never larger than its photo: what it frees is the video.
    if (std::holds_alternative<PhotoAction::ConvertLiveToStill>(action.value)) {
        for (const auto& a : items) sum = clampedSum(sum, a.pairedVideoBytes);
        return sum;
    }
    for (const auto& a : items) sum = clampedSum(sum, clampedSum(a.byteSize, a.pairedVideoBytes));
    // The ratio applies to the sum once; std::llround rounds halves away from zero.
    if (std::holds_alternative<PhotoAction::Recompress>(action.value))
        return std::llround(double(sum) * PhotoCompressionArtifact::estimatedRecompressSavingRatio);
    return sum;
}

}  // namespace tessary
