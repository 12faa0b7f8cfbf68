#include "core/folder/FolderCleanOutcome.h"

#include <algorithm>

namespace tessary {

std::string folderFailureDetail(std::string_view name, std::string_view reason) {
    std::string text(name);
    text += " \u2014 ";
    text += reason;
    return text;
}

void FolderCleanOutcome::recordFailure(std::string_view name, std::string_view reason) {
    failed.emplace_back(name);
    if (failureDetails.size() < maxFailureDetails) failureDetails.push_back(folderFailureDetail(name, reason));
}

void FolderCleanOutcome::merge(const FolderCleanOutcome& other) {
    freedBytes += other.freedBytes;
    processed += other.processed;
    permanentlyDeletedVideoOriginals += other.permanentlyDeletedVideoOriginals;
    droppedFrames += other.droppedFrames;
    failed.insert(failed.end(), other.failed.begin(), other.failed.end());
    corruptedVideos.insert(corruptedVideos.end(), other.corruptedVideos.begin(), other.corruptedVideos.end());
    droppedFrameRecords.insert(droppedFrameRecords.end(), other.droppedFrameRecords.begin(),
                               other.droppedFrameRecords.end());
    for (const auto& detail : other.failureDetails) {
        if (failureDetails.size() >= maxFailureDetails) break;
        failureDetails.push_back(detail);
    }
}

FolderCleanOutcome::DroppedFrameDigest FolderCleanOutcome::droppedFrameDigest(int limit) const {
    auto sorted = droppedFrameRecords;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const DroppedFrameRecord& a, const DroppedFrameRecord& b) { return a.frames > b.frames; });
    const std::size_t shownCount = limit < 1 ? 0 : std::min(static_cast<std::size_t>(limit), sorted.size());
    DroppedFrameDigest digest;
    digest.shown.assign(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(shownCount));
    for (std::size_t i = shownCount; i < sorted.size(); ++i) {
        ++digest.restCount;
        digest.restKept += sorted[i].kept;
        digest.restTotal += sorted[i].frames + sorted[i].kept;
    }
    return digest;
}

}  // namespace tessary
