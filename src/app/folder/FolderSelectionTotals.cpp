/*
 * Works out what choosing each offered file is worth and keeps the sum of the chosen ones current.
 * One walk over the result serves both ways of counting: reset stores a weight per path and adds
 * up those that are not deselected, while recount sums straight from the walk. Later changes add
 * or subtract the stored weight, so reset has to run first for a result.
 */
#include "app/folder/FolderSelectionTotals.h"

#include "core/folder/FolderScanEngine.h"

namespace tessary {
namespace {

using SelectionFigures = FolderSelectionTotals::Totals;

// A sign of 1 adds a weight and -1 takes the same weight out again.
void add(SelectionFigures& into, const SelectionFigures& w, std::int64_t sign) {
    into.count += sign * w.count;
    into.savedBytes += sign * w.savedBytes;
    into.videos += sign * w.videos;
}

// Every place the result offers a file, with what choosing it there counts.
template <class Visit>
void forEachOffer(const FolderScanResult& r, Visit&& visit) {
    for (const auto& g : r.duplicateGroups)
        for (const auto& m : g.removable()) visit(m.url, SelectionFigures{1, m.size, 0});
    for (const auto& g : r.similarGroups)
        for (const auto& m : g.removable()) visit(m.url, SelectionFigures{1, m.size, 0});
    for (const auto& p : r.compressiblePhotos)
        visit(p.url, SelectionFigures{1,
                                      static_cast<std::int64_t>(static_cast<double>(p.size) *
                                                                FolderScanEngine::photoCompressEstimateRatio),
                                      0});
    for (const auto& v : r.slimmableVideos) visit(v.file.url, SelectionFigures{1, v.savedBytes, 1});
}

}  // namespace

void FolderSelectionTotals::reset(const FolderScanResult* result, const std::set<std::string>& deselected) {
    weights_.clear();
    totals_ = {};
    if (!result) return;
    // A new path starts from zeros, so places add up: a 10-byte file removable in two groups
    // weighs count 2, savedBytes 20.
    forEachOffer(*result, [&](const std::string& url, const SelectionFigures& w) { add(weights_[url], w, 1); });
    for (const auto& [url, w] : weights_)
        if (!deselected.contains(url)) add(totals_, w, 1);
}

// Call it only when the mark really flipped: no mark is kept here, so choosing a chosen file again
// would add its weight twice.
void FolderSelectionTotals::changed(const std::string& url, bool selected) {
    if (const auto it = weights_.find(url); it != weights_.end()) add(totals_, it->second, selected ? 1 : -1);
}

FolderSelectionTotals::Totals FolderSelectionTotals::recount(const FolderScanResult& result,
                                                             const std::set<std::string>& deselected) {
    SelectionFigures t;
    forEachOffer(result, [&](const std::string& url, const SelectionFigures& w) {
        if (!deselected.contains(url)) add(t, w, 1);
    });
    return t;
}

}  // namespace tessary
