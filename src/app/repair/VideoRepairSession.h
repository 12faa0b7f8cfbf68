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
#include "app/video/VideoToolDiscovery.h"
#include "app/video/VideoToolFlow.h"
#include "app/video/VideoToolOriginals.h"
#include "core/media/VideoFileSnapshot.h"
#include "core/model/CleanRecord.h"
#include "core/model/VideoOriginalOutcome.h"
#include "core/repair/VideoRepairEngine.h"
#include "core/repair/VideoRepairModels.h"
#include "core/support/Environment.h"
#include "core/support/Uuid.h"
#include "core/telemetry/AnalyticsEvent.h"
#include "core/telemetry/AnalyticsPlatform.h"
#include "platform/Error.h"

namespace tessary {

// One video of a repair run.
struct VideoRepairResult {
    std::filesystem::path source;
    std::optional<VideoRepairOutput> output;  // absent when the repair failed
    // Why the repair failed; kept, not its text, so that a list shown
    // again after a language switch tells it in the new language.
    std::optional<VideoRepairEngine::RepairFailure> error;
    std::optional<VideoFileSnapshot> sourceSnapshot;
    std::optional<VideoFileSnapshot> outputSnapshot;
    VideoOriginalOutcome original = VideoOriginalOutcome::kept;

    const std::filesystem::path& id() const { return source; }
    // The copy's path, when it was made.
    std::optional<std::filesystem::path> outputURL() const;
    // The failure's text in the language in force.
    std::optional<std::string> reason() const;
    // The copy lies in the source's own folder and both snapshots exist:
    // only such originals may be replaced by their copies.
    bool besideOriginal() const;
    // The copy took its original's place at `url`.
    void moveOutput(const std::filesystem::path& url) { output->url = url; }
    bool operator==(const VideoRepairResult&) const = default;
};

// Where the repair tool stands: nothing chosen, the walk, the checks, the
// review of the checked videos, the repairs of the chosen ones, their
// completion.
enum class VideoRepairPhase { idle, finding, checking, review, repairing, done };

// The video repair tool without its screens: finds the videos of a folder,
// checks each for damaged streams, repairs the ones the user ticks one after
// the other and finally trashes or keeps the originals of the copies saved
// beside them.
//
// Owned by the Photos state for the program's life; lives on the main thread
// and is only touched there. Its engine calls run on the given pool, one at a
// time, and their results come back to the main thread as queued
// continuations. A folder walk is cancelled through the session's stop
// source; checks and repairs are never interrupted: a stop request lets the
// file in hand finish and starts no other. Progress reports arrive from any
// thread and are applied only while the work they name (activeWorkID, renewed
// at each folder walk and before and after each repaired file) is still
// current and the session is still in that work's phase. The phase and the
// progress, the folder walk and the decision on the originals are the folder
// tools' shared parts (VideoToolFlow, VideoToolDiscovery, VideoToolOriginals).
class VideoRepairSession final : public QObject,
                                 public VideoToolFlow<VideoRepairSession, VideoRepairPhase>,
                                 public VideoToolOriginals<VideoRepairSession, VideoRepairResult> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoRepairSession)

