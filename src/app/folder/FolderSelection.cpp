#include "app/folder/FolderSelection.h"

#include "core/folder/FolderScanEngine.h"

namespace tessary {
namespace {

using SelectionFigures = FolderSelection::Totals;

void addFigures(SelectionFigures& into, const SelectionFigures& w, std::int64_t sign) {
    into.count += sign * w.count;
    into.savedBytes += sign * w.savedBytes;
    into.videos += sign * w.videos;
}

// Every place the result offers a file, with what choosing it there counts.
template <class Visit>
void forEachOffer(const FolderScanResult& r, Visit&& visit) {
    for (const auto& g : r.duplicateGroups)
        for (const auto& m : g.members)
            if (m.url != g.keeper.url) visit(m.url, SelectionFigures{1, m.size, 0});
    for (const auto& g : r.similarGroups)
        for (const auto& m : g.members)
            if (m.url != g.keeper.url) visit(m.url, SelectionFigures{1, m.size, 0});
    for (const auto& p : r.compressiblePhotos)
        visit(p.url, SelectionFigures{1,
                                      static_cast<std::int64_t>(static_cast<double>(p.size) *
                                                                FolderScanEngine::photoCompressEstimateRatio),
                                      0});
    for (const auto& v : r.slimmableVideos) visit(v.file.url, SelectionFigures{1, v.savedBytes, 1});
}

}  // namespace

void FolderSelection::reset(const FolderScanResult* result, const std::set<std::string>& deselected) {
    offered_.clear();
    others_.clear();
    deselectedCount_ = 0;
    totals_ = {};
    if (result)
        forEachOffer(*result, [&](const std::string& url, const SelectionFigures& w) {
            addFigures(offered_[std::string_view(url)].weight, w, 1);
        });
    for (const auto& url : deselected) {
        if (const auto it = offered_.find(url); it != offered_.end()) {
            it->second.deselected = true;
        } else {
            others_.insert(url);
        }
        ++deselectedCount_;
    }
    for (const auto& [url, e] : offered_)
        if (!e.deselected) addFigures(totals_, e.weight, 1);
}

bool FolderSelection::isSelected(const std::string& url) const {
    if (const auto it = offered_.find(url); it != offered_.end()) return !it->second.deselected;
    return !others_.contains(url);
}

bool FolderSelection::set(const std::string& url, bool selected) {
    if (const auto it = offered_.find(url); it != offered_.end()) {
        if (it->second.deselected != selected) return false;
        it->second.deselected = !selected;
        addFigures(totals_, it->second.weight, selected ? 1 : -1);
    } else if (selected ? others_.erase(url) == 0 : !others_.insert(url).second) {
        return false;
    }
    if (selected) {
        --deselectedCount_;
    } else {
        ++deselectedCount_;
    }
    return true;
}

std::set<std::string> FolderSelection::deselected() const {
    std::set<std::string> out = others_;
    for (const auto& [url, e] : offered_)
        if (e.deselected) out.emplace(url);
    return out;
}

FolderSelection::Totals FolderSelection::recount(const FolderScanResult& result,
                                                 const std::set<std::string>& deselected) {
    SelectionFigures t;
    forEachOffer(result, [&](const std::string& url, const SelectionFigures& w) {
        if (!deselected.contains(url)) addFigures(t, w, 1);
    });
    return t;
}

}  // namespace tessary
