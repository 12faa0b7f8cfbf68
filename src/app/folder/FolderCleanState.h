#pragma once

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "app/folder/FolderPreparedResult.h"
#include "app/folder/FolderSelection.h"
#include "core/folder/FolderCleanOutcome.h"
#include "core/folder/FolderModels.h"
#include "core/folder/FolderVideoOriginalPolicy.h"
#include "core/folder/FolderWorkMeter.h"
#include "core/media/CorruptedStreamStats.h"
#include "core/model/CleanRecord.h"
#include "core/model/CleanupReview.h"
#include "core/model/VideoQuality.h"
#include "core/telemetry/AnalyticsEvent.h"
#include "core/telemetry/AnalyticsPlatform.h"
#include "core/telemetry/CrashReporter.h"

namespace tessary {

class AppContext;

// Which step of the folder tool is current.
enum class FolderCleanFlow : std::uint8_t {
    idle,
    scanning,
    results,
    empty,
    working,
    done,
    corruptedScanning,
    corruptedReview,
    corruptedWorking,
};

// One video in flight in a cleanup run.
struct FolderVideoWorkProgress {
    std::string id;  // the video's path
    std::string name;
    FolderVideoWorkPhase phase = FolderVideoWorkPhase::compressing;
    double fraction = 0;  // of that phase, 0 to 1
    bool operator==(const FolderVideoWorkProgress&) const = default;
};

// One damaged video as the inspection measured it.
struct CorruptedVideoInfo {
    FolderMediaFile file;
    CorruptedStreamStats::Report report;
    std::int64_t estimatedSavedBytes = 0;
    // The scan found no index in it: no report, and it cannot be chosen.
    bool indexMissing = false;
    bool operator==(const CorruptedVideoInfo&) const = default;
};

// The folder tool without its screens: the chosen folder and its scan, the
// user's selection and keeper choices, the cleanup run with its progress and
// remaining time, the history record, and the inspection and re-encoding of
// the damaged videos the scan set apart and the cleanup set aside.
//
// Created on the main thread and only touched there. Every engine runs on the
// given pool (or, for the photo half of a cleanup, beside it) with values
// copied when it starts; callbacks from engine threads are posted to the main
// thread. All work carries the scanEpoch it started with and is applied only
// while that epoch is current (a pick, a cancel, leaving the tool and the
// damaged-video steps raise it), and the end of each run also checks that the
// flow is still the run's own. A scan and an inspection are cancelled through
// the state's stop sources. The user cannot cancel a cleanup or a re-encode;
// quitting (stopForQuit, or destroying the state) stops their video lanes,
// which finish the video in hand, delete the copies that arrive afterwards
// and replace nothing more.
class FolderCleanState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderCleanState)

