#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "app/MainThreadRelay.h"
#include "app/photos/PhotoCleanupPlan.h"
#include "app/photos/PhotoPreviewContext.h"
#include "app/photos/PhotoScanStages.h"
#include "app/repair/VideoRepairSession.h"
#include "core/media/VideoAsset.h"
#include "core/model/CleanRecord.h"
#include "core/model/VideoQuality.h"
#include "core/photos/PhotoCleaner.h"
#include "core/photos/PhotoModels.h"
#include "core/photos/PhotoScanEngine.h"
#include "core/support/PhotoFlow.h"
#include "core/telemetry/AnalyticsEvent.h"
#include "core/telemetry/AnalyticsPlatform.h"
#include "core/telemetry/CrashReporter.h"

namespace tessary {

class AppContext;
class PhotoLibraryProviding;
class PhotoThumbnailCache;
class Settings;

struct PhotoCleanupRun;

// The Photos tool without its screens: the step of its flow, library access,
// the library scan and the video-only scan, the categories they found, the
// choices made in each category, the plan and its execution, and the two
// video tools shown in its place (the repair session, owned here, and the
// batch crop tool).
//
// Each category holds one selection, which every screen shows and every
// review takes: it starts from the category's defaults the first time the
// category is shown (its page's when the page is opened first, the clean-all
// defaults when a clean-all review comes first) and then stays as the user
// leaves it until the next scan. A page's own review takes that category
// alone; the clean-all review takes every category. After a cleanup the
// categories are those of the last scan minus the assets that left the
// library, until the done screen leaves for the landing, which forgets them.
//
// Created by the AppSession on the main thread and only touched there. Scans
// run on the context's work pool under the state's stop source and a scan
// generation: cancel() and every new scan advance the generation, and a
// progress text or result of an older one is dropped. An execution runs its
// steps on the pool one after the other and is not cancelled (destroying the
// state stops it before its next step). Reports from the pool reach the state
// through a relay that the state detaches when it goes.
class PhotoCleanupState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoCleanupState)

