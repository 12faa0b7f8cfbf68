/*
 * Turns the photo scan's categories and the user's selections into an ordered list of clean-up
 * steps, each with its identifiers, bytes on disk and estimated freed bytes. Choices come first,
 * either made by hand or filled in from defaults. Then build() puts deletions ahead of other
 * steps, holds back one member of a fully selected cluster and gives each asset to one step only.
 * The totals and the kind of history record are read from that plan. After a clean-up,
 * withoutAssets() takes the vanished assets out of both the categories and the choices. The
 * functions here keep no state between calls.
 */
#include "app/photos/PhotoCleanupPlan.h"

#include <algorithm>
#include <cmath>

#include "core/photos/PhotoLibraryProviding.h"
#include "core/photos/PhotoSelectionDefaults.h"
#include "core/support/ClampedSum.h"

namespace tessary {
namespace {

// Rounds to the nearest byte, with halves going away from zero: 5 bytes at a ratio of 0.5 give 3.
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
    // Only one of the three lists is read: clusters win over videos, and videos over items. A
    // category holding clusters and loose items therefore offers just the cluster members.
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

// The keepers a deleting step leaves alone: the selection carries no
// category, so a keeper that another category selected (a duplicate photo
// that is also worth re-encoding, a duplicate video that is also worth
// slimming) would otherwise go with every copy of it. One member of each
// cluster whose members are all selected stays, and later steps may still
// act on it.
std::set<std::string> keptFromDeletion(const PhotoCategoryResult& category, const std::set<std::string>& selection) {
    std::set<std::string> kept;
    for (const auto& cluster : category.clusters) {
        // A lone member has no copy to fall back on, so the keeper rule doesn't hold it back and a
        // selected one is deleted.
        if (cluster.members.size() < 2) continue;
        const bool allSelected = std::ranges::all_of(
            cluster.members, [&](const PhotoAsset& m) { return selection.contains(m.localIdentifier); });
        // Any unselected member already survives the step. With A, B and C in a cluster and only A
        // and B selected, both go and C stays, even when A is the recommended keeper.
        if (!allSelected) continue;
        // The recommended keeper may not be among the members. The first member then stays
        // instead, so a fully selected cluster still keeps one that really exists.
        const bool keeperListed = std::ranges::any_of(
            cluster.members, [&](const PhotoAsset& m) { return m.localIdentifier == cluster.recommendedKeepID; });
        kept.insert(keeperListed ? cluster.recommendedKeepID : cluster.members.front().localIdentifier);
    }
    return kept;
}

// What a step does, as the confirmation names it: the keys of its title and
// its count are indexed by it.
enum class ReviewVerb { recompress, compressVideo, deleteVideo, deletePhotos, live };

// Only deletion looks at the finding kind, to tell videos from photos. The last branch takes every
// remaining action, so a new action type would be named as a live photo step unless it gets its
// own branch.
ReviewVerb reviewVerb(const PhotoAction& action, PhotoFindingKind kind) {
    return std::visit(
        [kind](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, PhotoAction::Recompress>) {
                return ReviewVerb::recompress;
            } else if constexpr (std::is_same_v<A, PhotoAction::CompressVideo>) {
                return ReviewVerb::compressVideo;
            } else if constexpr (std::is_same_v<A, PhotoAction::Delete>) {
                return isVideo(kind) ? ReviewVerb::deleteVideo : ReviewVerb::deletePhotos;
            } else {
                return ReviewVerb::live;
            }
        },
        action.value);
}

}  // namespace

std::string_view PhotoActionGroup::reviewTitleKey() const {
    // The order must match ReviewVerb, whose value is the index. Adding or moving an enumerator
    // means changing this list and the one in reviewCountKey() together.
    static constexpr std::string_view keys[] = {"photo.confirm.action.recompress", "photo.confirm.action.compressVideo",
                                                "photo.confirm.action.deleteVideo", "photo.confirm.action.delete",
                                                "photo.confirm.action.live"};
    return keys[std::size_t(reviewVerb(action, kind))];
}

