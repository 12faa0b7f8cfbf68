#include "app/photos/PhotoCleanupPlan.h"

#include <algorithm>
#include <cmath>

#include "core/photos/PhotoLibraryProviding.h"
#include "core/photos/PhotoSelectionDefaults.h"

namespace tessary {
namespace {

std::int64_t scaled(std::int64_t bytes, double ratio) { return std::llround(double(bytes) * ratio); }

std::int64_t videoSavings(const std::vector<VideoAsset>& videos, VideoQuality quality) {
    std::int64_t sum = 0;
    for (const auto& v : videos) sum += v.estimatedSavedBytes(quality);
    return sum;
}

bool deletes(const PhotoAction& action) { return std::holds_alternative<PhotoAction::Delete>(action.value); }

// Every identifier a category offers for the plan, in its listing order,
// cluster keepers included.
std::vector<std::string> candidates(const PhotoCategoryResult& category) {
    std::vector<std::string> out;
    if (!category.clusters.empty()) {
        for (const auto& cluster : category.clusters)
            for (const auto& member : cluster.members) out.push_back(member.localIdentifier);
    } else if (!category.videos.empty()) {
        for (const auto& video : category.videos) out.push_back(video.localIdentifier);
    } else {
        for (const auto& item : category.items) out.push_back(item.localIdentifier);
    }
    return out;
}

}  // namespace

std::string_view PhotoActionGroup::reviewTitleKey() const {
    return std::visit(
        [this](const auto& a) -> std::string_view {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, PhotoAction::Recompress>) {
                return "photo.confirm.action.recompress";
            } else if constexpr (std::is_same_v<A, PhotoAction::CompressVideo>) {
                return "photo.confirm.action.compressVideo";
            } else if constexpr (std::is_same_v<A, PhotoAction::Delete>) {
                return isVideo(kind) ? "photo.confirm.action.deleteVideo" : "photo.confirm.action.delete";
            } else {
                return "photo.confirm.action.live";
            }
        },
        action.value);
}

namespace PhotoCleanupPlan {

std::int64_t estimatedAfterBytes(const PhotoAsset& asset, PhotoFindingKind kind) {
    if (kind == PhotoFindingKind::compressible)
        return scaled(asset.byteSize, 1.0 - PhotoCompressionArtifact::estimatedRecompressSavingRatio);
    if (kind == PhotoFindingKind::liveSlimmable)
        return scaled(asset.byteSize, 1.0 - PhotoCompressionArtifact::estimatedLiveSavingRatio);
    return asset.byteSize;
}

std::map<std::string, std::int64_t, std::less<>> byteSizeByID(const std::vector<PhotoCategoryResult>& categories) {
    std::map<std::string, std::int64_t, std::less<>> sizes;
    for (const auto& category : categories) {
        for (const auto& cluster : category.clusters)
            for (const auto& member : cluster.members) sizes[member.localIdentifier] = member.byteSize;
        for (const auto& item : category.items) sizes[item.localIdentifier] = item.byteSize;
        for (const auto& video : category.videos) sizes[video.localIdentifier] = video.byteSize;
    }
    return sizes;
}

std::int64_t selectedBytes(const std::set<std::string>& selection,
                           const std::map<std::string, std::int64_t, std::less<>>& sizes) {
    std::int64_t sum = 0;
    for (const auto& id : selection) {
        if (auto it = sizes.find(id); it != sizes.end()) sum += it->second;
    }
    return sum;
}

std::int64_t reclaimableSize(const PhotoCategoryResult& category, VideoQuality quality) {
    return category.videos.empty() ? category.reclaimableBytes() : videoSavings(category.videos, quality);
}

std::int64_t totalReclaimable(const std::vector<PhotoCategoryResult>& categories, VideoQuality quality) {
    std::int64_t sum = 0;
    for (const auto& category : categories) sum += reclaimableSize(category, quality);
    return sum;
}

std::int64_t defaultReclaimable(const std::vector<PhotoCategoryResult>& categories, VideoQuality quality) {
    std::int64_t sum = 0;
    for (const auto& category : categories) {
        if (category.kind == PhotoFindingKind::blurry) continue;
        if (!category.clusters.empty()) {
            for (const auto& cluster : category.clusters)
                if (!cluster.requiresReview) sum += cluster.reclaimableBytes;
        } else {
            sum += reclaimableSize(category, quality);
        }
    }
    return sum;
}

std::set<std::string> openingSelection(const std::vector<PhotoCategoryResult>& categories, PhotoFindingKind kind) {
    const auto it = std::ranges::find(categories, kind, &PhotoCategoryResult::kind);
    if (it == categories.end()) return {};
    return PhotoSelectionDefaults::forCategory(*it, PhotoSelectionDefaults::itemsFlagWhenOpening(kind));
}

std::set<std::string> cleanAllSelection(const std::vector<PhotoCategoryResult>& categories) {
    std::set<std::string> all;
    for (const auto& category : categories) {
        all.merge(PhotoSelectionDefaults::forCategory(category,
                                                      PhotoSelectionDefaults::itemsFlagWhenCleaningAll(category.kind)));
    }
    return all;
}

std::vector<PhotoActionGroup> build(const std::vector<PhotoCategoryResult>& categories,
                                    const std::set<std::string>& selection, VideoQuality quality) {
    const auto sizes = byteSizeByID(categories);
    std::vector<const PhotoCategoryResult*> order;
    for (const auto& category : categories) order.push_back(&category);
    std::ranges::stable_partition(order, [](const PhotoCategoryResult* c) { return deletes(c->action); });

    std::set<std::string> planned;
    std::vector<PhotoActionGroup> plan;
    for (const PhotoCategoryResult* category : order) {
        PhotoActionGroup group{.kind = category->kind, .action = category->action};
        // An identifier a category lists twice (one photo in two clusters)
        // is planned once too: acting on it a second time could only fail.
        for (auto& id : candidates(*category)) {
            if (selection.contains(id) && planned.insert(id).second) group.ids.push_back(std::move(id));
        }
        if (group.ids.empty()) continue;
        for (const auto& id : group.ids) {
            if (auto it = sizes.find(id); it != sizes.end()) group.bytes += it->second;
        }
        std::visit(
            [&](const auto& a) {
                using A = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<A, PhotoAction::Recompress>) {
                    group.estimatedFreedBytes =
                        scaled(group.bytes, PhotoCompressionArtifact::estimatedRecompressSavingRatio);
                } else if constexpr (std::is_same_v<A, PhotoAction::CompressVideo>) {
                    group.action = PhotoAction::compressVideo(quality);
                    const std::set<std::string> chosen(group.ids.begin(), group.ids.end());
                    for (const auto& v : category->videos)
                        if (chosen.contains(v.localIdentifier))
                            group.estimatedFreedBytes += v.estimatedSavedBytes(quality);
                } else if constexpr (std::is_same_v<A, PhotoAction::Delete>) {
                    group.estimatedFreedBytes = group.bytes;
                } else {
                    group.estimatedFreedBytes = scaled(group.bytes, PhotoCompressionArtifact::estimatedLiveSavingRatio);
                }
            },
            category->action.value);
        plan.push_back(std::move(group));
    }
    return plan;
}

CleanRecordKind recordKind(const std::vector<PhotoActionGroup>& groups, VideoQuality quality) {
    const bool onlyVideos = !groups.empty() && std::ranges::all_of(groups, [quality](const PhotoActionGroup& g) {
        return g.action == PhotoAction::compressVideo(quality);
    });
    return onlyVideos ? CleanRecordKind::video : CleanRecordKind::photos;
}

}  // namespace PhotoCleanupPlan
}  // namespace tessary
