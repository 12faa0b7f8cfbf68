#pragma once

#include <QObject>
#include <QThreadPool>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "app/MainThreadRelay.h"
#include "app/crop/VideoCropThumbnails.h"
#include "app/video/VideoToolDiscovery.h"
#include "app/video/VideoToolFlow.h"
#include "app/video/VideoToolOriginals.h"
#include "core/crop/VideoBlackBarDetector.h"
#include "core/crop/VideoCropError.h"
#include "core/crop/VideoCropInsets.h"
#include "core/media/VideoFileSnapshot.h"
#include "core/model/CleanRecord.h"
#include "core/model/VideoOriginalOutcome.h"
#include "core/repair/VideoRepairEngine.h"
#include "core/repair/VideoRepairModels.h"
#include "core/support/Uuid.h"
#include "core/telemetry/AnalyticsEvent.h"
#include "core/telemetry/AnalyticsPlatform.h"
#include "platform/Error.h"

namespace tessary {

// One analysed video of a folder with a usable proposed crop.
struct VideoCropCandidate {
    std::filesystem::path url;
    VideoCropAnalysis analysis;
    // The crop to apply: the suggestion at first, then what the user set.
    VideoCropInsets insets;
    // Taken before the analysis and confirmed unchanged right after it.
    std::optional<VideoFileSnapshot> snapshot;

    const std::filesystem::path& id() const { return url; }
    // What the crop keeps, in shown pixels; none when the insets are unusable.
    std::optional<VideoCropRect> outputRect() const { return insets.rect(analysis.displaySize); }
    bool operator==(const VideoCropCandidate&) const = default;
};

// One video of a folder crop run.
struct VideoCropBatchResult {
    std::filesystem::path source;
    std::optional<std::filesystem::path> output;
    std::optional<VideoCropError> error;  // absent when the copy was made
    std::optional<VideoFileSnapshot> sourceSnapshot;
    std::optional<VideoFileSnapshot> outputSnapshot;
    VideoOriginalOutcome original = VideoOriginalOutcome::kept;

    const std::filesystem::path& id() const { return source; }
    // The copy's path, when it was made.
    const std::optional<std::filesystem::path>& outputURL() const { return output; }
    // The copy lies beside its source (a crop writes it there) and both
    // snapshots exist: only such originals may be replaced by their copies.
    bool besideOriginal() const { return output && sourceSnapshot && outputSnapshot; }
    // The copy took its original's place at `url`.
    void moveOutput(const std::filesystem::path& url) { output = url; }
    // The failure's text in the language in force.
    std::optional<std::string> reason() const;
    bool operator==(const VideoCropBatchResult&) const = default;
};

// Where the folder crop stands: nothing chosen, the walk, the analyses, the
// review of the candidates, the cropping of the chosen ones, its completion.
enum class VideoCropBatchPhase { idle, finding, analyzing, review, exporting, done };

// The folder crop tool without its screens: finds the videos of a folder,
// proposes a crop for each by black-bar detection, crops the chosen ones one
// after the other into "-cropped" copies beside them (each checked against
// its source), and finally trashes or keeps the originals of the copies.
//
// Owned by the Photos state for the program's life; lives on the main thread
// and is only touched there. Its engine calls run on the given pool, one at a
// time, and come back as queued continuations. cancel() requests a stop
// through the session's stop source, which the folder walk, the detector,
// the exporter and the validator poll; the run then ends at its next check.
// Progress reports arrive from any thread and are applied only while the
// work they name (activeWorkID, renewed per scan and per exported file) is
// still current and the session is still in that work's phase. The phase and
// the progress, the folder walk and the decision on the originals are the
// folder tools' shared parts (VideoToolFlow, VideoToolDiscovery,
// VideoToolOriginals).
class VideoCropBatchSession final : public QObject,
                                    public VideoToolFlow<VideoCropBatchSession, VideoCropBatchPhase>,
                                    public VideoToolOriginals<VideoCropBatchSession, VideoCropBatchResult> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoCropBatchSession)

