#include "app/photos/PhotoCleanupEngines.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "app/AppContext.h"
#include "app/AppSettings.h"
#include "app/photos/PhotoSessionLibrary.h"
#include "core/fingerprint/VideoFingerprintStore.h"
#include "core/folder/FolderVideoReplacement.h"
#include "core/media/EncoderLane.h"
#include "core/media/VideoCompressor.h"
#include "core/photos/FeatureStore.h"
#include "core/photos/PhotoFolderLibrary.h"
#include "core/photos/PhotoVideoCompression.h"
#include "core/photos/VideoDuplicateFinder.h"
#include "core/photos/VideoSlimEngine.h"
#include "core/support/SystemLog.h"
#include "core/telemetry/AnalyticsTracker.h"

namespace tessary::PhotoCleanupEngines {
namespace {

namespace fs = std::filesystem;
using Access = PhotoCleanupState::Access;
using Activity = CrashReporter::Activity;
using Ids = PhotoCleanupState::Ids;

// Every identifier counted as failed: what a cleaner that cannot run gives.
PhotoCleanOutcome allFailed(const Ids& ids) { return PhotoCleanOutcome::allFailed(ids, "photo.failure.unchanged"); }

PhotoCleanOutcome outcomeOf(const PhotoCleaner::Result& result, const Ids& ids) {
    return result ? *result : allFailed(ids);
}

// How far a compression run has come: the videos finished or whose copy is
// being checked, plus the share of each export under way, its encoded time
// over its duration; never going back.
// Lanes report from their threads.
class CompressionMeter {
public:
    CompressionMeter(std::int64_t total, PhotoCleanupState::VideoProgress report)
        : total_(total), report_(std::move(report)) {}

    void exporting(const fs::path& source, double fraction) {
        std::lock_guard lock(mutex_);
        auto& share = running_[source];
        share = std::max(share, std::clamp(fraction, 0.0, 1.0));
        publishLocked();
    }
    // A failed or stopped export counts for nothing: the video is tried
    // again or given up, which finished() then tells.
    void exportEnded(const fs::path& source, bool produced) {
        std::lock_guard lock(mutex_);
        running_.erase(source);
        if (produced) ++ended_;
        publishLocked();
    }
    void finished(std::int64_t done) {
        std::lock_guard lock(mutex_);
        done_ = std::max(done_, done);
        publishLocked();
    }

private:
    void publishLocked() {
        double sum = double(std::min(std::max(done_, ended_), total_));
        for (const auto& [source, share] : running_) sum += share;
        shown_ = std::max(shown_, total_ > 0 ? std::min(1.0, sum / double(total_)) : 1.0);
        if (report_) report_(done_, total_, shown_);
    }

