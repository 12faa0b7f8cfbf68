// The real engines of the folder tool over the application's environment,
// settings and history.

#include <sys/statvfs.h>

#include "app/AppContext.h"
#include "app/AppSettings.h"
#include "app/folder/FolderCleanState.h"
#include "core/folder/FolderCorruptedVideos.h"
#include "core/folder/FolderPhotoCompression.h"
#include "core/folder/FolderProtectedLocations.h"
#include "core/folder/FolderScanEngine.h"
#include "core/folder/FolderTrashing.h"
#include "core/folder/FolderVideoLanes.h"
#include "core/media/ScratchSpace.h"
#include "core/support/Json.h"
#include "core/telemetry/AnalyticsTracker.h"

namespace tessary {

// Builds the callables the folder state works through. Most capture their own copies of the
// environment's values, since runCleanup copies the whole set into its worker. The history is the
// exception: it is held by reference, so the context must outlive the engines.
FolderCleanState::Engines FolderCleanState::defaultEngines(AppContext& context) {
    Engines e;
    const Environment env = context.environment();
    // Both handlers are passed on through the options, and the fingerprint store is made anew from
    // the captured environment for each scan.
    e.scanner = [env](const std::string& root, VideoQuality quality, const StageHandler& onStage,
                      const VideoAnalysisHandler& onVideo, std::stop_token stop) {
        FolderScanEngine::ScanOptions options;
        options.onStage = onStage;
        options.quality = quality;
        options.onVideoProgress = onVideo;
        options.store = VideoFingerprintStore::standard(env);
        return FolderScanEngine::scan(root, options, std::move(stop));
    };
    // The argument order differs between the two sides: the keepers come second here and last in
    // FolderCleaner::trash.
    e.trasher = [](const std::vector<FolderMediaFile>& files, const std::map<std::string, FolderMediaFile>& keepers,
                   const ItemDone& done) { return FolderCleaner::trash(files, done, {}, keepers); };
    // Replacements are noted in the environment's own journal, the one the
    // recovery step reads and every scratch purge spares.
    const auto journal = ScratchSpace::journalPath(env.dataHome);
    e.photoCompressor = [journal](const std::vector<FolderMediaFile>& files, const ItemDone& done) {
        return FolderCleaner::compressPhotos(files, FolderCleaner::defaultPhotoConcurrency(), {}, done,
                                             {.trash = {}, .journal = journal});
    };
    // Adapts the engine's callbacks to the lane settings. The lambdas below hold done and progress
    // by reference, which works only because compressVideos is called within this same call;
    // settings must not be kept beyond it.
    e.videoCompressor = [tools = FFmpegAVITranscoder::Tools::from(env), journal](
                            const std::vector<FolderMediaFile>& files, VideoQuality quality,
                            FolderVideoOriginalPolicy policy, const VideoDone& done, const VideoWorkProgress& progress,
                            std::stop_token stop) {
        FolderCleaner::VideoExportContext context;
        context.tools = tools;
        // Makes a progress callback with the phase already filled in: the one made for compressing
        // turns a file at 0.4 into progress(file, compressing, 0.4). An empty progress handler is
        // tolerated.
        const auto report = [&progress](FolderVideoWorkPhase phase) {
            return [&progress, phase](const FolderMediaFile& file, double fraction) {
                if (progress) progress(file, phase, fraction);
            };
        };
        auto settings =
            FolderCleaner::runLaneSettings(files, quality, policy, context, report(FolderVideoWorkPhase::compressing));
        // Verifying reports under its own phase, so its fraction can start again from the bottom
        // without looking like a step back in videoProgressed.
        settings.onVerifying = report(FolderVideoWorkPhase::verifying);
        settings.onItemDone = [&done](const FolderMediaFile& file) {
            if (done) done(file);
        };
        // Set after runLaneSettings has returned, as that call is not given the journal.
        settings.commit.journal = journal;
        return FolderCleaner::compressVideos(files, settings, std::move(stop));
    };
    // The scan's own check: the figures shown are those it listed the video by.
    e.corruptedStatsScanner = [](const std::string& path) { return FolderCleaner::corruptedStats(path); };
    e.corruptedCompressor = [journal](const std::vector<FolderMediaFile>& files, VideoQuality quality,
                                      const ItemDone& done, std::stop_token stop) {
        FolderCleaner::CorruptedRerunOptions options;
        options.journal = journal;
        return FolderCleaner::compressCorruptedVideos(files, quality, done, options, std::move(stop));
    };
    // Reads the setting on each call, so a changed choice applies from the next run. Text that
    // names no known quality falls back to hd720, as does a state without this engine.
    e.preferredQuality = [settings = context.sharedSettings()] {
        return Json::enumFromText<VideoQuality>(AppSettings::read(*settings, AppSettings::videoQuality))
            .value_or(VideoQuality::hd720);
    };
    e.videoOriginalPolicy = [settings = context.sharedSettings()] {
        return preferredFolderVideoOriginalPolicy(*settings);
    };
    // The policy is stored as a yes or no: deleteAfterValidation is written as true and any other
    // policy as false.
    e.storeVideoOriginalPolicy = [settings = context.sharedSettings()](FolderVideoOriginalPolicy policy) {
        AppSettings::write(*settings, AppSettings::deleteVideoOriginals,
                           policy == FolderVideoOriginalPolicy::deleteAfterValidation);
    };
    // True only when the call succeeds and the read-only flag is set, so a path that does not
    // exist gives false.
    e.readOnlyChecker = [](const std::string& path) {
        struct statvfs vfs {};
        // A volume that cannot tell counts as writable; later writes report
        // their own failures.
        return ::statvfs(path.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
    };
    // The protected places are worked out once, when the engines are built, and then only looked
    // up.
    e.isProtected = [places = FolderProtectedLocations::of(env)](const std::string& path) {
        return places.contains(path);
    };
    // Refers to the context's own history and not to a copy, so that records land in the history
    // the application holds.
    e.historyAppender = [&history = context.cleanupHistory()](const CleanRecord& record) { history.append(record); };
    e.track = [](AnalyticsEvent event, AnalyticsParameters parameters) {
        AnalyticsTracker::shared().track(event, std::move(parameters));
    };
    e.setActivity = [](CrashReporter::Activity activity, bool active) {
        CrashReporter::shared().setActivity(activity, active);
    };
    e.now = context.now;
    return e;
}
}  // namespace tessary