public:
    using ScanProgress = std::function<void(const std::string& text)>;
    // How far a step of the scan has come, 0 to 1, never going back.
    using ScanFraction = std::function<void(double fraction)>;
    // Videos finished, videos in all, and the share of the whole step done,
    // counting the encoded part of the videos under way (0 to 1).
    using VideoProgress = std::function<void(std::int64_t done, std::int64_t total, double fraction)>;
    using Ids = std::vector<std::string>;

    // Read-write access to the library, as last asked.
    enum class Access {
        notDetermined,
        granted,  // full or limited
        denied,   // denied or restricted: only the system settings can change it
        missing,  // the library folder does not exist: another must be chosen
    };

    // Functions marked "pool" run off the main thread, the others on it.
    struct Engines {
        // pool: the photo scan with the settings' configuration.
        std::function<std::expected<std::vector<PhotoCategoryResult>, PhotoScanStop>(
            const PhotoScanConfig&, const ScanProgress&, std::stop_token)>
            photoScanner;
        // pool: groups of duplicate library videos, the first member the keeper.
        // Its progress may come from any thread.
        std::function<std::vector<PhotoCluster>(const ScanFraction&, std::stop_token)> duplicateVideoScanner;
        // pool: library videos worth compressing, largest first; the last
        // step of the library scan.
        std::function<std::vector<VideoAsset>(std::stop_token)> largeVideoScanner;
        // pool: the videos of the video-only scan (by default the same finder).
        std::function<std::vector<VideoAsset>(std::stop_token)> compressionScanner;
        // pool: whether the library holds any video at all; asked when the
        // video-only scan found none worth compressing. None: assumed so.
        std::function<bool()> libraryHasVideos;
        // pool: the library changes; the estimate is the step's bytes.
        std::function<PhotoCleanOutcome(const Ids&, std::int64_t estimatedBytes, std::stop_token)> photoDeleter;
        std::function<PhotoCleanOutcome(const Ids&, PhotoQuality, std::int64_t estimatedBytes, std::stop_token)>
            photoRecompressor;
        std::function<PhotoCleanOutcome(const Ids&, std::int64_t estimatedBytes, std::stop_token)> liveConverter;
        // pool: progress may come from any thread; a stop ends the exports
        // under way.
        std::function<PhotoCleanOutcome(const Ids&, VideoQuality, int maxConcurrent, const VideoProgress&,
                                        std::stop_token)>
            videoCompressor;
        // pool: the identifiers the library still holds, after a cleanup.
        std::function<std::set<std::string>(const Ids&)> remainingAssets;
        // pool: of the listed assets (each with its file's size when it was
        // found), those whose file is gone or is no longer that file.
        std::function<std::set<std::string>(const std::map<std::string, std::int64_t, std::less<>>&)> changedAssets;
        // pool: asks for access; true when granted.
        std::function<bool()> accessRequester;
        std::function<Access()> accessStatus;
        std::function<void()> privacySettingsOpener;
        // Records a cleanup in the history; returns at once.
        std::function<void(CleanRecord)> historyAppender;
        std::function<void(AnalyticsEvent, AnalyticsParameters)> track;
        std::function<void(CrashReporter::Activity, bool)> setActivity;
        // The batch crop tool: whether it works, and its folder panel (true:
        // a folder was chosen and the tool started on it).
        std::function<bool()> cropBusy;
        std::function<bool()> cropChooseFolder;
        std::function<std::chrono::system_clock::time_point()> now;
        // The session's one library, for the screens' thumbnails and
        // previews; none in a setup without a library.
        std::shared_ptr<PhotoLibraryProviding> library;
        // The folder the library reads, and the switch to another one (the
        // library of the next scan, thumbnail and cleanup).
        std::function<std::filesystem::path()> libraryFolder;
        std::function<void(const std::filesystem::path&)> useLibraryFolder;
    };
    // Videos exported at a time by an execution.
    static constexpr int kVideoConcurrency = 3;

    PhotoCleanupState(AppContext& context, Engines engines, VideoRepairSession::Engines repairEngines,
                      QObject* parent = nullptr);
    ~PhotoCleanupState() override;

    Engines engines;

    VideoRepairSession& videoRepair() { return videoRepair_; }
    const VideoRepairSession& videoRepair() const { return videoRepair_; }
    // The thumbnails every Photos screen draws from, made on first use over
    // `engines.library` and kept for the session.
    PhotoThumbnailCache& thumbnails();

    bool videoCropVisible() const { return videoCropVisible_; }
    bool videoRepairVisible() const { return videoRepairVisible_; }

    PhotoFlow flow() const { return flow_; }
    // The category of the grid and slim steps.
    std::optional<PhotoFindingKind> flowKind() const { return flowKind_; }
    bool authorized() const { return authorized_; }
    const std::vector<PhotoCategoryResult>& categories() const { return categories_; }
    const std::string& progressDetail() const { return progressDetail_; }
    bool scanning() const { return scanning_; }
    bool compressionScanOnly() const { return compressionScanOnly_; }
    bool videoScanCompleted() const { return videoScanCompleted_; }
    // The last video-only scan found no video at all in the library folder
    // (rather than none worth compressing).
    bool libraryWithoutVideos() const { return libraryWithoutVideos_; }
    std::int64_t scanEpoch() const { return scanEpoch_; }
    PhotoFindingKind openedKind() const { return openedKind_; }
    // What is chosen in the opened category.
    const std::set<std::string>& selection() const;
    // What is chosen in every category decided so far.
    const PhotoChoices& choices() const { return choices_; }
    // The category the review takes alone (a page's review); none for the
    // clean-all review of every category.
    std::optional<PhotoFindingKind> reviewedKind() const { return reviewedKind_; }
    const std::optional<PhotoPreviewContext>& preview() const { return preview_; }
    VideoQuality videoQuality() const { return videoQuality_; }
    const std::optional<PhotoCleanResult>& result() const { return result_; }
    // The share of the running cleanup step done, while a video step
    // reports one; none otherwise.
    std::optional<double> cleanProgress() const { return cleanProgress_; }
    bool cleaning() const { return executing_; }
    // A stop was asked for and the run has not ended yet.
    bool stopping() const { return stopping_; }
    // Why the last scan or cleanup stopped by an error ("The scan stopped:
    // …"), until the screen's alert is dismissed.
    const std::optional<std::string>& failure() const { return failure_; }
    void dismissFailure();

    // Stored: "photo.lastReclaimable" and "photo.lastScanDate" (seconds since 1970).
    std::int64_t lastReclaimableBytes() const;
    double lastScanTimestamp() const;
    // The configuration the settings give the next library scan.
    PhotoScanConfig scanConfig() const;
    std::int64_t totalReclaimable() const;
    // Every stage key with its state for the current progress text.
    std::vector<std::pair<std::string, StageState>> stages() const;
    // How far the library scan has come by its stages (0 to 1).
    double scanFraction() const;

    std::int64_t reclaimableSize(const PhotoCategoryResult& category) const;
    // What the clean-all offered on the results screen would free: the
    // estimated total of its review.
    std::int64_t defaultReclaimable() const;
    // The plan a clean-all would review now, without changing any choice.
    std::vector<PhotoActionGroup> cleanAllPlan() const;
    std::int64_t selectedBytes(const std::map<std::string, std::int64_t, std::less<>>& byID) const;
    // The review's plan: the opened category's after its page, every
    // category's after a clean-all.
    std::vector<PhotoActionGroup> buildPlan() const;

    // Access and scans.
    void onAppear();
    void requestAccess(bool videoOnly);
    void scan();
    void scanCompressionVideos();
    // Applies a library result under its generation; an older one changes nothing.
    void finishScan(std::int64_t epoch, std::vector<PhotoCategoryResult> results);
    void cancel();
    void relocalizeProgress(const std::string& from, const std::string& to);
    // The library is a folder: access is asked for by choosing it. The
    // choice is stored ("photo.libraryFolder"), the library switches to it,
    // and access is asked again, which starts the scan when it is readable.
    void chooseLibraryFolder(const std::filesystem::path& folder, bool videoOnly);
    // The landing's choice of another folder: stored and switched to as
    // above, access checked anew, no scan started.
    void switchLibraryFolder(const std::filesystem::path& folder);
    std::filesystem::path libraryFolder() const;
    // Another tool removed or replaced files at or below `where` (the
    // folder cleanup, the crop and repair tools): when that overlaps the
    // library, the findings whose files are gone or changed leave the
    // categories, the choices and the stored figure, which is computed
    // again from what is left. A folder apart from the library changes
    // nothing.
    void libraryFilesChanged(const std::filesystem::path& where);

    // Navigation. Opening a category shows what it holds, its page's
    // defaults when nothing was decided in it yet.
    void open(PhotoFindingKind kind);
    // Replaces the category's selection with its page's defaults.
    void initSelection(PhotoFindingKind kind);
    void openVideoCompression();
    void openVideoCrop();
    void openVideoRepair();
    void backToLanding();
    // Both ways off the done screen: the landing, with no categories and
    // nothing chosen left behind.
    void doneToLanding();
    void reset();
    // What the screens set directly: the clean-all and back actions, the
    // tools' back controls, the slimming screen's preset.
    void setFlow(PhotoFlow flow, std::optional<PhotoFindingKind> kind = std::nullopt);
    void setVideoCropVisible(bool visible);
    void setVideoRepairVisible(bool visible);
    void setVideoQuality(VideoQuality quality);

    // Selection and execution. The clean-all: categories not decided yet
    // take their clean-all defaults, decided ones keep what they hold, and
    // the review takes every category.
    void selectAllDefaults();
    // Flips one identifier in the opened category.
    void toggle(const std::string& id);
    // Inserts or removes every identifier at once in the opened category (one change).
    void setSelected(const Ids& ids, bool selected);
    void openPreview(std::vector<std::string> ids, std::int64_t index, std::optional<std::string> keeperID);
    void closePreview();
    // Pages the open preview; clamped to its list, nothing without a preview.
    void setPreviewIndex(std::int64_t index);
    // Runs the plan; an empty plan, or a run already under way, does nothing.
    void execute();
    // Ends the running cleanup early: a video export under way stops and
    // leaves its original in place, and no further step starts. What was
    // done stays done; the result says the run was stopped.
    void stopCleanup();

    // Quit: the running scan and the repair tool's walk stop, their results
    // are dropped; a running cleanup's current step stops before it changes
    // the library and no further step starts.
    void stopForQuit();