    std::mutex mutex_;
    const std::int64_t total_;
    const PhotoCleanupState::VideoProgress report_;
    std::map<fs::path, double> running_;
    std::int64_t ended_ = 0;
    std::int64_t done_ = 0;
    double shown_ = 0;
};

}  // namespace

PhotoCleanupState::Engines standard(AppContext& context) {
    const std::string stored = AppSettings::read(context.settings(), AppSettings::photoLibraryFolder);
    return standard(context,
                    stored.empty() ? PhotoFolderLibrary::defaultRoot(context.environment()) : fs::path(stored));
}

PhotoCleanupState::Engines standard(AppContext& context, const fs::path& libraryRoot) {
    const Environment env = context.environment();
    // One library per session, as the system has one photo library: its lock
    // then orders a scan's index updates and a cleanup's changes.
    auto slot = std::make_shared<PhotoSessionLibrary>(env, libraryRoot);
    PhotoCleanupState::Engines e;
    e.photoScanner = [slot, env](const PhotoScanConfig& config, const PhotoCleanupState::ScanProgress& progress,
                                 std::stop_token stop) {
        const auto library = slot->library();
        // A fresh cache store per scan reads the caches as they are now.
        FeatureStore store(FeatureStore::defaultDirectory(env));
        PhotoScanEngine engine(*library, store, config);
        return engine.scan(progress, stop);
    };
    e.duplicateVideoScanner = [slot, env](const PhotoCleanupState::ScanFraction& progress, std::stop_token stop) {
        PhotoVideoDuplicateScanner::Params params;
        params.onProgress = progress;
        params.store = VideoFingerprintStore::standard(env);
        const auto library = slot->library();
        auto clusters = VideoDuplicateFinder::scanDuplicates(*library, params, stop);
        // The screens name each copy by its file and folder.
        for (auto& cluster : clusters) {
            for (auto& member : cluster.members) {
                if (auto video = library->video(member.localIdentifier))
                    member.relativePath = VideoSlimEngine::relativePathOf(*video);
            }
        }
        return clusters;
    };
    e.largeVideoScanner = [slot](std::stop_token stop) {
        return VideoSlimEngine::scanLargeVideos(*slot->library(), {}, stop);
    };
    e.compressionScanner = e.largeVideoScanner;
    e.libraryHasVideos = [slot] { return !slot->library()->fetchVideos().empty(); };
    e.videoCompressor = [slot](const Ids& ids, VideoQuality quality, int lanes,
                               const PhotoCleanupState::VideoProgress& progress, std::stop_token stop) {
        auto meter = std::make_shared<CompressionMeter>(std::int64_t(ids.size()), progress);
        PhotoVideoCompression::Params params;
        params.ids = ids;
        params.quality = quality;
        params.maxConcurrent = lanes;
        params.onProgress = [meter](int done, int) { meter->finished(done); };
        const EncoderLane lane = EncoderLane::share(std::clamp(lanes, 1, PhotoVideoCompression::defaultConcurrency));
        // The export reports its encoded time and ends at a stop, so that a
        // long video shows how far it is and can be stopped mid-way.
        params.exporter = [meter, lane, stop](const fs::path& source, VideoQuality q,
                                              const fs::path& dir) -> std::optional<fs::path> {
            if (stop.stop_requested()) return std::nullopt;
            VideoCompressor::ExportOptions options;
            options.fileType = VideoCompressor::FileType::quickTimeMovie;
            options.scratchDir = dir;
            options.lane = lane;
            options.stop = stop;
            options.onProgress = [meter, source](double fraction) { meter->exporting(source, fraction); };
            auto copy = VideoCompressor::exportFile(source, q, options);
            meter->exportEnded(source, copy.has_value());
            return copy;
        };
        // A copy replaces a library original only after the folder
        // cleanup's check: it decodes, lasts as long and keeps the sound.
        params.validate = [](const fs::path& original, const fs::path& copy, std::stop_token s) {
            return FolderVideoReplacement::validates(original, copy, {}, s);
        };
        const auto library = slot->library();
        return PhotoVideoCompression::compress(*library, *library, params, stop);
    };
    e.photoDeleter = [slot](const Ids& ids, std::int64_t estimated, std::stop_token stop) {
        return outcomeOf(PhotoCleaner(*slot->library()).deleteAssets(ids, estimated, stop), ids);
    };
    e.photoRecompressor = [slot](const Ids& ids, PhotoQuality quality, std::int64_t estimated, std::stop_token stop) {
        return outcomeOf(PhotoCleaner(*slot->library()).recompress(ids, quality, estimated, stop), ids);
    };
    e.liveConverter = [slot](const Ids& ids, std::int64_t estimated, std::stop_token stop) {
        return outcomeOf(PhotoCleaner(*slot->library()).convertLiveToStill(ids, estimated, stop), ids);
    };
    e.remainingAssets = [slot](const Ids& ids) {
        std::set<std::string> remaining;
        for (const auto& asset : slot->library()->assets(ids)) remaining.insert(asset.localIdentifier);
        return remaining;
    };
    e.changedAssets = [slot](const std::map<std::string, std::int64_t, std::less<>>& sizes) {
        return slot->library()->changedAssets(sizes);
    };
    // A folder library is readable or not; there is no prompt to answer.
    e.accessRequester = [slot] { return PhotoFolderLibrary::requestAuthorization(slot->root()); };
    e.accessStatus = [slot] {
        switch (PhotoFolderLibrary::folderAccess(slot->root())) {
            case PhotoFolderLibrary::FolderAccess::readable:
                return Access::granted;
            case PhotoFolderLibrary::FolderAccess::refused:
                return Access::denied;
            case PhotoFolderLibrary::FolderAccess::missing:
                return Access::missing;
        }
        return Access::notDetermined;
    };
    e.libraryFolder = [slot] { return slot->root(); };
    e.useLibraryFolder = [slot](const fs::path& folder) { slot->use(folder); };
    e.privacySettingsOpener = [] {
        SystemLog::sink()(LogLevel::info, "Photos", "No privacy settings to open on this system.");
    };
    e.historyAppender = [history = &context.cleanupHistory()](CleanRecord record) {
        history->append(std::move(record));
    };
    e.track = [](AnalyticsEvent event, AnalyticsParameters parameters) {
        AnalyticsTracker::shared().track(event, std::move(parameters));
    };
    e.setActivity = [](Activity activity, bool active) { CrashReporter::shared().setActivity(activity, active); };
    e.now = [&context] { return context.now(); };
    e.library = slot;
    return e;
}

}  // namespace tessary::PhotoCleanupEngines
