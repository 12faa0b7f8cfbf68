/*
 * Collects what a cleanup did: records failures, drops those of given paths, adds one outcome to
 * another and condenses the dropped-frame records. Its lists run in parallel: a failed name, its
 * path and its reason share an index, and so do a detail and its path. The companion lists may be
 * shorter than the leading one, so merge and forgetFailures first pad them with empty strings.
 */
#include "core/folder/FolderCleanOutcome.h"

#include <algorithm>

namespace tessary {

std::string folderFailureDetail(std::string_view name, std::string_view reason) {
    std::string text(name);
    text += " \u2014 ";
    text += reason;
    return text;
}

void FolderCleanOutcome::recordFailure(std::string_view name, std::string_view reason, std::string_view path) {
    // Earlier failures without a reason get an empty one, so that the new reason lands at the new
    // name's index: with 2 names and no reasons, it goes to index 2.
    failureReasons.resize(failed.size());
    failed.emplace_back(name);
    failedPaths.emplace_back(path);
    failureReasons.emplace_back(reason);
    // The cap covers the details only; a sixth failure still enters the three full lists.
    if (failureDetails.size() < maxFailureDetails) {
        failureDetails.push_back(folderFailureDetail(name, reason));
        failureDetailPaths.emplace_back(path);
    }
}

void FolderCleanOutcome::forgetFailures(const std::set<std::string>& paths) {
    // `also` is kept in step with `values` when given.
    const auto drop = [&paths](std::vector<std::string>& values, std::vector<std::string>& where,
                               std::vector<std::string>* also) {
        where.resize(values.size());
        if (also) also->resize(values.size());
        // Compacts in place and keeps the order. With A, B, C and B's path in the set, C moves
        // from index 2 to 1 and the lists are cut to 2.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (paths.contains(where[i])) continue;
            // Until something is dropped both indexes are equal, and moving a string onto itself
            // could lose its text.
            if (kept != i) {
                values[kept] = std::move(values[i]);
                where[kept] = std::move(where[i]);
                if (also) (*also)[kept] = std::move((*also)[i]);
            }
            ++kept;
        }
        values.resize(kept);
        where.resize(kept);
        if (also) also->resize(kept);
    };
    drop(failed, failedPaths, &failureReasons);
    // Details have their own indexes, so they need their own pass. The room this makes is open to
    // later failures; it is not refilled from those already listed.
    drop(failureDetails, failureDetailPaths, nullptr);
}

void FolderCleanOutcome::merge(const FolderCleanOutcome& other) {
    freedBytes += other.freedBytes;
    trashedBytes += other.trashedBytes;
    diskFreedBytes += other.diskFreedBytes;
    processed += other.processed;
    permanentlyDeletedVideoOriginals += other.permanentlyDeletedVideoOriginals;
    droppedFrames += other.droppedFrames;
    // Lists recorded without paths get empty ones, so that both stay in step.
    failedPaths.resize(failed.size());
    failureReasons.resize(failed.size());
    // Padding comes before the append, or the other's first path would fall to an older name; the
    // resize after it covers an other with fewer paths than names.
    failed.insert(failed.end(), other.failed.begin(), other.failed.end());
    failedPaths.insert(failedPaths.end(), other.failedPaths.begin(), other.failedPaths.end());
    failedPaths.resize(failed.size());
    failureReasons.insert(failureReasons.end(), other.failureReasons.begin(), other.failureReasons.end());
    failureReasons.resize(failed.size());
    changedFiles.insert(changedFiles.end(), other.changedFiles.begin(), other.changedFiles.end());
    corruptedVideos.insert(corruptedVideos.end(), other.corruptedVideos.begin(), other.corruptedVideos.end());
    droppedFrameRecords.insert(droppedFrameRecords.end(), other.droppedFrameRecords.begin(),
                               other.droppedFrameRecords.end());
    failureDetailPaths.resize(failureDetails.size());
    for (std::size_t i = 0; i < other.failureDetails.size(); ++i) {
        // With 4 details here and 3 in the other, only the first of the 3 is taken.
        if (failureDetails.size() >= maxFailureDetails) break;
        failureDetails.push_back(other.failureDetails[i]);
        failureDetailPaths.push_back(i < other.failureDetailPaths.size() ? other.failureDetailPaths[i] : std::string());
    }
}

FolderCleanOutcome::DroppedFrameDigest FolderCleanOutcome::droppedFrameDigest(int limit) const {
    auto sorted = droppedFrameRecords;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const DroppedFrameRecord& a, const DroppedFrameRecord& b) { return a.frames > b.frames; });
    // The limit is tested before the cast, as a negative one would become a huge unsigned count.
    const std::size_t shownCount = limit < 1 ? 0 : std::min(static_cast<std::size_t>(limit), sorted.size());
    DroppedFrameDigest digest;
    digest.shown.assign(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(shownCount));
    for (std::size_t i = shownCount; i < sorted.size(); ++i) {
        ++digest.restCount;
        digest.restKept += sorted[i].kept;
        // A record with 5 dropped and 95 kept frames adds 100 to the total and 95 to the kept sum.
        digest.restTotal += sorted[i].frames + sorted[i].kept;
    }
    return digest;
}

}  // namespace tessary