signals:
    void flowChanged();
    void authorizedChanged();
    void categoriesChanged();
    void progressDetailChanged();
    // scanFraction moved within the stage under way
    void scanFractionChanged();
    // scanning, compressionScanOnly, videoScanCompleted
    void scanningChanged();
    void openedKindChanged();
    void selectionChanged();
    void previewChanged();
    void videoQualityChanged();
    void resultChanged();
    // cleanProgress, stopping
    void cleanProgressChanged();
    // videoCropVisible, videoRepairVisible
    void toolVisibilityChanged();
    // lastReclaimableBytes, lastScanTimestamp
    void figuresChanged();
    // An execution handed its record to the history.
    void historyRecorded();
    void libraryFolderChanged();
    void failureChanged();

private:
    using Relay = MainThreadRelay<PhotoCleanupState>;

    std::int64_t beginScan();
    void setScanning(bool scanning, bool compressionOnly);
    // scanning and compressionScanOnly off, videoScanCompleted on.
    void completeScan();
    void setProgressDetail(std::string text);
    void setCategories(std::vector<PhotoCategoryResult> categories);
    void setChoices(PhotoChoices choices);
    // Replaces what is chosen in the opened category.
    void setSelection(std::set<std::string> selection);
    // Nothing chosen anywhere, as after a scan.
    void forgetChoices();
    void setResult(std::optional<PhotoCleanResult> result);
    void setLastReclaimableBytes(std::int64_t bytes);
    // The findings the stored figure counts become `categories`, and the
    // figure their total.
    void countFindings(std::vector<PhotoCategoryResult> categories);
    void dropChangedFindings(const std::set<std::string>& changed);
    void setFailure(std::optional<std::string> failure);
    void finishVideoScan(std::int64_t epoch, std::vector<VideoAsset> videos,
                         std::chrono::steady_clock::time_point started, bool libraryHasVideos = true);
    void runStep(std::shared_ptr<PhotoCleanupRun> run);
    void finishRun(const std::shared_ptr<PhotoCleanupRun>& run, std::set<std::string> remaining);
    void setCleanProgress(std::optional<double> progress);
    void setStageShare(double share);
    void track(AnalyticsEvent event, AnalyticsParameters parameters);
    void setActivity(CrashReporter::Activity activity, bool active);
    bool cropBusy() const;

    AppContext& context_;
    std::unique_ptr<PhotoThumbnailCache> thumbnails_;
    Settings& settings_;
    std::shared_ptr<Relay> relay_;
    std::stop_source scanStop_;
    std::stop_source cleanStop_;
    VideoRepairSession videoRepair_;

    bool videoCropVisible_ = false;
    bool videoRepairVisible_ = false;
    PhotoFlow flow_ = PhotoFlow::access;
    std::optional<PhotoFindingKind> flowKind_;
    bool authorized_ = false;
    std::vector<PhotoCategoryResult> categories_;
    // What the stored figure counts: the categories of the last library
    // scan less what has left the library since. Kept when the screens
    // forget the categories, so the figure can follow the library.
    std::vector<PhotoCategoryResult> counted_;
    // Raised by every look at changed files; only the latest is applied.
    std::int64_t recheckEpoch_ = 0;
    std::string progressDetail_;
    // How far the stage under way has come, 0 to 1.
    double stageShare_ = 0;
    bool scanning_ = false;
    bool compressionScanOnly_ = false;
    bool videoScanCompleted_ = false;
    bool libraryWithoutVideos_ = false;
    // Every scan start and every cancel raise it; a scan's texts and result
    // are applied only under the generation it started with.
    std::int64_t scanEpoch_ = 0;
    PhotoFindingKind openedKind_ = PhotoFindingKind::similar;
    PhotoChoices choices_;
    std::optional<PhotoFindingKind> reviewedKind_;
    std::optional<PhotoPreviewContext> preview_;
    VideoQuality videoQuality_;
    std::optional<PhotoCleanResult> result_;
    bool executing_ = false;
    bool stopping_ = false;
    std::optional<double> cleanProgress_;
    std::optional<std::string> failure_;
};

}  // namespace tessary
