#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/repair/RepairTranscoder.h"
#include "core/repair/VideoRepairModels.h"
#include "platform/Error.h"
#include "platform/media/StreamDecodeCheck.h"

namespace tessary {

// The engine of the video repair tool: finds the videos of a folder, judges
// each for damaged streams and writes repaired copies. Stateless functions
// that block the calling thread (the session runs them on its pool); each
// polls its stop token and reports progress through a callback that may be
// called from any thread.
namespace VideoRepairEngine {

// Why a folder walk gave no result. A stop request is an outcome of its own.
struct DiscoveryFailure {
    enum class Kind : std::uint8_t {
        cancelled,
        notReadableFolder,  // not a folder, or a folder that cannot be read
        unreadable,         // the folder cannot be examined or listed
        interrupted,        // the walk stopped by an error; its reason is `error.message`
    };
    Kind kind = Kind::unreadable;
    Error error;

    // The text shown to the user (cancelled has none).
    [[nodiscard]] std::string message() const;
};

using DiscoveryProgress = std::function<void(const VideoDiscoveryProgress&)>;

// Walks `folder` (a final link is resolved first) and everything below it
// for video files: a name with a video extension, else the content type the
// folder cleanup gives the file (the first bytes of a file of an unknown
// name and of some size announce a movie). Hidden entries, the insides of packages (app bundles, photo
// libraries, ...) and symbolic links are never entered or counted. Reports a
// first record before the walk, at most one per 0.15 s during it and the
// final counts after it (none after a stop). Files come back in the file
// manager's order of their full paths.
[[nodiscard]] std::expected<VideoRepairDiscovery, DiscoveryFailure> videos(const std::filesystem::path& folder,
                                                                           const DiscoveryProgress& onProgress,
                                                                           std::stop_token stop = {});

// True for a name whose extension marks a video.
[[nodiscard]] bool hasVideoExtension(std::string_view name);

// How long the decode of one file's check may take: a long film is judged
// on what was decoded by then, and a stream no decoder can start is given up
// after the first few hundred packets whatever the time.
inline constexpr std::chrono::seconds kInspectionTime{120};
// The bounds of the decode of inspect(): kInspectionTime, default otherwise.
[[nodiscard]] StreamDecodeCheck::DecodeBounds inspectionBounds();

// The verdict for one file; never fails (a file that cannot be judged is
// unavailable, with the reason). The look at the boxes the folder cleanup
// takes comes first (a file without its index is damaged beyond repair, one
// cut inside its media data is damaged), then the video stream's
// statistics, of the samples' structure or else of a decode; the audio is
// decoded only when the video stream is intact. Damage in a stream the
// re-encode cannot read is damagedNotRepairable.
[[nodiscard]] VideoRepairInspection inspect(const std::filesystem::path& file, std::stop_token stop = {});

// Why a repair wrote no copy.
struct RepairFailure {
    enum class Kind : std::uint8_t {
        cancelled,
        sourceChanged,      // missing or not a regular file at the start
        unsupportedFormat,  // not exactly one video track and at most one audio track
        validation,         // the copy failed its check, or the source changed meanwhile
        transcode,          // the re-encoder's failure
        fileSystem,         // the scratch folder, the flush or the final move
        interrupted,        // the work stopped by an error; its reason is `error->message`
    };
    Kind kind = Kind::fileSystem;
    std::optional<FolderExportFailure> transcode;
    std::optional<Error> error;

    // The text shown to the user.
    [[nodiscard]] std::string message() const;
    bool operator==(const RepairFailure&) const = default;
};

using Progress = std::function<void(double)>;

struct Tools {
    RepairTranscoder::Transcode transcode;
    // Scratch items older than this are purged from the destination folder
    // before a repair starts.
    std::chrono::seconds staleScratchAge{3600};
    // The replacement journal whose names that purge spares
    // (ScratchSpace::defaultJournalPath() when none).
    std::optional<std::filesystem::path> replacementJournal{};

    // The environment's tools and replacement journal.
    static Tools from(const Environment& environment);
};

// Scratch folders of one repair begin with this.
inline constexpr std::string_view kScratchPrefix = ".morvanta-repair-";
// The largest difference between the copy's and the source's durations.
inline constexpr double kDurationTolerance = 0.25;
// The check of a copy's duration: both finite and at most kDurationTolerance
// apart (exactly 0.25 s passes).
[[nodiscard]] bool withinDurationTolerance(double copySeconds, double sourceSeconds);

// Re-encodes `source` into a scratch folder inside `destinationFolder`,
// checks the result (one video track, the source's number of audio tracks, a
// duration within 0.25 s of the source's, every track decoding to its end)
// and publishes it under the first free "-repaired" name; an existing file
// is never replaced. The source is never written. Every way out removes the
// scratch folder. Progress: the re-encode's share scaled to 0.9, then 0.92
// once it is done, then 1.0 once the copy is in place. The re-encode itself
// runs to its end; the stop token is looked at before and after it and after
// the check.
[[nodiscard]] std::expected<VideoRepairOutput, RepairFailure> repair(const std::filesystem::path& source,
                                                                     const std::filesystem::path& destinationFolder,
                                                                     const Tools& tools, const Progress& onProgress,
                                                                     std::stop_token stop = {});

// The first free repaired-copy name for `source` in `folder`:
// "NAME-repaired.EXT", then "NAME-repaired-1.EXT" up to "-999", then
// "NAME-repaired-<UUID>.EXT". A name is free when nothing (not even a
// dangling link) is there and it is not the source itself.
[[nodiscard]] std::filesystem::path availableDestination(const std::filesystem::path& source,
                                                         const std::filesystem::path& folder, std::string_view ext);

}  // namespace VideoRepairEngine
}  // namespace tessary
