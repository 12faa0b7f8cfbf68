#include "app/video/VideoToolRecord.h"

#include <algorithm>

namespace tessary::VideoToolRecord {

std::optional<CleanRecord> make(const std::vector<Copy>& copies, std::int64_t failed,
                                std::chrono::steady_clock::duration took, const std::string& method, Date at) {
    if (copies.empty() && failed == 0) return std::nullopt;
    CleanRecord record;
    record.date = at;
    record.kind = CleanRecordKind::video;
    record.fileCount = static_cast<std::int64_t>(copies.size());
    record.itemCount = record.fileCount;
    record.failedCount = failed;
    record.duration = std::max(std::chrono::duration<double>(took).count(), 0.0);
    for (const Copy& copy : copies) {
        record.items.push_back(
            CleanRecordItem{copy.path.filename().string(), copy.path.string(), copy.size.value_or(0), method});
    }
    return record;
}

}  // namespace tessary::VideoToolRecord
