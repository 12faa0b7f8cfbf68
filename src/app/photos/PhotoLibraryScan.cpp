#include "app/photos/PhotoLibraryScan.h"

#include <exception>
#include <string_view>

#include "core/i18n/Localization.h"
#include "core/support/SystemLog.h"
#include "platform/TaskFailure.h"

namespace tessary::PhotoLibraryScan {

namespace {

// Runs one step of the scan; a step that throws leaves its findings out and
// its reason in `found`, and the scan goes on with the next step.
template <class Step>
void guarded(Found& found, std::string_view what, Step&& step) {
    try {
        step();
    } catch (...) {
        const std::string reason = TaskFailure::currentReason();
        SystemLog::sink()(LogLevel::error, "Photos", "The photo scan's " + std::string(what) + " stopped: " + reason);
        if (!found.failure) found.failure = reason;
    }
}

}  // namespace

Found run(const PhotoCleanupState::Engines& engines, const PhotoScanConfig& config,
          const PhotoCleanupState::ScanProgress& progress, const std::function<void()>& videosBegin,
          const PhotoCleanupState::ScanFraction& videoProgress, std::stop_token stop) {
    Found found;
    const PhotoCleanupState::ScanProgress stages = [&progress, done = L("photo.scan.done")](const std::string& text) {
        if (text != done && progress) progress(text);
    };
    guarded(found, "photo step", [&] {
        // A scan the engine refused for another reason than our stop found
        // nothing; the video steps still run.
        if (!engines.photoScanner) return;
        if (auto photos = engines.photoScanner(config, stages, stop)) found.categories = std::move(*photos);
    });
    if (stop.stop_requested()) return Found{.stopped = true};
    if (videosBegin) videosBegin();
    guarded(found, "duplicate videos step", [&] {
        auto clusters = engines.duplicateVideoScanner ? engines.duplicateVideoScanner(videoProgress, stop)
                                                      : std::vector<PhotoCluster>{};
        if (clusters.empty()) return;
        found.categories.push_back({.kind = PhotoFindingKind::duplicateVideo,
                                    .clusters = std::move(clusters),
                                    .action = PhotoAction::deleteAssets()});
    });
    if (stop.stop_requested()) return Found{.stopped = true};
    guarded(found, "large videos step", [&] {
        auto videos = engines.largeVideoScanner ? engines.largeVideoScanner(stop) : std::vector<VideoAsset>{};
        if (videos.empty()) return;
        // Always the first preset here: estimates follow the chosen one.
        found.categories.push_back({.kind = PhotoFindingKind::slimmableVideo,
                                    .videos = std::move(videos),
                                    .action = PhotoAction::compressVideo(VideoQuality::hd720)});
    });
    return found;
}

}  // namespace tessary::PhotoLibraryScan
