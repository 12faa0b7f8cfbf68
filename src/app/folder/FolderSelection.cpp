/*
 * Keeps which offered files are chosen, with running totals, so that a change need not walk the
 * whole result. reset builds one entry per path, with its summed figures and the sections offering
 * it, and later changes go through mark, which adjusts totals and counts together. Paths the
 * result does not offer are kept apart, and count as chosen unless marked otherwise. The entries'
 * keys are views of the result's strings, so the result must outlive the table or be replaced
 * through reset.
 */
#include "app/folder/FolderSelection.h"

#include "core/folder/FolderScanEngine.h"

namespace tessary {
namespace {

using SelectionFigures = FolderSelection::Totals;
using Section = FolderSelection::Section;

// A sign of 1 adds the figures and -1 takes them away again, so marking a file off and on restores
// the totals exactly.
void addFigures(SelectionFigures& into, const SelectionFigures& w, std::int64_t sign) {
    into.count += sign * w.count;
    into.savedBytes += sign * w.savedBytes;
    into.videos += sign * w.videos;
    into.estimates += sign * w.estimates;
}

std::uint8_t sectionBit(Section section) { return static_cast<std::uint8_t>(1U << static_cast<unsigned>(section)); }

// Every place the result offers a file, with its section and what choosing
// it there counts.
template <class Visit>
void forEachOffer(const FolderScanResult& r, Visit&& visit) {
    // The keeper is passed over, as it is the file that stays.
    for (const auto& g : r.duplicateGroups)
        for (const auto& m : g.members)
            if (m.url != g.keeper.url) visit(m.url, Section::duplicates, SelectionFigures{1, m.size, 0, 0});
    for (const auto& g : r.similarGroups)
        for (const auto& m : g.members)
            if (m.url != g.keeper.url) visit(m.url, Section::similar, SelectionFigures{1, m.size, 0, 0});
    for (const auto& p : r.compressiblePhotos)
        visit(p.url, Section::photos,
              SelectionFigures{
                  1,
                  static_cast<std::int64_t>(static_cast<double>(p.size) * FolderScanEngine::photoCompressEstimateRatio),
                  0, 1});
    for (const auto& v : r.slimmableVideos) visit(v.file.url, Section::videos, SelectionFigures{1, v.savedBytes, 1, 1});
}

}  // namespace

void FolderSelection::reset(const FolderScanResult* result, const std::set<std::string>& deselected) {
    offered_.clear();
    others_.clear();
    sections_ = {};
    deselectedCount_ = 0;
    totals_ = {};
    if (result)
        forEachOffer(*result, [&](const std::string& url, Section section, const SelectionFigures& w) {
            auto& offer = *offered_.try_emplace(std::string_view(url)).first;
            // A path offered in several places sums their figures: a 5-byte file in both a
            // duplicate and a similar group weighs 2 files and 10 bytes.
            addFigures(offer.second.weight, w, 1);
            // Each section lists a path once however many of its groups hold it, so that its
            // deselected count can reach files.size() and no more.
            if ((offer.second.sections & sectionBit(section)) == 0) {
                offer.second.sections |= sectionBit(section);
                sections_[index(section)].files.push_back(&offer);
            }
        });
    for (const auto& url : deselected) {
        if (const auto it = offered_.find(url); it != offered_.end()) {
            it->second.deselected = true;
            for (std::size_t s = 0; s < kSections; ++s)
                if ((it->second.sections & (1U << s)) != 0) ++sections_[s].deselected;
        } else {
            others_.insert(url);
        }
        ++deselectedCount_;
    }
    // Summed last, once the marks are in place.
    for (const auto& [url, e] : offered_)
        if (!e.deselected) addFigures(totals_, e.weight, 1);
}

bool FolderSelection::isSelected(const std::string& url) const {
    if (const auto it = offered_.find(url); it != offered_.end()) return !it->second.deselected;
    return !others_.contains(url);
}

// Must be called only when the mark really changes; a repeated call would count the file's figures
// twice.
void FolderSelection::mark(Entry& entry, bool selected) {
    entry.deselected = !selected;
    addFigures(totals_, entry.weight, selected ? 1 : -1);
    for (std::size_t s = 0; s < kSections; ++s) {
        if ((entry.sections & (1U << s)) == 0) continue;
        if (selected) {
            --sections_[s].deselected;
        } else {
            ++sections_[s].deselected;
        }
    }
    if (selected) {
        --deselectedCount_;
    } else {
        ++deselectedCount_;
    }
}

bool FolderSelection::set(const std::string& url, bool selected) {
    if (const auto it = offered_.find(url); it != offered_.end()) {
        if (it->second.deselected != selected) return false;
        mark(it->second, selected);
        return true;
    }
    // For a path that is not offered, membership of others_ is the mark itself. Choosing one that
    // is not in there, or unchoosing one that already is, changes nothing and returns false.
    if (selected ? others_.erase(url) == 0 : !others_.insert(url).second) return false;
    if (selected) {
        --deselectedCount_;
    } else {
        ++deselectedCount_;
    }
    return true;
}

bool FolderSelection::allSelected(Section section) const {
    const auto& s = sections_[index(section)];
    return !s.files.empty() && s.deselected == 0;
}

bool FolderSelection::setAll(Section section, bool selected) {
    auto& s = sections_[index(section)];
    // Nothing to do: every file already has the mark.
    if (selected ? s.deselected == 0 : s.deselected == s.files.size()) return false;
    // Files that already have the mark are skipped, as mark requires. The others change in every
    // section that offers them, not just this one.
    for (Offer* offer : s.files)
        if (offer->second.deselected == selected) mark(offer->second, selected);
    return true;
}

std::set<std::string> FolderSelection::deselected() const {
    std::set<std::string> out = others_;
    for (const auto& [url, e] : offered_)
        if (e.deselected) out.emplace(url);
    return out;
}

// Works out the totals from scratch by the same walk and figures as reset, so for the same choices
// it gives the same totals as the running ones.
FolderSelection::Totals FolderSelection::recount(const FolderScanResult& result,
                                                 const std::set<std::string>& deselected) {
    SelectionFigures t;
    forEachOffer(result, [&](const std::string& url, Section, const SelectionFigures& w) {
        if (!deselected.contains(url)) addFigures(t, w, 1);
    });
    return t;
}

}  // namespace tessary
