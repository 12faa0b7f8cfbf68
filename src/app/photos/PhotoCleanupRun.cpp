#include "app/photos/PhotoCleanupRun.h"

#include <filesystem>
#include <map>

namespace tessary {

std::vector<std::string> PhotoCleanupRun::plannedIds() const {
    std::vector<std::string> ids;
    for (const auto& g : groups) ids.insert(ids.end(), g.ids.begin(), g.ids.end());
    return ids;
}

void PhotoCleanupRun::name(std::vector<PhotoCleanFailure> failures,
                           const std::vector<PhotoCategoryResult>& categories) {
    if (failures.empty()) return;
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
        failure.name = file.empty() ? failure.id : file;
        totals.failures.push_back(std::move(failure));
    }
}

PhotoCleanOutcome PhotoCleanupRun::perform(const PhotoCleanupState::Engines& e, const PhotoActionGroup& group,
                                           int videoLanes, const PhotoCleanupState::VideoProgress& progress,
                                           std::stop_token stop) {
    const PhotoCleanupState::Ids& ids = group.ids;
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
                return e.liveConverter ? e.liveConverter(ids, group.bytes, stop) : failed;
            }
        },
        group.action.value);
}

}  // namespace tessary
