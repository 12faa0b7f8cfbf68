/*
 * Runs single steps of a cleanup plan through the engine that fits their action, and turns what
 * the steps left behind into named failures and history items. perform() is static and reads no
 * field of the run, so a step can work on the pool while the run stays on the main thread. name()
 * and recordItems() look identifiers up in the categories passed to them, so these must still list
 * the assets; otherwise names fall back to the identifier and sizes to zero. recordItems() also
 * needs the copies map filled by the finished steps.
 */
#include "app/photos/PhotoCleanupRun.h"

#include <filesystem>
#include <map>

namespace tessary {

// Joins the steps' lists in plan order. Nothing is deduplicated here, because a plan puts an
// identifier in one step only.
std::vector<std::string> PhotoCleanupRun::plannedIds() const {
    std::vector<std::string> ids;
    for (const auto& g : groups) ids.insert(ids.end(), g.ids.begin(), g.ids.end());
    return ids;
}

// Only the list of failures grows here; totals.failed and the other sums are left to the caller.
void PhotoCleanupRun::name(std::vector<PhotoCleanFailure> failures,
                           const std::vector<PhotoCategoryResult>& categories) {
    if (failures.empty()) return;
    // An asset listed twice keeps the path of its last listing, as the size maps of
    // PhotoCleanupPlan do.
    std::map<std::string, std::string, std::less<>> paths;
    for (const auto& category : categories) {
        for (const auto& cluster : category.clusters)
            for (const auto& member : cluster.members) paths[member.localIdentifier] = member.relativePath;
        for (const auto& item : category.items) paths[item.localIdentifier] = item.relativePath;
        for (const auto& video : category.videos) paths[video.localIdentifier] = video.relativePath;
    }
    for (auto& failure : failures) {
        const auto it = paths.find(failure.id);
        const std::string file =
            it == paths.end() ? std::string() : std::filesystem::path(it->second).filename().string();
        // The name is empty when no category lists the asset or when its path has no file part.
        // "2024/a.jpg" gives "a.jpg".
        failure.name = file.empty() ? failure.id : file;
        totals.failures.push_back(std::move(failure));
    }
}

std::vector<CleanRecordItem> PhotoCleanupRun::recordItems(const std::vector<PhotoCategoryResult>& categories,
                                                          const std::set<std::string>& gone,
                                                          const std::filesystem::path& library) const {
    struct Found {
        std::string relativePath;
        std::int64_t bytes = 0;
    };
    std::map<std::string, Found, std::less<>> assets;
    for (const auto& category : categories) {
        for (const auto& cluster : category.clusters)
            for (const auto& m : cluster.members)
                assets[m.localIdentifier] = {m.relativePath, PhotoCleanupPlan::onDiskBytes(m)};
        for (const auto& item : category.items)
            assets[item.localIdentifier] = {item.relativePath, PhotoCleanupPlan::onDiskBytes(item)};
        for (const auto& video : category.videos) assets[video.localIdentifier] = {video.relativePath, video.byteSize};
    }
    // An empty path must stay empty: joined to the library it would give the library folder itself
    // as the item's file. The normalizing is purely lexical, so it also works for files that have
    // already left the disk.
    const auto place = [&library](const std::string& relative) {
        return relative.empty() ? std::string() : (library / relative).lexically_normal().string();
    };
    std::vector<CleanRecordItem> items;
    for (const auto& group : groups) {
        const bool deletes = std::holds_alternative<PhotoAction::Delete>(group.action.value);
        for (const auto& id : group.ids) {
            // Planned assets that are still in the library, such as those after a stop, get no
            // history item.
            if (!gone.contains(id)) continue;
            const auto asset = assets.find(id);
            const Found found = asset == assets.end() ? Found{} : asset->second;
            const std::string original = place(found.relativePath);
            CleanRecordItem item;
            item.name = original.empty() ? id : std::filesystem::path(original).filename().string();
            item.path = original.empty() ? id : original;
            item.size = found.bytes;
            // A deleting step skips the lookup, so a copy recorded under the same identifier
            // cannot make a deletion look like a replacement.
            const auto copy = deletes ? copies.end() : copies.find(id);
            if (copy == copies.end() || copy->second.relativePath.empty()) {
                // Deleted, or replaced by a copy the library did not name:
                // the original went to the Trash all the same.
                item.method = "trash";
                item.went = "trash";
            } else {
                // From here the item describes the copy, and the original moves to the original
                // fields: 5 MB replaced by 2 MB gives size 2 MB and originalSize 5 MB.
                const std::string made = place(copy->second.relativePath);
                item.name = std::filesystem::path(made).filename().string();
                item.path = made;
                item.size = copy->second.byteSize;
                item.method = "compress";
                item.originalSize = found.bytes;
                item.originalPath = original.empty() ? id : original;
                item.originalWent = "trash";
            }
            items.push_back(std::move(item));
        }
    }
    return items;
}

PhotoCleanOutcome PhotoCleanupRun::perform(const PhotoCleanupState::Engines& e, const PhotoActionGroup& group,
                                           int videoLanes, const PhotoCleanupState::VideoProgress& progress,
                                           std::stop_token stop) {
    const PhotoCleanupState::Ids& ids = group.ids;
    // Built before the visit because each branch falls back to it when its engine is empty;
    // calling an empty std::function would throw.
    const PhotoCleanOutcome failed = PhotoCleanOutcome::allFailed(ids, "photo.failure.unchanged");
    return std::visit(
        [&](const auto& a) -> PhotoCleanOutcome {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, PhotoAction::Recompress>) {
                return e.photoRecompressor ? e.photoRecompressor(ids, a.quality, group.bytes, stop) : failed;
            } else if constexpr (std::is_same_v<A, PhotoAction::CompressVideo>) {
                return e.videoCompressor ? e.videoCompressor(ids, a.quality, videoLanes, progress, stop) : failed;
            } else if constexpr (std::is_same_v<A, PhotoAction::Delete>) {
                return e.photoDeleter ? e.photoDeleter(ids, group.bytes, stop) : failed;
            } else {
                // This branch takes whatever action is not named above, so a new kind of action
                // needs its own branch before it.
                return e.liveConverter ? e.liveConverter(ids, group.bytes, stop) : failed;
            }
        },
        group.action.value);
}

}  // namespace tessary