std::string_view PhotoActionGroup::reviewCountKey() const {
    static constexpr std::string_view keys[] = {"photo.confirm.count.recompress", "photo.confirm.count.compressVideo",
                                                "photo.confirm.count.deleteVideo", "photo.confirm.count.delete",
                                                "photo.confirm.count.live"};
    return keys[std::size_t(reviewVerb(action, kind))];
}

namespace PhotoCleanupPlan {

std::int64_t onDiskBytes(const PhotoAsset& asset) { return clampedSum(asset.byteSize, asset.pairedVideoBytes); }

// Only re-encoding and live photo slimming leave a different size behind. For every other kind the
// result is the full present size, paired video included.
std::int64_t estimatedAfterBytes(const PhotoAsset& asset, PhotoFindingKind kind) {
    if (kind == PhotoFindingKind::compressible)
        return scaled(asset.byteSize, 1.0 - PhotoCompressionArtifact::estimatedRecompressSavingRatio);
    // A still is never larger than its photo; its video leaves.
    if (kind == PhotoFindingKind::liveSlimmable) return asset.byteSize;
    return onDiskBytes(asset);
}

namespace {

// Every listed asset's size by `photoSize` for a photo, a video's file size.
std::map<std::string, std::int64_t, std::less<>> sizesByID(const std::vector<PhotoCategoryResult>& categories,
                                                           std::int64_t (*photoSize)(const PhotoAsset&)) {
    // An asset listed more than once keeps the size written last: within a category clusters come
    // first, then items, then videos, and later categories overwrite earlier ones.
    std::map<std::string, std::int64_t, std::less<>> sizes;
    for (const auto& category : categories) {
        for (const auto& cluster : category.clusters)
            for (const auto& member : cluster.members) sizes[member.localIdentifier] = photoSize(member);
        for (const auto& item : category.items) sizes[item.localIdentifier] = photoSize(item);
        for (const auto& video : category.videos) sizes[video.localIdentifier] = video.byteSize;
    }
    return sizes;
}

}  // namespace

// Counts the paired video of a live photo as well, which is the size build() needs for what a
// deletion frees.
std::map<std::string, std::int64_t, std::less<>> byteSizeByID(const std::vector<PhotoCategoryResult>& categories) {
    return sizesByID(categories, &onDiskBytes);
}

// Leaves the paired video out, so a live photo counts only its still file here.
std::map<std::string, std::int64_t, std::less<>> fileSizeByID(const std::vector<PhotoCategoryResult>& categories) {
    return sizesByID(categories, [](const PhotoAsset& asset) { return asset.byteSize; });
}

std::int64_t selectedBytes(const std::set<std::string>& selection,
                           const std::map<std::string, std::int64_t, std::less<>>& sizes) {
    std::int64_t sum = 0;
    for (const auto& id : selection) {
        // A selected identifier that no category lists any more adds nothing, so an outdated
        // selection still gives a usable sum.
        if (auto it = sizes.find(id); it != sizes.end()) sum += it->second;
    }
    return sum;
}

std::int64_t reclaimableSize(const PhotoCategoryResult& category, VideoQuality quality) {
    // Video savings depend on the chosen quality, so they are worked out anew for each call. A
    // category without videos uses its own figure, and the quality has no effect.
    return category.videos.empty() ? category.reclaimableBytes() : videoSavings(category.videos, quality);
}

// Adds the categories up separately, so an asset listed in two of them can count in both.
// defaultReclaimable() goes through a plan and counts it once.
std::int64_t totalReclaimable(const std::vector<PhotoCategoryResult>& categories, VideoQuality quality) {
    std::int64_t sum = 0;
    for (const auto& category : categories) sum += reclaimableSize(category, quality);
    return sum;
}

std::int64_t defaultReclaimable(const std::vector<PhotoCategoryResult>& categories, const PhotoChoices& made,
                                VideoQuality quality) {
    // Building the real plan makes this figure agree with what cleaning everything would do:
    // keepers are held back and shared assets are counted in one step.
    return estimatedTotal(build(categories, cleanAllChoices(categories, made), quality));
}

std::set<std::string> openingSelection(const std::vector<PhotoCategoryResult>& categories, PhotoFindingKind kind) {
    const auto it = std::ranges::find(categories, kind, &PhotoCategoryResult::kind);
    if (it == categories.end()) return {};
    return PhotoSelectionDefaults::forCategory(*it, PhotoSelectionDefaults::itemsFlagWhenOpening(kind));
}

PhotoChoices cleanAllChoices(const std::vector<PhotoCategoryResult>& categories, const PhotoChoices& made) {
    PhotoChoices all = made;
    for (const auto& category : categories) {
        // The test is whether a choice exists, not whether it holds anything. A category the user
        // emptied by hand stays empty and isn't filled with defaults again.
        if (all.contains(category.kind)) continue;
        all[category.kind] = PhotoSelectionDefaults::forCategory(
            category, PhotoSelectionDefaults::itemsFlagWhenCleaningAll(category.kind));
    }
    return all;
}

// Deleting frees the known size of the files, while every other action only has a forecast.
bool freesAnEstimate(const PhotoAction& action) { return !deletes(action); }

bool freesAnEstimate(const std::vector<PhotoActionGroup>& plan) {
    return std::ranges::any_of(plan, [](const PhotoActionGroup& g) { return freesAnEstimate(g.action); });
}

std::int64_t estimatedTotal(const std::vector<PhotoActionGroup>& plan) {
    std::int64_t sum = 0;
    for (const auto& g : plan) sum += g.estimatedFreedBytes;
    return sum;
}

std::vector<PhotoActionGroup> build(const std::vector<PhotoCategoryResult>& categories, const PhotoChoices& choices,
                                    VideoQuality quality) {
    const auto sizes = byteSizeByID(categories);
    std::vector<const PhotoCategoryResult*> order;
    // These pointers refer to the caller's categories, so the list must not outlive this call.
    for (const auto& category : categories) order.push_back(&category);
    // Deletions go first so that an asset selected for both deleting and re-encoding is claimed by
    // the deletion and not re-encoded for nothing. The stable form keeps the listing order within
    // both halves.
    std::ranges::stable_partition(order, [](const PhotoCategoryResult* c) { return deletes(c->action); });

    // Shared by all steps, which is what keeps an asset out of a second group.
    std::set<std::string> planned;
    std::vector<PhotoActionGroup> plan;
    static const std::set<std::string> kNone;
    for (const PhotoCategoryResult* category : order) {
        const auto chosen = choices.find(category->kind);
        const std::set<std::string>& selection = chosen == choices.end() ? kNone : chosen->second;
        PhotoActionGroup group{.kind = category->kind, .action = category->action};
        const std::set<std::string> kept =
            deletes(category->action) ? keptFromDeletion(*category, selection) : std::set<std::string>{};
        // An identifier a category lists twice (one photo in two clusters)
        // is planned once too: acting on it a second time could only fail.
        for (auto& id : candidates(*category)) {
            // The insertion must come last because it claims the identifier. A held-back keeper is
            // never claimed, so a later step can take it: with A and B selected in a cluster, A
            // the keeper and A also selected for re-encoding, the deletion gets B and the
            // re-encoding gets A.
            if (selection.contains(id) && !kept.contains(id) && planned.insert(id).second)
                group.ids.push_back(std::move(id));
        }
        // A step with nothing to act on is left out, so every group in the plan has at least one
        // identifier.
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
                    // The category's own action is replaced by one with the quality chosen now.
                    // recordKind() compares against exactly this, so it must be given the same
                    // quality as build().
                    group.action = PhotoAction::compressVideo(quality);
                    const std::set<std::string> chosen(group.ids.begin(), group.ids.end());
                    for (const auto& v : category->videos)
                        if (chosen.contains(v.localIdentifier))
                            group.estimatedFreedBytes += v.estimatedSavedBytes(quality);
                } else if constexpr (std::is_same_v<A, PhotoAction::Delete>) {
                    group.estimatedFreedBytes = group.bytes;
                } else {
                    // A still is never larger than its photo: what leaves is
                    // the video.
                    const std::set<std::string> chosen(group.ids.begin(), group.ids.end());
                    // The still's bytes are in the group's size but not in its estimate: a 3 MB
                    // photo with a 2 MB video gives 5 MB of bytes and 2 MB freed.
                    for (const auto& item : category->items)
                        if (chosen.contains(item.localIdentifier))
                            group.estimatedFreedBytes = clampedSum(group.estimatedFreedBytes, item.pairedVideoBytes);
                }
            },
            category->action.value);
        plan.push_back(std::move(group));
    }
    return plan;
}

