/*
 * Puts scan results into repeatable orders and settles which sub-folders an inspection lists and
 * how a folder is identified. The sorts rearrange the caller's list in place, while
 * largestDescendants and inspectionOrder filter into a new list first and leave their input alone.
 * No state is kept between calls, but inspectionIdentity asks the file system, so its answer holds
 * for the moment of the call.
 */
#include "core/scan/ScanOrderings.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "core/i18n/Localization.h"
#include "platform/Paths.h"

namespace tessary::ScanEngine {
namespace {

namespace fs = std::filesystem;

// A missing date counts as the earliest possible one, which puts it last when the newest comes
// first.
Date dateOrPast(const std::optional<Date>& d) { return d.value_or(Date::min()); }

// Counts UTF-8 characters by skipping continuation bytes: "é" is C3 A9, and A9 & C0 gives 80, so
// only C3 counts and the result is 1.
std::size_t characterCount(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

void sortLargestFirst(std::vector<ScanItem>& items) {
    std::stable_sort(items.begin(), items.end(), [](const ScanItem& a, const ScanItem& b) { return a.size > b.size; });
}

void sortMailAttachments(std::vector<ScanItem>& items) {
    std::stable_sort(items.begin(), items.end(), [](const ScanItem& a, const ScanItem& b) {
        if (a.section != b.section) {
            // An absent and an empty section differ but read the same: they
            // order neither way.
            return a.section.value_or("") < b.section.value_or("");
        }
        return dateOrPast(a.modifiedDate) > dateOrPast(b.modifiedDate);
    });
}

void sortNewestFirst(std::vector<ScanItem>& items) {
    std::stable_sort(items.begin(), items.end(), [](const ScanItem& a, const ScanItem& b) {
        return dateOrPast(a.modifiedDate) > dateOrPast(b.modifiedDate);
    });
}

void sortBySectionThenSize(std::vector<ScanItem>& items) {
    std::stable_sort(items.begin(), items.end(), [](const ScanItem& a, const ScanItem& b) {
        // Absent and empty sections become the same text here, so their items mix by size.
        const std::string sa = a.section.value_or(""), sb = b.section.value_or("");
        if (sa != sb) return sa < sb;
        return a.size > b.size;
    });
}

std::vector<DirEvidenceNode> largestDescendants(const std::vector<std::pair<std::string, Measure>>& totals) {
    constexpr std::int64_t kFloor = 16 * 1024 * 1024;
    std::vector<std::pair<std::string, Measure>> kept;
    for (const auto& t : totals) {
        if (t.second.bytes >= kFloor) kept.push_back(t);
    }
    // Sorting comes before the cut, so the 24 kept are the largest; at equal size the input order
    // decides which of them stay.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.second.bytes > b.second.bytes; });
    std::vector<DirEvidenceNode> out;
    for (std::size_t i = 0; i < kept.size() && i < 24; ++i) {
        out.push_back({.path = kept[i].first, .sizeBytes = kept[i].second.bytes, .fileCount = kept[i].second.files});
    }
    return out;
}

// Compares the whole text, not component by component as the path type's own operator does: "a-b"
// comes before "a/b" because '-' is a lower byte than '/'.
void sortByPath(std::vector<fs::path>& paths) {
    std::stable_sort(paths.begin(), paths.end(),
                     [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
}

std::optional<std::string> inspectionIdentity(const fs::path& path) {
    const std::string standardized = Paths::standardize(path.string());
    if (standardized.empty() || standardized.front() != '/') return std::nullopt;
    // realpath follows every link, so a result equal to the standardized text means that no link
    // was on the way. It allocates the buffer, which must be freed after the comparison and before
    // any return.
    char* resolved = ::realpath(standardized.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    const bool same = standardized == resolved;
    std::free(resolved);
    if (!same) return std::nullopt;
    struct stat st {};
    // lstat does not follow a link in the last place, so one put there after realpath ran is
    // refused as not being a folder.
    if (::lstat(standardized.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

bool inspectionListed(const std::string& name, const std::map<std::string, InspectionStats>& stats) {
    auto it = stats.find(name);
    return it != stats.end() && it->second.bytes > 0;
}

std::vector<std::string> inspectionOrder(const std::vector<std::string>& names,
                                         const std::map<std::string, InspectionStats>& stats) {
    std::vector<std::string> out;
    for (const auto& n : names) {
        if (inspectionListed(n, stats)) out.push_back(n);
    }
    auto bytesOf = [&](const std::string& n) {
        auto it = stats.find(n);
        return it == stats.end() ? std::int64_t{0} : it->second.bytes;
    };
    std::stable_sort(out.begin(), out.end(), [&](const std::string& a, const std::string& b) {
        const auto ba = bytesOf(a), bb = bytesOf(b);
        if (ba != bb) return ba > bb;
        // Length is in characters, not bytes: at equal size "é" goes before "zz", though both take
        // two bytes.
        if (characterCount(a) != characterCount(b)) return characterCount(a) < characterCount(b);
        return a < b;
    });
    return out;
}

std::string deepScanProgressText(const fs::path& folder, const fs::path& home) {
    return L("scan.step.analyzing", displayPath(folder, home));
}

}  // namespace tessary::ScanEngine
