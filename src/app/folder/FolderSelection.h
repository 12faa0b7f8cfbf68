#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/folder/FolderModels.h"

namespace tessary {

// The folder tool's choices over one result: which files are unchosen,
// and what the chosen ones add up to (how many, the bytes their cleanup
// saves, how many are videos to slim). The figures are kept as the choices
// change, so that a toggle costs one look-up and choosing thousands of
// files one pass of look-ups, instead of a recount of the whole result at
// every change; the marks sit beside each file's weight, so a bulk choice
// neither copies nor grows a tree of paths. A file that the result lists
// in more than one place counts once per place, as a recount would.
//
// Each file also knows the sections (kinds of finding) that offer it, so
// that a section's "select all" is one pass over that section's files and
// its title two counters, with no list of paths gathered for it.
//
// Owned by the folder state on the main thread; it may be made on another
// thread and handed over with its result. It refers to the result's own
// paths: `reset` again whenever the result changes, and never copy it apart
// from the result it was made for.
class FolderSelection {
public:
    // Where the result offers a file, in the results screen's tab order.
    enum class Section : std::uint8_t { duplicates, similar, photos, videos };
    static constexpr std::size_t kSections = 4;

    FolderSelection() = default;
    // It points into its own table: a copy would point into the original's.
    FolderSelection(const FolderSelection&) = delete;
    FolderSelection& operator=(const FolderSelection&) = delete;

    struct Totals {
        std::int64_t count = 0;
        std::int64_t savedBytes = 0;
        std::int64_t videos = 0;
        // Chosen files whose saving is an estimate (a re-encoding), so that
        // a total that includes one can say so.
        std::int64_t estimates = 0;
        bool operator==(const Totals&) const = default;
    };

    // Every file the result offers is chosen but those in `deselected`
    // (which may also name files the result does not offer).
    void reset(const FolderScanResult* result, const std::set<std::string>& deselected);
    bool isSelected(const std::string& url) const;
    // Returns whether the mark changed.
    bool set(const std::string& url, bool selected);
    bool noneDeselected() const { return deselectedCount_ == 0; }
    std::set<std::string> deselected() const;
    const Totals& totals() const { return totals_; }

    // How many distinct files the section offers.
    std::size_t offeredCount(Section section) const { return sections_[index(section)].files.size(); }
    // The section offers files and none of them is unchosen.
    bool allSelected(Section section) const;
    // Chooses or unchooses every file the section offers (a file offered
    // elsewhere too follows, as it would by its path). Returns whether any
    // mark changed.
    bool setAll(Section section, bool selected);

    // The same figures counted from scratch.
    static Totals recount(const FolderScanResult& result, const std::set<std::string>& deselected);

private:
    struct Entry {
        Totals weight;
        bool deselected = false;
        std::uint8_t sections = 0;  // a bit per section offering the file
    };
    using Offer = std::unordered_map<std::string_view, Entry>::value_type;
    struct SectionFiles {
        std::vector<Offer*> files;
        std::size_t deselected = 0;
    };
    static std::size_t index(Section section) { return static_cast<std::size_t>(section); }
    // Marks the entry and keeps every count that depends on it.
    void mark(Entry& entry, bool selected);

    std::unordered_map<std::string_view, Entry> offered_;
    // The entries of each section; the map's nodes stay where they are.
    std::array<SectionFiles, kSections> sections_;
    // Unchosen files the result does not offer.
    std::set<std::string> others_;
    std::size_t deselectedCount_ = 0;
    Totals totals_;
};

}  // namespace tessary