public:
    using Phase = VideoCropBatchPhase;

    // A video whose analysis failed and why. The failure is kept, not its
    // text, so that a list shown again after a language switch tells it in
    // the new language.
    struct Failure {
        std::filesystem::path url;
        VideoCropError error;

        // The reason shown, in the language in force.
        std::string reason() const { return error.message(); }

        const std::filesystem::path& id() const { return url; }
        bool operator==(const Failure&) const = default;
    };

    using Result = VideoCropBatchResult;

    using FolderPicker = std::function<std::optional<std::filesystem::path>()>;
    using Discoverer = VideoToolDiscovery::Discoverer;
    using Analyzer =
        std::function<std::expected<VideoCropAnalysis, VideoCropError>(const std::filesystem::path&, std::stop_token)>;
    using Exporter = std::function<std::expected<void, VideoCropError>(
        const std::filesystem::path& source, const std::filesystem::path& destination, const VideoCropInsets& insets,
        const std::function<void(double)>& onProgress, std::stop_token)>;
    using Validator = std::function<bool(const std::filesystem::path& original, const std::filesystem::path& output,
                                         std::stop_token)>;
    using Trasher = std::function<std::expected<void, Error>(const std::filesystem::path&)>;
    using Tracker = std::function<void(AnalyticsEvent, AnalyticsParameters)>;

    // Discoverer, analyzer, exporter and validator run on the pool; the
    // others on the main thread.
    struct Engines {
        // The panel belongs to the screens, which set it; without one the
        // session is given no folder.
        FolderPicker folderPicker;
        Discoverer discoverer;
        Analyzer analyzer;
        Exporter exporter;
        Validator replacementValidator;
        Trasher trasher;
        Tracker track;
        // Records a finished run in the cleanup history; returns at once.
        std::function<void(CleanRecord)> historyAppender;
    };
    // The repair tool's folder walk, the black-bar detector, the crop
    // exporter, the folder cleanup's replacement check, the user's Trash and
    // the shared usage-event tracker; no picker.
    static Engines defaultEngines();

    VideoCropBatchSession(QThreadPool& pool, Engines engines, QObject* parent = nullptr);
    ~VideoCropBatchSession() override;

    Engines engines;

    const std::optional<std::filesystem::path>& sourceDirectory() const { return sourceDirectory_; }
    const std::vector<VideoCropCandidate>& candidates() const { return candidates_; }
    const std::set<std::filesystem::path>& selected() const { return selected_; }
    const std::vector<Failure>& failures() const { return failures_; }
    std::int64_t noSuggestionCount() const { return noSuggestionCount_; }
    std::int64_t unreadableLocations() const { return unreadableLocations_; }
    // Why the folder walk failed, in the language in force.
    std::optional<std::string> scanError() const;
    bool stopped() const { return stopped_; }
    bool isCancelling() const { return isCancelling_; }
    const VideoDiscoveryProgress& discoveryProgress() const { return discoveryProgress_; }
    // The candidates' pictures for the lists; emptied by each scan.
    VideoCropThumbnails& thumbnails() { return thumbnails_; }

    // Finding, analyzing or exporting.
    bool isBusy() const;
    // The candidates, in list order, that are selected and whose insets
    // crop something usable.
    std::vector<VideoCropCandidate> selectedCandidates() const;
    bool allCandidatesSelected() const;
    bool canExport() const;

    // False while busy or when the picker gives no folder; otherwise starts
    // a scan of the picked folder and gives true.
    bool chooseFolder();
    // Finds and analyses the videos of `folder`; ignored while busy.
    void scan(const std::filesystem::path& folder);
    void selectAllCandidates();
    void deselectAllCandidates();
    void setSelected(const std::filesystem::path& url, bool isSelected);
    // Replaces the crop of the candidate `url` when the new one is usable for
    // it; in review only.
    void updateRegion(const std::filesystem::path& url, const VideoCropInsets& insets);

    // Crops the selected candidates one after the other; in review only.
    void exportSelected();
    // Asks the scan or the run to stop; once, and only while busy.
    void cancel();
    // Drops the cropped videos from the list and returns to the review.
    void backToReview();

signals:
    void phaseChanged();
    void candidatesChanged();
    void selectedChanged();
    void failuresChanged();
    void resultsChanged();
    // completed, total, fraction, currentName, stopped, isCancelling
    void progressChanged();
    void discoveryProgressChanged();
    // sourceDirectory, scanError, unreadableLocations, noSuggestionCount
    void folderChanged();
    void removalsChanged();
    void originalsDecidedChanged();

private:
    friend class VideoToolFlow<VideoCropBatchSession, VideoCropBatchPhase>;
    friend class VideoToolOriginals<VideoCropBatchSession, VideoCropBatchResult>;
    using Relay = MainThreadRelay<VideoCropBatchSession>;
    using FileList = std::shared_ptr<const std::vector<std::filesystem::path>>;
    using ItemList = std::shared_ptr<const std::vector<VideoCropCandidate>>;
    struct NewFile {
        std::filesystem::path path;
        VideoFileSnapshot snapshot;
    };

    void analyzeNext(const FileList& files, std::size_t index);
    void finishScan();
    void exportNext(const ItemList& items, std::size_t index);
    void validate(const ItemList& items, std::size_t index, NewFile file);
    void finishItem(const ItemList& items, std::size_t index, std::optional<Result> result,
                    const std::optional<NewFile>& rejected);
    void finishRun();
    void trackOriginals(std::int64_t trashed, std::int64_t failed, bool removed);
    void applyDiscoveryProgress(const Uuid& work, const VideoDiscoveryProgress& progress);
    void applyExportProgress(const Uuid& work, double share);

    QThreadPool& pool_;
    VideoCropThumbnails thumbnails_;
    std::shared_ptr<Relay> relay_;
    std::stop_source stop_;

    std::optional<std::filesystem::path> sourceDirectory_;
    std::vector<VideoCropCandidate> candidates_;
    std::set<std::filesystem::path> selected_;
    std::vector<Failure> failures_;
    std::int64_t noSuggestionCount_ = 0;
    std::int64_t unreadableLocations_ = 0;
    std::optional<VideoRepairEngine::DiscoveryFailure> scanError_;
    bool stopped_ = false;
    bool isCancelling_ = false;
    VideoDiscoveryProgress discoveryProgress_;
};

}  // namespace tessary
