#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/media/VideoFileSnapshot.h"
#include "core/support/SystemLog.h"
#include "platform/Error.h"

namespace tessary {

// Whether a re-encoded video carries the same content as its original, and
// the replacement that puts a validated copy in the original's place and
// deletes the original for good, through a backup of it that can be undone
// at every step (and at the next start, after a crash). Stateless; every
// operation blocks the calling thread and may run in several lanes at once.
namespace FolderVideoReplacement {

enum class Verdict : std::uint8_t {
    passed,
    damagedSource,  // the original itself is damaged: nothing can vouch for a copy
    unverifiable,   // no readable form of the original
    mismatch,       // the copy differs, or the check was cut short
};
[[nodiscard]] std::string_view caseName(Verdict verdict);
// The reason shown beside the file name; none for passed.
[[nodiscard]] std::optional<std::string> failureReason(Verdict verdict);

// Receives the overall fraction 0..1, from the checking thread.
using ProgressHandler = std::function<void(double)>;

// Decodes every compared track of both files completely and compares
// duration (0.25 s), track layout, each track's span (0.25 s), the video
// frame count and the audio channels (the copy may have more, never fewer).
// A stop request ends the check at the next sample with mismatch, without a
// log line. Failed comparisons are logged (category "FolderClean") with the
// original's file name; temporary forms of the original are removed on every
// path. The output is held in use meanwhile, so no scratch purge removes it.
[[nodiscard]] Verdict check(const std::filesystem::path& original, const std::filesystem::path& output,
                            const ProgressHandler& onProgress = {}, std::stop_token stop = {},
                            const LogSink& log = SystemLog::sink());
[[nodiscard]] bool validates(const std::filesystem::path& original, const std::filesystem::path& output,
                             const ProgressHandler& onProgress = {}, std::stop_token stop = {},
                             const LogSink& log = SystemLog::sink());

// The progress weights of the compared tracks, in decoding order: a picture
// weighs its area, sound 2 % of the largest picture (at least 1).
struct TrackWeightInput {
    bool isVideo = false;
    int width = 0;
    int height = 0;
};
[[nodiscard]] std::vector<double> progressWeights(const std::vector<TrackWeightInput>& tracks);

// The start of every backup name; the backup lies beside the original as
// backupPrefix + UUID + "." + the original's extension.
inline constexpr std::string_view backupPrefix = "Morvanta-Original-";

// Why a commit did not happen, or did not finish.
struct CommitError {
    enum class Kind : std::uint8_t {
        cancelled,         // asked to stop; everything is as it was
        changed,           // original or output not as validated, or the output is the original
        fileSystem,        // a step failed; everything is as it was (error says why)
        originalRetained,  // the roll-back failed: the original lives at backupPath
    };
    Kind kind = Kind::changed;
    std::optional<Error> error;
    std::string backupPath;

    // The text shown beside the file name.
    [[nodiscard]] std::string localizedDescription() const;
    bool operator==(const CommitError&) const = default;
};

using MoveOperation =
    std::function<std::expected<void, Error>(const std::filesystem::path& from, const std::filesystem::path& to)>;
using RemoveOperation = std::function<std::expected<void, Error>(const std::filesystem::path& path)>;

struct CommitOptions {
    // Default: a rename that never replaces an existing entry.
    MoveOperation move;
    // Default: a permanent deletion of the file (a link is not followed).
    RemoveOperation remove;
    // Where the replacement is noted while the backup exists, so that the
    // recovery step at the next start can undo it after a crash. Default:
    // defaultJournalPath().
    std::optional<std::filesystem::path> journal;
    // The folder the user chose: the original is reached again below it
    // without following a link or entering another mount (empty: the
    // original's own folder). The moves and the removal are handed paths
    // through the folder so reached.
    std::string root;
};

// Puts the validated `output` (a file in the original's folder) in the place
// of `original` and deletes the original for good, once the original,
// reached again below `options.root`, is the file `snapshot` names (a link
// or a mount on the way, or another file, is changed): the output takes the
// original's file times and mode, the original is renamed to its backup
// name, the output takes the destination name (the original's, or with `newExtension` the
// first free name beside it), the folder is flushed, both are checked
// against the snapshots, and only then is the backup removed. Any failure
// before that rolls back (output to its own name, backup to the original's)
// and reports what failed; a roll-back that fails reports originalRetained
// with the backup's path.
[[nodiscard]] std::expected<void, CommitError> commit(const std::filesystem::path& original,
                                                      const std::filesystem::path& output,
                                                      const VideoFileSnapshot& snapshot,
                                                      const VideoFileSnapshot& validatedOutput,
                                                      const std::optional<std::string>& newExtension,
                                                      const CommitOptions& options = {}, std::stop_token stop = {});

}  // namespace FolderVideoReplacement
}  // namespace tessary