public:
    using Clock = std::chrono::system_clock;
    // Least time between two remaining-time estimates.
    static constexpr std::chrono::seconds estimateInterval{2};

    // Callbacks handed to engines; callable from any thread.
    using StageHandler = std::function<void(FolderScanStage)>;
    using VideoAnalysisHandler = std::function<void(const FolderVideoProgress&)>;
    using ItemDone = std::function<void(const std::string& name)>;
    using VideoDone = std::function<void(const FolderMediaFile&)>;
    using VideoWorkProgress = std::function<void(const FolderMediaFile&, FolderVideoWorkPhase, double fraction)>;
    using FileStep = std::function<FolderCleanOutcome(const std::vector<FolderMediaFile>&, VideoQuality,
                                                      const ItemDone&, std::stop_token)>;

    struct Engines {
        // Off the main thread; they block until done.
        std::function<FolderScanResult(const std::string& root, VideoQuality, const StageHandler&,
                                       const VideoAnalysisHandler&, std::stop_token)>
            scanner;
        // The copies to trash, with the file each copy's group keeps (by
        // the copy's path).
        std::function<FolderCleanOutcome(const std::vector<FolderMediaFile>&,
                                         const std::map<std::string, FolderMediaFile>& keepers, const ItemDone&)>
            trasher;
        std::function<FolderCleanOutcome(const std::vector<FolderMediaFile>&, const ItemDone&)> photoCompressor;
        std::function<FolderCleanOutcome(const std::vector<FolderMediaFile>&, VideoQuality, FolderVideoOriginalPolicy,
                                         const VideoDone&, const VideoWorkProgress&, std::stop_token)>
            videoCompressor;
        std::function<std::optional<CorruptedStreamStats::Report>(const std::string& path)> corruptedStatsScanner;
        // The damaged videos re-encoded at the given quality.
        FileStep corruptedCompressor;

        // On the main thread, quick.
        // The quality of a scan's estimates and of a re-encode, read when each starts.
        std::function<VideoQuality()> preferredQuality;
        // Read once when a cleanup starts.
        std::function<FolderVideoOriginalPolicy()> videoOriginalPolicy;
        // The user's choice from the results screen, kept where the policy
        // above reads it.
        std::function<void(FolderVideoOriginalPolicy)> storeVideoOriginalPolicy;
        std::function<bool(const std::string& path)> readOnlyChecker;
        // A folder that may never be picked whole.
        std::function<bool(const std::string& path)> isProtected;
        // Queues the record's write; must not block.
        std::function<void(const CleanRecord&)> historyAppender;
        std::function<void(AnalyticsEvent, AnalyticsParameters)> track;
        std::function<void(CrashReporter::Activity, bool active)> setActivity;
        std::function<Clock::time_point()> now;
    };
    // The real engines over the context's environment, settings and history.
    static Engines defaultEngines(AppContext& context);

    FolderCleanState(QThreadPool& pool, Engines engines, QObject* parent = nullptr);
    ~FolderCleanState() override;

    Engines engines;

    FolderCleanFlow flow() const { return flow_; }
    const std::optional<std::string>& rootURL() const { return rootURL_; }
    const std::optional<FolderScanResult>& result() const { return current_->result(); }
    const std::optional<FolderScanStage>& stage() const { return stage_; }
    const std::optional<FolderVideoProgress>& scanVideoProgress() const { return scanVideoProgress_; }
    std::set<std::string> deselected() const { return marks().deselected(); }
    const std::optional<FolderCleanOutcome>& outcome() const { return outcome_; }
    const std::optional<std::string>& pickRefusedPath() const { return pickRefusedPath_; }
    const std::optional<std::string>& pickReadOnlyPath() const { return pickReadOnlyPath_; }
    // Why the last scan or inspection stopped by an error ("The scan
    // stopped: …"), until the screen's alert is dismissed.
    const std::optional<std::string>& failure() const { return failure_; }
    std::int64_t workDone() const { return workDone_; }
    std::int64_t workTotal() const { return workTotal_; }
    const std::optional<std::string>& workCurrentName() const { return workCurrentName_; }
    const std::vector<FolderVideoWorkProgress>& videoProgressItems() const { return videoProgressItems_; }
    double overallFraction() const { return overallFraction_; }
    const std::optional<double>& remainingSeconds() const { return remainingSeconds_; }
    const std::vector<CorruptedVideoInfo>& corruptedInfos() const { return corruptedInfos_; }
    const std::set<std::string>& corruptedSelected() const { return corruptedSelected_; }
    std::int64_t scanEpoch() const { return scanEpoch_; }

    bool isWriting() const;
    bool isBusy() const;

    // The progress lines, with counts in the application's language.
    std::optional<std::string> scanVideoProgressText() const;
    std::string workCountText() const;
    // "Estimating…" while there is no estimate.
    std::string remainingTimeText() const;
    static std::string remainingText(double seconds);

    // Scanning.
    void pick(const std::string& path);
    void cancelScan();
    void backToLanding();
    // The screens clear a refusal when its alert is dismissed.
    void dismissPickRefusal();
    void dismissFailure();

    // Selection and review.
    void toggle(const std::string& url);
    bool isSelected(const std::string& url) const;
    bool allSelected(const std::vector<std::string>& urls) const;
    void setSelected(bool selected, const std::vector<std::string>& urls);
    // The same for every file a section of the result offers, without a
    // list of their paths: one pass over the section's marks.
    bool allSelected(FolderSelection::Section section) const;
    std::size_t offeredCount(FolderSelection::Section section) const;
    void setSelected(bool selected, FolderSelection::Section section);
    void makeKeeper(const std::string& url, FolderScanResult::KeeperGroupKind kind);
    std::int64_t selectedSavedBytes() const { return marks().totals().savedBytes; }
    // The files chosen over every kind, and the videos among them.
    std::int64_t selectedCount() const { return marks().totals().count; }
    std::int64_t selectedVideoCount() const { return marks().totals().videos; }
    // The chosen files whose saving is an estimate (a re-encoding's, known
    // only once it is done).
    std::int64_t selectedEstimateCount() const { return marks().totals().estimates; }
    std::vector<CleanupReviewItem> reviewItems() const;
    bool canExecute(const CleanupReview& review) const;
    // Originals would be deleted for good: the cleanup starts only from a
    // confirmed review then, never from the plain run button.
    bool requiresReview() const;

    // What happens to an original video after its validated replacement.
    FolderVideoOriginalPolicy videoOriginalPolicy() const;
    void setVideoOriginalPolicy(FolderVideoOriginalPolicy policy);

    // The cleanup run.
    void execute(const CleanupReview& review);
    void execute();

    // Damaged videos: those a run's outcome lists once it ran, else, on the
    // results (or the empty result), those the scan set apart. The
    // inspection starts from either and returns there; a re-encode ends on
    // the done screen.
    std::vector<FolderMediaFile> corruptedVideos() const;
    bool hasCorruptedVideos() const;
    std::int64_t corruptedBytes() const;
    void inspectCorruptedVideos();
    void toggleCorrupted(const std::string& url);
    bool isCorruptedSelected(const std::string& url) const;
    bool canCompressCorrupted() const;
    void compressCorruptedVideos();
    void backFromCorruptedReview();

    // Quit: a scan or an inspection stops, a cleanup or a re-encode stops its
    // videos as described above, and whatever they return is dropped.
    void stopForQuit();