std::vector<PhotoCategoryResult> withoutAssets(std::vector<PhotoCategoryResult> categories,
                                               const std::set<std::string>& gone) {
    const auto isGone = [&gone](const auto& asset) { return gone.contains(asset.localIdentifier); };
    for (auto& category : categories) {
        std::erase_if(category.items, isGone);
        std::erase_if(category.videos, isGone);
        for (auto& cluster : category.clusters) {
            std::erase_if(cluster.members, isGone);
            // The keeper search below starts from the first member, so an emptied cluster must be
            // skipped here. It is removed after the loop.
            if (cluster.members.empty()) continue;
            // A keeper that is still present is left as it was, even if another member would rank
            // higher.
            if (std::ranges::none_of(cluster.members, [&](const PhotoAsset& m) {
                    return m.localIdentifier == cluster.recommendedKeepID;
                })) {
                // The engine's keeper rule: most pixels, then most bytes.
                const PhotoAsset* keeper = &cluster.members.front();
                for (const auto& m : cluster.members) {
                    const auto pixels = m.pixelWidth * m.pixelHeight;
                    const auto keeperPixels = keeper->pixelWidth * keeper->pixelHeight;
                    // Both comparisons are strict, so on a full tie the earlier member stays. A
                    // 4000 by 3000 photo and a 3000 by 4000 one have equal pixels, so 5 MB wins
                    // over 4 MB.
                    if (pixels > keeperPixels || (pixels == keeperPixels && m.byteSize > keeper->byteSize)) keeper = &m;
                }
                cluster.recommendedKeepID = keeper->localIdentifier;
            }
            // Recounted from zero once the keeper is settled. With members of 5, 4 and 3 MB and
            // the first kept, the sum is 7 MB; once the 4 MB one is gone it is 3 MB.
            cluster.reclaimableBytes = 0;
            for (const auto& m : cluster.members)
                if (m.localIdentifier != cluster.recommendedKeepID) cluster.reclaimableBytes += m.byteSize;
            std::erase_if(cluster.segmentMemberIDs, [&gone](const std::string& id) { return gone.contains(id); });
        }
        // A single remaining member is no longer a duplicate of anything, so its cluster goes.
        std::erase_if(category.clusters, [](const PhotoCluster& c) { return c.members.size() < 2; });
    }
    // Must follow the cluster removal above, since losing its last cluster is one way a category
    // becomes empty.
    std::erase_if(categories, [](const PhotoCategoryResult& c) {
        return c.items.empty() && c.videos.empty() && c.clusters.empty();
    });
    return categories;
}

PhotoChoices withoutAssets(PhotoChoices choices, const std::set<std::string>& gone) {
    // A kind whose identifiers are all gone keeps its empty entry, so cleanAllChoices() still
    // treats it as a choice already made.
    for (auto& [kind, ids] : choices) std::erase_if(ids, [&gone](const std::string& id) { return gone.contains(id); });
    return choices;
}

CleanRecordKind recordKind(const std::vector<PhotoActionGroup>& groups, VideoQuality quality) {
    // The emptiness check is needed because all_of is true for an empty list, which would
    // otherwise be recorded as a video clean-up. One step of another sort is enough to make the
    // record a photo one.
    const bool onlyVideos = !groups.empty() && std::ranges::all_of(groups, [quality](const PhotoActionGroup& g) {
        return g.action == PhotoAction::compressVideo(quality);
    });
    return onlyVideos ? CleanRecordKind::video : CleanRecordKind::photos;
}

}  // namespace PhotoCleanupPlan
}  // namespace tessary
