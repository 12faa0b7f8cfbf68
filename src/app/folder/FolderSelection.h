#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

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
// Plain value, owned by the folder state on the main thread. It refers to
// the result's own paths: `reset` again whenever the result changes.
class FolderSelection {
public:
    struct Totals {
        std::int64_t count = 0;
        std::int64_t savedBytes = 0;
        std::int64_t videos = 0;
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

    // The same figures counted from scratch.
    static Totals recount(const FolderScanResult& result, const std::set<std::string>& deselected);

private:
    struct Entry {
        Totals weight;
        bool deselected = false;
    };
    std::unordered_map<std::string_view, Entry> offered_;
    // Unchosen files the result does not offer.
    std::set<std::string> others_;
    std::size_t deselectedCount_ = 0;
    Totals totals_;
};

}  // namespace tessary