signals:
    void flowChanged();
    void rootChanged();
    void resultChanged();
    void stageChanged();
    void scanVideoProgressChanged();
    void selectionChanged();
    void videoOriginalPolicyChanged();
    void outcomeChanged();
    void pickRefusalChanged();
    void failureChanged();
    void workChanged();
    void videoProgressItemsChanged();
    void overallProgressChanged();
    void corruptedChanged();
    // A cleanup or re-encode was handed to the history.
    void historyRecorded();
    // A cleanup or re-encode ended: files below the folder may have been
    // trashed or replaced.
    void filesChanged(const std::string& root);

private:
    struct RunLists {
        std::vector<FolderMediaFile> trash;
        std::map<std::string, FolderMediaFile> keepers;
        std::vector<FolderMediaFile> photos;
        std::vector<FolderMediaFile> videos;
    };
    RunLists runLists() const;
    void runCleanup(bool reviewed);
    // A run whose work stopped by an error, reported against the folder.
    static FolderCleanOutcome stoppedRun(const std::string& root, const std::string& reason);
    static double secondsBetween(Clock::time_point from, Clock::time_point to);

    // Runs `apply` on the main thread if the state still exists and its
    // epoch is still `epoch`; callable from any thread.
    static void post(QPointer<FolderCleanState> guard, std::int64_t epoch,
                     std::function<void(FolderCleanState&)> apply);

    void setFlow(FolderCleanFlow flow);
    void setOutcome(std::optional<FolderCleanOutcome> outcome);
    void setDeselected(const std::set<std::string>& deselected);
    // A new result (or none) with its choices; the totals follow before
    // either is announced.
    void setResult(std::optional<FolderScanResult> result, const std::set<std::string>& deselected);
    // Takes a result and its table, made elsewhere, as the current pair.
    void adopt(std::shared_ptr<FolderPreparedResult> next);
    // Lets a result that is no longer shown go, off the main thread.
    void release(std::shared_ptr<FolderPreparedResult> done);
    FolderSelection& marks() const { return current_->selection(); }
    void setScanProgress(std::optional<FolderScanStage> stage, std::optional<FolderVideoProgress> videoProgress);
    void setRefusals(std::optional<std::string> refused, std::optional<std::string> readOnly);
    void setFailure(std::optional<std::string> failure);
    // A scan whose work stopped by an error: back to the landing, saying why.
    void failScan(const std::string& reason);
    void setCorrupted(std::vector<CorruptedVideoInfo> infos, std::set<std::string> selected);
    void stopBackgroundWork();
    void applyScanResult(std::shared_ptr<FolderPreparedResult> prepared, Clock::time_point started);
    void resetWork(std::int64_t total);
    void beginProgress(FolderWorkMeter meter, Clock::time_point now);
    void publishProgress(Clock::time_point now);
    void itemFinished(const std::string& name);
    void videoFinished(const FolderMediaFile& file);
    void videoProgressed(const FolderMediaFile& file, FolderVideoWorkPhase phase, double fraction,
                         const std::map<std::string, std::size_t>& positions);
    void finishCleanup(FolderCleanOutcome merged, Clock::time_point started, std::int64_t epoch);
    void appendHistory(const FolderCleanOutcome& outcome, double seconds);
    void track(AnalyticsEvent event, AnalyticsParameters parameters = {});
    void setActivity(CrashReporter::Activity activity, bool active);
    Clock::time_point now() const;

    QThreadPool& pool_;
    FolderCleanFlow flow_ = FolderCleanFlow::idle;
    std::optional<std::string> rootURL_;
    // The result with the marks and totals of its files (the table refers
    // to the result's paths): replaced as one, never apart. Never null.
    std::shared_ptr<FolderPreparedResult> current_ = FolderPreparedResult::make(std::nullopt, {});
    std::optional<FolderScanStage> stage_;
    std::optional<FolderVideoProgress> scanVideoProgress_;
    std::optional<FolderCleanOutcome> outcome_;
    std::optional<std::string> pickRefusedPath_;
    std::optional<std::string> pickReadOnlyPath_;
    std::optional<std::string> failure_;
    std::int64_t workDone_ = 0;
    std::int64_t workTotal_ = 0;
    std::optional<std::string> workCurrentName_;
    std::vector<FolderVideoWorkProgress> videoProgressItems_;
    double overallFraction_ = 0;
    std::optional<double> remainingSeconds_;
    std::vector<CorruptedVideoInfo> corruptedInfos_;
    std::set<std::string> corruptedSelected_;
    // Where the inspection of damaged videos started, and returns.
    FolderCleanFlow corruptedOrigin_ = FolderCleanFlow::done;

    std::set<std::string> completedVideoURLs_;
    FolderWorkMeter meter_;
    std::optional<Clock::time_point> lastEstimateAt_;
    std::int64_t scanEpoch_ = 0;
    std::stop_source scanStop_;
    std::stop_source inspectionStop_;
    // The video lanes of the cleanup or re-encode under way.
    std::stop_source runStop_;
};

}  // namespace tessary
