#include "app/photos/PhotoLibraryScan.h"

#include <exception>

#include "core/i18n/Localization.h"
#include "core/support/SystemLog.h"

namespace tessary::PhotoLibraryScan {

Found run(const PhotoCleanupState::Engines& engines, const PhotoScanConfig& config,
          const PhotoCleanupState::ScanProgress& progress, const std::function<void()>& videosBegin,
          std::stop_token stop) {
    // An engine that throws must still end the scan: an exception left in
    // the future would drop the continuation and leave the scan running for
    // ever.
    try {
        Found found;
        const PhotoCleanupState::ScanProgress stages = [&progress,
                                                        done = L("photo.scan.done")](const std::string& text) {
            if (text != done && progress) progress(text);
        };
        if (engines.photoScanner) {
            // A scan the engine refused for another reason than our stop
            // found nothing; the video steps still run.
            if (auto photos = engines.photoScanner(config, stages, stop)) found.categories = std::move(*photos);
        }
        if (stop.stop_requested()) return Found{.stopped = true};
        if (videosBegin) videosBegin();
        auto clusters =
            engines.duplicateVideoScanner ? engines.duplicateVideoScanner(stop) : std::vector<PhotoCluster>{};
        if (!clusters.empty()) {
            found.categories.push_back({.kind = PhotoFindingKind::duplicateVideo,
                                        .clusters = std::move(clusters),
                                        .action = PhotoAction::deleteAssets()});
        }
        if (stop.stop_requested()) return Found{.stopped = true};
        auto videos = engines.largeVideoScanner ? engines.largeVideoScanner(stop) : std::vector<VideoAsset>{};
        if (!videos.empty()) {
            // Always the first preset here: estimates follow the chosen one.
            found.categories.push_back({.kind = PhotoFindingKind::slimmableVideo,
                                        .videos = std::move(videos),
                                        .action = PhotoAction::compressVideo(VideoQuality::hd720)});
        }
        return found;
    } catch (const std::exception& e) {
        SystemLog::sink()(LogLevel::error, "Photos", std::string("The photo scan failed: ") + e.what());
        return Found{};
    }
}

}  // namespace tessary::PhotoLibraryScan
