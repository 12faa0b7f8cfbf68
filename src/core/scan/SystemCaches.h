#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CostTag.h"
#include "core/model/ScanItem.h"
#include "core/rules/RulePack.h"
#include "core/rules/SystemLocations.h"
#include "core/support/Json.h"

namespace tessary::ScanEngine {

// The user's and the machine's caches and logs (the first stage), with the
// name tables that decide which caches are recognised or never offered.

const std::set<std::string, std::less<>>& knownDotCaches();
// The program's own log folder inside the user's Logs folder: kept.
const std::vector<std::string>& ownLogFolders();
const std::set<std::string, std::less<>>& protectedSystemCacheNames();
// Compared with the lowercased name.
const std::vector<std::string>& protectedSystemCachePrefixes();

// A "pyvenv.cfg" directly inside: a Python environment, never a cache.
bool isPythonVirtualEnvironment(const std::filesystem::path& folder);

// The Logs folder as one item, without the program's own log folder (kept
// on cleaning through keepChildren); nothing below `minBytes`.
std::optional<ScanItem> userLogsItem(const std::filesystem::path& logs, const std::string& name,
                                     const std::string& detail, const std::optional<std::string>& section, CostTag cost,
                                     std::int64_t minBytes);

// The "iPod Photo Cache" folders of the photo libraries in a Pictures folder.
std::vector<ScanItem> photoLibrarySyncCacheItems(const std::filesystem::path& pictures,
                                                 std::int64_t minBytes = 10LL * 1024 * 1024);

// The machine-wide caches and logs only an administrator may remove, each
// with the action the privileged script applies; none recommended.
// The Linux system locations the rule pack names with an administrator action
// (downloaded packages, rotated logs, the journal's archived files): an item
// only where the entry's path is exactly the location the privileged cleanup
// allows for its action, and, for the journal, only with the journal tool.
// Each measures only what its action removes.
std::vector<ScanItem> adminRuleItems(const std::vector<const RuleEntry*>& entries,
                                     const std::vector<std::filesystem::path>& paths,
                                     const SystemLocations::Roots& roots, std::stop_token stop = {});

std::vector<ScanItem> adminSystemItems(const SystemLocations::Roots& roots, std::int64_t minCacheBytes,
                                       std::int64_t minLogBytes, std::int64_t minUnifiedLogBytes);

// The system-cache order: section rank (DerivedData, Xcode, app caches,
// the rest), oldest DerivedData first by age bucket, larger first, path.
void sortSystemCacheItems(std::vector<ScanItem>& items, Date now);

}  // namespace tessary::ScanEngine
