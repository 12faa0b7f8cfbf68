/*
 * Pairs a scan's result with the selection table over its files and counts what it offers. The
 * factories create the object on the heap first and fill the table afterwards, so result and table
 * share one lifetime.
 */
#include "app/folder/FolderPreparedResult.h"

namespace tessary {

FolderPreparedResult::FolderPreparedResult(std::optional<FolderScanResult> result) : result_(std::move(result)) {
    if (!result_) return;
    for (const auto& g : result_->duplicateGroups) offeredItems_ += std::ssize(g.removable());
    for (const auto& g : result_->similarGroups) offeredItems_ += std::ssize(g.removable());
    offeredItems_ += std::ssize(result_->compressiblePhotos) + std::ssize(result_->slimmableVideos);
}

std::shared_ptr<FolderPreparedResult> FolderPreparedResult::make(std::optional<FolderScanResult> result,
                                                                 const std::set<std::string>& deselected) {
    auto prepared = std::make_shared<FolderPreparedResult>(std::move(result));
    // Only now, at the object's final address: the table points into it.
    prepared->selection_.reset(prepared->result_ ? &*prepared->result_ : nullptr, deselected);
    return prepared;
}

std::shared_ptr<FolderPreparedResult> FolderPreparedResult::fromScan(FolderScanResult result) {
    // Gathered before the result is moved on. In a group that requires review, with b an exact
    // copy and c merely alike, only c starts unchosen.
    std::set<std::string> deselected;
    for (const auto& g : result.duplicateGroups)
        if (g.requiresReview)
            for (const auto& m : g.removable())
                if (!g.exactCopyURLs.contains(m.url)) deselected.insert(m.url);
    return make(std::move(result), deselected);
}

}  // namespace tessary
