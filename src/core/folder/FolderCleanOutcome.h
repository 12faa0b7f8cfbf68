#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/folder/FolderModels.h"

namespace tessary {

// What one step of a folder cleanup did (trashing, photo recompression,
// video compression, damaged-video re-encoding), and, merged step by step,
// what the whole run did. A plain value: each step builds its own and the
// caller merges them in step order.
struct FolderCleanOutcome {
    struct DroppedFrameRecord {
        std::string name;  // the video's file name
        std::int64_t frames = 0;
        std::int64_t kept = 0;
        // The video's path: two videos of one name in different folders
        // are told apart by it ("" where a step did not give one).
        std::string path{};
        bool operator==(const DroppedFrameRecord&) const = default;
    };

    // A file the run changed, as the history keeps it: a trashed file at the
    // path it had, a replaced one at the path its smaller copy now has.
    struct ChangedFile {
        std::string path;
        std::int64_t size = 0;  // the trashed file's size, or the copy's
        // The original's size, for a file replaced by a copy.
        std::optional<std::int64_t> originalSize{};
        // For a file replaced by a copy: where the original was, and
        // whether it was deleted for good rather than moved to the Trash.
        std::optional<std::string> originalPath{};
        bool originalDeleted = false;
        bool operator==(const ChangedFile&) const = default;
    };

    // At most this many failures keep a reason text.
    static constexpr std::size_t maxFailureDetails = 5;

    // What the run saves once the Trash is emptied: the trashed files, and
    // each replaced original less its copy.
    std::int64_t freedBytes = 0;
    // Of that, where the bytes are now: moved to the Trash (the files still
    // take their space there), and gone from the disk (an original deleted
    // for good less its copy).
    std::int64_t trashedBytes = 0;
    std::int64_t diskFreedBytes = 0;
    int processed = 0;
    int permanentlyDeletedVideoOriginals = 0;
    std::vector<std::string> failed;          // file names, in the order recorded
    std::vector<std::string> failureDetails;  // "name — reason", the first five failures
    // The path of each failed file and of each detail's file, in step with
    // the two lists above ("" where a step did not give one): names alone
    // do not tell two files of one name in different folders apart.
    std::vector<std::string> failedPaths;
    std::vector<std::string> failureDetailPaths;
    std::vector<FolderMediaFile> corruptedVideos;
    std::int64_t droppedFrames = 0;
    std::vector<DroppedFrameRecord> droppedFrameRecords;
    std::vector<ChangedFile> changedFiles;
    // Every failure's reason, in step with `failed`: the history names
    // them all, not only the first five.
    std::vector<std::string> failureReasons;

    bool operator==(const FolderCleanOutcome&) const = default;

    // Everything attempted failed: nothing processed and at least one failure.
    [[nodiscard]] bool succeededNothing() const { return processed == 0 && !failed.empty(); }

    // Lists the name (and the file's path); keeps "name — reason" while fewer
    // than five details exist.
    void recordFailure(std::string_view name, std::string_view reason, std::string_view path = {});
    // Forgets every failure of the files at `paths`, details included.
    void forgetFailures(const std::set<std::string>& paths);
    // Adds the other's counts and appends its lists; the details stay capped.
    void merge(const FolderCleanOutcome& other);

    struct DroppedFrameDigest {
        std::vector<DroppedFrameRecord> shown;  // the most damaged first
        std::int64_t restCount = 0;
        std::int64_t restKept = 0;
        std::int64_t restTotal = 0;  // dropped plus kept frames of the rest
        bool operator==(const DroppedFrameDigest&) const = default;
    };
    // The `limit` records with most dropped frames (stable among equals) and
    // the totals of the others; nothing is shown for a limit below 1.
    [[nodiscard]] DroppedFrameDigest droppedFrameDigest(int limit) const;
};

// "name — reason", the form of a failure detail.
[[nodiscard]] std::string folderFailureDetail(std::string_view name, std::string_view reason);

}  // namespace tessary
