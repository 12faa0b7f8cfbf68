/*
 * Turns one finished video-tool run into one history record. The general fields are copied first,
 * then a loop over the files builds the items along with both byte totals, and the failures come
 * last.
 */
#include "app/video/VideoToolRecord.h"

#include <algorithm>

#include "core/support/ClampedSum.h"

namespace tessary::VideoToolRecord {

std::optional<CleanRecord> make(const Run& run) {
    if (run.files.empty() && run.failures.empty()) return std::nullopt;
    CleanRecord record;
    record.id = run.id;
    record.date = run.at;
    record.kind = CleanRecordKind::video;
    record.tool = run.tool;
    record.fileCount = static_cast<std::int64_t>(run.files.size());
    record.itemCount = record.fileCount;
    record.failedCount = static_cast<std::int64_t>(run.failures.size());
    // A negative time is raised to 0, so the record holds no duration below zero.
    record.duration = std::max(std::chrono::duration<double>(run.took).count(), 0.0);
    std::int64_t trashed = 0;
    for (const File& file : run.files) {
        // Unknown sizes change nothing rather than a guess. A replaced
        // original is in the Trash: the copy's bytes are new on the disk all
        // the same.
        const std::int64_t size = file.size.value_or(0);
        // Each copy lowers the freed total by its own size: copies of 300 and 200 bytes take 500
        // off, whether or not they replaced an original.
        record.freedBytes -= size;
        if (file.originalSize) trashed = clampedSum(trashed, *file.originalSize);
        CleanRecordItem item;
        item.name = file.path.filename().string();
        item.path = file.path.string();
        item.size = size;
        item.method = run.method;
        item.originalSize = file.originalSize;
        if (file.originalSize) {
            // Without a recorded original path the copy's own path stands in, since the copy now
            // sits where the original was.
            item.originalPath = file.originalPath.value_or(file.path).string();
            item.originalWent = "trash";
        }
        record.items.push_back(std::move(item));
    }
    record.trashedBytes = trashed;
    // With no failures the record's field is left untouched instead of being given an empty list.
    if (!run.failures.empty()) {
        std::vector<CleanFailure> failures;
        for (const Failure& failure : run.failures) {
            CleanFailure entry;
            entry.name = failure.source.filename().string();
            entry.path = failure.source.string();
            entry.reason = CleanFailure::Reason::other;
            // An empty reason sets no detail, so only real text from the tool gets there.
            if (!failure.reason.empty()) entry.detail = failure.reason;
            failures.push_back(std::move(entry));
        }
        record.failures = std::move(failures);
    }
    return record;
}

}  // namespace tessary::VideoToolRecord