public:
    using Phase = VideoRepairPhase;

    using Result = VideoRepairResult;

    using Inspector = std::function<VideoRepairInspection(const std::filesystem::path&)>;
    using Discoverer = VideoToolDiscovery::Discoverer;
    using Repairer = std::function<std::expected<VideoRepairOutput, VideoRepairEngine::RepairFailure>(
        const std::filesystem::path& source, const std::filesystem::path& folder,
        const VideoRepairEngine::Progress& onProgress)>;
    using FolderPicker = std::function<std::optional<std::filesystem::path>()>;
    using WritableFolder = std::function<bool(const std::filesystem::path&)>;
    using Trasher = std::function<std::expected<void, Error>(const std::filesystem::path&)>;
    using Tracker = std::function<void(AnalyticsEvent, AnalyticsParameters)>;

    // Inspector, discoverer and repairer run on the pool; the others on the
    // main thread.
    struct Engines {
        Inspector inspector;
        Discoverer discoverer;
        Repairer repairer;
        // The panels belong to the screens, which set them; without one the
        // session is given no folder.
        FolderPicker folderPicker;
        FolderPicker destinationPicker;
        WritableFolder writableFolder;
        Trasher trasher;
        Tracker track;
        // Records a finished run in the cleanup history; returns at once.
        std::function<void(CleanRecord)> historyAppender;
    };
    // The repair engine over `environment`, the file system's own access
    // check, the user's Trash and the shared usage-event tracker; no pickers.
    static Engines defaultEngines(const Environment& environment);

    VideoRepairSession(QThreadPool& pool, Engines engines, QObject* parent = nullptr);
    ~VideoRepairSession() override;

    Engines engines;

    const std::vector<VideoRepairInspection>& inspections() const { return inspections_; }
    const std::set<std::filesystem::path>& selected() const { return selected_; }
    bool stopRequested() const { return stopRequested_; }
    const std::optional<std::filesystem::path>& destination() const { return destination_; }
    const std::optional<std::filesystem::path>& sourceDirectory() const { return sourceDirectory_; }
    // Why the folder walk failed, in the language in force.
    std::optional<std::string> scanError() const;
    std::int64_t unreadableLocations() const { return unreadableLocations_; }
    std::int64_t discoveredCount() const { return discoveredCount_; }
    const VideoDiscoveryProgress& discoveryProgress() const { return discoveryProgress_; }

    // Finding, checking or repairing.
    bool isBusy() const;
    // In review with at least one selected repairable video.
    bool canRepair() const;
    // The selected repairable videos in the order of the inspections.
    std::vector<std::filesystem::path> selectedFiles() const;

    // False while busy or when the picker gives no folder; otherwise starts
    // on the picked folder and gives true.
    bool chooseFolder();
    // Finds and checks the videos of `folder`; ignored while busy.
    void inspectFolder(const std::filesystem::path& folder);
    // Checks exactly these files (duplicates dropped); ignored while busy or
    // for an empty list.
    void inspect(const std::vector<std::filesystem::path>& files);
    void stopAfterCurrent();

    // The review's ticks.
    void setSelected(const std::filesystem::path& file, bool isSelected);

    // Asks for a destination folder once when a selected video's own folder
    // is not writable (no run when none is given), then repairs the
    // selection one file after the other.
    void repairSelected();
    void backToReview();

signals:
    void phaseChanged();
    void inspectionsChanged();
    void selectedChanged();
    void resultsChanged();
    // currentName, completed, total, fraction, stopRequested
    void progressChanged();
    void discoveryProgressChanged();
    // sourceDirectory, destination, scanError, unreadableLocations, discoveredCount
    void folderChanged();
    void removalsChanged();
    void originalsDecidedChanged();

private:
    friend class VideoToolFlow<VideoRepairSession, VideoRepairPhase>;
    friend class VideoToolOriginals<VideoRepairSession, VideoRepairResult>;
    using Relay = MainThreadRelay<VideoRepairSession>;
    using FileList = std::shared_ptr<const std::vector<std::filesystem::path>>;

    void resetInspection();
    void check(std::vector<std::filesystem::path> files);
    void checkNext(const FileList& files, std::size_t index);
    void finishCheck();
    void startRepair(std::optional<std::filesystem::path> elsewhere);
    void repairNext(const FileList& files, std::size_t index);
    void finishRepairOf(const FileList& files, std::size_t index, Result result);
    void finishRun();
    void trackOriginals(std::int64_t trashed, std::int64_t failed, bool removed);
    void applyDiscoveryProgress(const Uuid& work, const VideoDiscoveryProgress& progress);
    void applyRepairProgress(const Uuid& work, double value);

    QThreadPool& pool_;
    std::shared_ptr<Relay> relay_;
    std::stop_source findStop_;

    std::vector<VideoRepairInspection> inspections_;
    std::set<std::filesystem::path> selected_;
    bool stopRequested_ = false;
    std::optional<std::filesystem::path> destination_;
    std::optional<std::filesystem::path> sourceDirectory_;
    std::optional<VideoRepairEngine::DiscoveryFailure> scanError_;
    std::int64_t unreadableLocations_ = 0;
    std::int64_t discoveredCount_ = 0;
    VideoDiscoveryProgress discoveryProgress_;
};

}  // namespace tessary
