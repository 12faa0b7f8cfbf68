#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/DirEvidence.h"
#include "core/model/ScanItem.h"
#include "core/scan/ItemHelpers.h"

namespace tessary::ScanEngine {

// The fixed orders of scan results. Every one is a stable sort: elements
// that compare neither way keep the order their collector produced them in.
// (Groups in display order: ordered() of StagePipeline.h.)

// Larger size first.
void sortLargestFirst(std::vector<ScanItem>& items);
// Mail attachments: by section ascending (absent reads as ""; an absent and
// an empty section do not order each other), then newest first within one
// section, undated last.
void sortMailAttachments(std::vector<ScanItem>& items);
// Newest modification date first; undated last.
void sortNewestFirst(std::vector<ScanItem>& items);
// By section ascending (absent reads as ""), then larger size first.
void sortBySectionThenSize(std::vector<ScanItem>& items);
// Folder totals (path relative to the described folder -> bytes and files):
// those of at least 16 MiB, largest first, at most 24.
std::vector<DirEvidenceNode> largestDescendants(const std::vector<std::pair<std::string, Measure>>& totals);
// Ascending by path text, stable (byte order of the UTF-8 text).
void sortByPath(std::vector<std::filesystem::path>& paths);

// --- Inspecting one folder for a follow-up question ---

// "device:inode" of a real folder reached without any symbolic link on its
// path; absent otherwise (a link anywhere, unreadable, not a folder).
std::optional<std::string> inspectionIdentity(const std::filesystem::path& path);

// What an inspection measured below one of its sub-folders.
struct InspectionStats {
    std::int64_t bytes = 0;
    std::int64_t files = 0;
    std::map<std::string, std::int64_t> extensions;
};
// A sub-folder is listed when it has statistics with bytes above 0.
bool inspectionListed(const std::string& name, const std::map<std::string, InspectionStats>& stats);
// Listed sub-folders: more bytes first, then the shorter name, then the
// plain text order.
std::vector<std::string> inspectionOrder(const std::vector<std::string>& names,
                                         const std::map<std::string, InspectionStats>& stats);

// The result of inspecting one folder.
struct DeepDirectoryInspection {
    std::vector<ScanItem> items;
    std::map<Uuid, Uuid> parents;            // item -> the item it lies in
    std::map<Uuid, std::string> identities;  // item -> inspectionIdentity
    std::int64_t measuredBytes = 0;
    bool complete = false;  // false when a limit stopped the walk
};

// The progress line of the deep scan for a folder being measured.
std::string deepScanProgressText(const std::filesystem::path& folder, const std::filesystem::path& home);

}  // namespace tessary::ScanEngine
