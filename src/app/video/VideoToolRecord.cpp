#include "app/video/VideoToolRecord.h"

#include <algorithm>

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
    record.duration = std::max(std::chrono::duration<double>(run.took).count(), 0.0);
    for (const File& file : run.files) {
        const std::int64_t size = file.size.value_or(0);
        // Unknown sizes change nothing rather than a guess.
        if (file.originalSize) {
            record.freedBytes += file.size ? *file.originalSize - size : 0;
        } else {
            record.freedBytes -= size;
        }
        CleanRecordItem item;
        item.name = file.path.filename().string();
        item.path = file.path.string();
        item.size = size;
        item.method = run.method;
        item.originalSize = file.originalSize;
        record.items.push_back(std::move(item));
    }
    if (!run.failures.empty()) {
        std::vector<CleanFailure> failures;
        for (const Failure& failure : run.failures) {
            CleanFailure entry;
            entry.name = failure.source.filename().string();
            entry.path = failure.source.string();
            entry.reason = CleanFailure::Reason::other;
            if (!failure.reason.empty()) entry.detail = failure.reason;
            failures.push_back(std::move(entry));
        }
        record.failures = std::move(failures);
    }
    return record;
}

}  // namespace tessary::VideoToolRecord
