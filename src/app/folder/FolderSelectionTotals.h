#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

#include "core/folder/FolderModels.h"

namespace tessary {

// What the folder tool's chosen files add up to: how many there are, the
// bytes their cleanup saves and how many of them are videos to slim. Kept
// as the choices change, so that a toggle costs one look-up and choosing
// many files one pass over them, instead of a recount of the whole result
// at every change. A file that the result lists in more than one place
// counts once per place, as a recount would. Plain value; the folder
// state owns it on the main thread.
class FolderSelectionTotals {
public:
    struct Totals {
        std::int64_t count = 0;
        std::int64_t savedBytes = 0;
        std::int64_t videos = 0;
        bool operator==(const Totals&) const = default;
    };

    // Every file the result offers is chosen but those in `deselected`.
    void reset(const FolderScanResult* result, const std::set<std::string>& deselected);
    // One file was chosen or unchosen; files the result does not offer
    // count nothing.
    void changed(const std::string& url, bool selected);
    const Totals& totals() const { return totals_; }

    // The same figures counted from scratch.
    static Totals recount(const FolderScanResult& result, const std::set<std::string>& deselected);

private:
    std::unordered_map<std::string, Totals> weights_;
    Totals totals_;
};

}  // namespace tessary
