#include "app/photos/PhotoCleanupRun.h"

namespace tessary {

std::vector<std::string> PhotoCleanupRun::plannedIds() const {
    std::vector<std::string> ids;
    for (const auto& g : groups) ids.insert(ids.end(), g.ids.begin(), g.ids.end());
    return ids;
}

PhotoCleanOutcome PhotoCleanupRun::perform(const PhotoCleanupState::Engines& e, const PhotoActionGroup& group,
                                           int videoLanes, const PhotoCleanupState::VideoProgress& progress,
                                           std::stop_token stop) {
    const PhotoCleanupState::Ids& ids = group.ids;
    const PhotoCleanOutcome failed{.failedCount = std::int64_t(ids.size())};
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
