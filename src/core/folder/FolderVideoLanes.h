#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/folder/FolderCleanOutcome.h"
#include "core/folder/FolderModels.h"
#include "core/folder/FolderPlace.h"
#include "core/folder/FolderVideoExport.h"
#include "core/folder/FolderVideoOriginalPolicy.h"
#include "core/folder/FolderVideoReplacement.h"
#include "core/media/VideoFileSnapshot.h"
#include "core/support/SystemLog.h"
#include "platform/Error.h"

namespace tessary {

class CrashReporter;

// The video compression lanes of a folder cleanup: at most three videos at
// once, each exported, checked and (under the delete-originals policy)
// compared with its original in a lane thread of its own, after scratch
// space for it was reserved on its volume. The calling thread schedules the
// lanes and applies their verdicts one at a time (replacing originals,
// recording failures, removing rejected copies), so the outcome needs no
// lock. Stateless between calls; cancelled through the caller's stop token.
namespace FolderCleaner {

// What a lane concluded about one video.
struct VideoLaneVerdict {
    enum class Kind : std::uint8_t {
        sourceChanged,     // the original is no longer the file the scan saw
        exportFailed,      // the exporter gave no copy
        abandoned,         // cancelled once a copy existed (which it may not)
        unreadableOutput,  // the copy's size could not be read
        notSmaller,        // the copy is not smaller than the scanned original (a slimming only)
        invalidOutput,     // the copy failed its sanity checks
        validationFailed,  // the copy does not match the original closely enough
        ready,             // the copy may take the original's place
    };
    Kind kind = Kind::abandoned;
    std::optional<std::filesystem::path> output;
    std::optional<FolderExportFailure> failure;                 // exportFailed
    std::optional<FolderVideoReplacement::Verdict> validation;  // validationFailed
    std::int64_t newSize = 0;                                   // ready
    std::optional<VideoFileSnapshot> outputSnapshot;            // ready

    static VideoLaneVerdict exportFailed(FolderExportFailure failure);
    static VideoLaneVerdict withOutput(Kind kind, std::optional<std::filesystem::path> output);
    static VideoLaneVerdict validationFailed(std::filesystem::path output, FolderVideoReplacement::Verdict verdict);
    static VideoLaneVerdict ready(std::filesystem::path output, std::int64_t newSize,
                                  std::optional<VideoFileSnapshot> outputSnapshot);

    bool operator==(const VideoLaneVerdict&) const = default;
};

// The result of one lane.
struct VideoExportAttempt {
    FolderMediaFile file;
    // Taken when the lane started, through the folder reached below the
    // chosen one, and only when it was still the file the scan saw.
    std::optional<VideoFileSnapshot> originalSnapshot;
    VideoLaneVerdict verdict;
    // The original's folder, held open from the lane's start until its
    // verdict is applied: the lane read the original and wrote its copy
    // through it, and the verdict's paths name entries through it.
    std::shared_ptr<const FolderPlace> place{};
};

// `url` is the video as the scan listed it; `source` the same file as the
// lane reaches it, the one to read and to write the copy beside.
using VideoExporter =
    std::function<ExportResult(const std::string& url, const std::filesystem::path& source, std::stop_token stop)>;
using OutputValidator = std::function<bool(const std::filesystem::path& output, std::optional<double> expectedDuration,
                                           std::stop_token stop)>;
using DeletionValidator = std::function<FolderVideoReplacement::Verdict(
    const std::filesystem::path& original, const std::filesystem::path& output, const ProgressHandler& onProgress,
    std::stop_token stop)>;
using SpaceChecker = std::function<bool(const FolderMediaFile& video)>;
using CapacityReader = std::function<std::optional<std::int64_t>(const std::filesystem::path& folder)>;
using VideoHandler = std::function<void(const FolderMediaFile& video)>;
using VerifyingHandler = std::function<void(const FolderMediaFile& video, double fraction)>;
using TrashOperation = std::function<std::expected<void, Error>(const std::filesystem::path& path)>;

// The lanes' collaborators. Empty functions stand for the defaults named
// beside them. The exporter, the validators and onVerifying run in lane
// threads, concurrently for different videos; the others on the calling
// thread only.
struct VideoLaneSettings {
    int maxConcurrent = defaultVideoConcurrency;  // clamped to 1...3
    FolderVideoOriginalPolicy originalPolicy = FolderVideoOriginalPolicy::trash;
    // A rescue of a damaged video, not a slimming: the readable copy takes
    // the original's place whatever its size (it frees nothing then).
    bool keepLargerCopy = false;
    VideoExporter exporter;               // required
    OutputValidator validator;            // isValidVideo
    DeletionValidator deletionValidator;  // FolderVideoReplacement::check
    SpaceChecker spaceChecker;            // ScratchSpace::hasRoom in the video's scratch folder
    CapacityReader availableCapacity;     // ScratchSpace::availableBytes
    VerifyingHandler onVerifying;         // deep-comparison progress
    VideoHandler onReplaced;              // the original was replaced
    VideoHandler onItemDone;              // the video left the batch, whatever the result
    // How an original leaves: to the user's Trash under the trash policy
    // (FolderCleaner::replace, the photos' swap), through the journalled
    // commit under the delete-originals policy. Both note their replacement
    // in the commit's journal.
    TrashOperation trash;  // Trash::moveToTrash
    FolderVideoReplacement::CommitOptions commit;
    CrashReporter* crashReporter = nullptr;  // the process's reporter when none
    LogSink log = SystemLog::sink();
};

// The lanes of a folder cleanup run over `videos`: the folder exporter at
// `quality` with `context` (whose stop token gives way to the lane's, which
// follows the caller's), its progress passed to onCompressing together with
// the video it belongs to; every other collaborator at its default, the
// other callbacks left to the caller.
[[nodiscard]] VideoLaneSettings runLaneSettings(const std::vector<FolderMediaFile>& videos, VideoQuality quality,
                                                FolderVideoOriginalPolicy policy, const VideoExportContext& context,
                                                VerifyingHandler onCompressing);

// Replaces the videos by smaller re-encoded copies, in list order, at most
// three at a time. Every video that was started or refused for lack of
// space gets one onItemDone after its outcome entries; a stop leaves the
// rest out, deletes the copies that arrive afterwards and replaces nothing
// more.
[[nodiscard]] FolderCleanOutcome compressVideos(const std::vector<FolderMediaFile>& videos,
                                                const VideoLaneSettings& settings, std::stop_token stop = {});

// One lane's work after the original's snapshot and duration were taken:
// export, size, sanity and, under the delete-originals policy, the deep
// comparison, reading the original at `source` (its url when empty).
// Changes nothing on disk but through its collaborators.
[[nodiscard]] VideoLaneVerdict runLane(const FolderMediaFile& file,
                                       const std::optional<VideoFileSnapshot>& originalSnapshot,
                                       std::optional<double> sourceDuration, const VideoLaneSettings& settings,
                                       std::stop_token stop, const std::filesystem::path& source = {});

// Applies one lane's verdict to the batch outcome: replaces the original or
// deletes the copy and records why. `batchSize` labels a failure report.
void applyVerdict(const VideoExportAttempt& attempt, const VideoLaneSettings& settings, std::size_t batchSize,
                  FolderCleanOutcome& outcome);

// The duration the container states, when finite and above 0.
[[nodiscard]] std::optional<double> sourceDuration(const std::filesystem::path& url);

}  // namespace FolderCleaner
}  // namespace tessary
