/*
 * Measures cache and log folders, turns those that reach a byte floor into cleanup items, and puts
 * such items in order. The collectors share one pattern: find a folder, rule it out by name or
 * kind, measure it, and build an item from the measured bytes and files. Items that need an
 * administrator are built by adminItem, from the fixed system roots or from rule entries that
 * match those roots. The name tables are constants built on first use, so no call depends on an
 * earlier one. The section texts set on items here are what the sort later ranks by.
 */
#include "core/scan/SystemCaches.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "core/i18n/Localization.h"
#include "core/scan/ItemHelpers.h"
#include "platform/Paths.h"

namespace tessary::ScanEngine {
namespace {

namespace fs = std::filesystem;

// These texts are data as well as labels: sectionRank compares an item's section with
// kAppCacheSection, so collectors must use the constant and not a spelling of their own.
const std::string kAppCacheSection = "\u5E94\u7528\u7F13\u5B58";
const std::string kSystemCacheSection = "\u7CFB\u7EDF\u7F13\u5B58";
const std::string kLogsSection = "\u65E5\u5FD7";

// The cast to unsigned char matters for names outside ASCII: where char is signed their bytes are
// negative, and std::tolower is undefined for such values.
std::string lowercased(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Shared shape of the administrator items. The detail text is looked up first and then placed
// inside the "admin required" format. The count is raised to at least 1, and the rebuildable cost
// is a default that adminRuleItems replaces with the entry's own.
ScanItem adminItem(const fs::path& url, std::string name, const char* detailKey, const std::string& section,
                   const Measure& m, AdminCleanupAction action) {
    return ScanItem{.url = FileUrl::directory(url),
                    .name = std::move(name),
                    .detail = L("item.detail.adminRequiredFmt", L(detailKey)),
                    .size = m.bytes,
                    .fileCount = std::max<std::int64_t>(m.files, 1),
                    .section = section,
                    .cost = CostTag::rebuildable,
                    .recommend = false,
                    .adminCleanup = action};
}

// An item without a section compares unequal to all three texts and lands in the last rank,
// together with the system caches and logs.
int sectionRank(const std::optional<std::string>& section) {
    if (section == "DerivedData") return 0;
    if (section == "Xcode") return 1;
    if (section == kAppCacheSection) return 2;
    return 3;
}

// Buckets by age in seconds: 30 days or more is 0, 7 days or more is 1, anything newer is 2. Ten
// days is 864,000 seconds and gives 1. A date in the future has a negative age and gives 2, and a
// missing date sorts last with 3.
int ageBucket(const std::optional<Date>& date, Date now) {
    if (!date) return 3;
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *date).count();
    if (age >= 2'592'000) return 0;
    if (age >= 604'800) return 1;
    return 2;
}

}  // namespace

const std::set<std::string, std::less<>>& knownDotCaches() {
    static const std::set<std::string, std::less<>> names = {"fontconfig", "pre-commit"};
    return names;
}

// Must never be empty, because userLogsItem takes the first name without checking.
const std::vector<std::string>& ownLogFolders() {
    static const std::vector<std::string> names = {"Morvanta"};
    return names;
}

// Matched exactly, including case, unlike the prefixes below.
const std::set<std::string, std::less<>>& protectedSystemCacheNames() {
    static const std::set<std::string, std::less<>> names = {"com.apple.Spotlight", "Desktop Pictures", "ColorSync",
                                                             "Aerial"};
    return names;
}

// Entries must be written in lower case, or they can never match the lowercased folder name.
const std::vector<std::string>& protectedSystemCachePrefixes() {
    static const std::vector<std::string> prefixes = {"com.apple.iconservices"};
    return prefixes;
}

bool isPythonVirtualEnvironment(const fs::path& folder) { return pathExists(folder / "pyvenv.cfg"); }

std::optional<ScanItem> userLogsItem(const fs::path& logs, const std::string& name, const std::string& detail,
                                     const std::optional<std::string>& section, CostTag cost, std::int64_t minBytes) {
    const Measure all = directorySize(logs);
    // The program's own logs stay on disk, so they are taken out of the offer: 500 MB in total
    // with 20 MB of its own gives 480 MB. Only the first name is subtracted while keepChildren
    // receives the whole list, so the size and the cleaning agree as long as the list holds one
    // name.
    const Measure own = directorySize(logs / ownLogFolders().front());
    const std::int64_t size = all.bytes - own.bytes;
    const std::int64_t files = all.files - own.files;
    // The floor applies to what remains after the subtraction, so a folder filled mainly by the
    // program's own logs is not offered.
    if (size < minBytes) return std::nullopt;
    return ScanItem{.url = FileUrl::directory(logs),
                    .name = name,
                    .detail = detail,
                    .size = size,
                    .fileCount = std::max<std::int64_t>(files, 1),
                    .section = section,
                    .cost = cost,
                    .recommend = true,
                    .keepRoot = true,
                    .keepChildren = ownLogFolders()};
}

std::vector<ScanItem> photoLibrarySyncCacheItems(const fs::path& pictures, std::int64_t minBytes) {
    static const std::set<std::string, std::less<>> libraryExtensions = {"photoslibrary", "photolibrary", "aplibrary"};
    std::vector<ScanItem> out;
    for (const fs::path& library : listDirectory(pictures)) {
        const std::string name = library.filename().string();
        // The table holds extensions in lower case and without the dot, so "Family.PhotosLibrary"
        // is recognised too.
        if (!libraryExtensions.contains(lowercased(Paths::extension(name)))) continue;
        const fs::path cache = library / "iPod Photo Cache";
        // Most of the library is never measured: only this one subfolder is, and only this
        // subfolder becomes the item's path.
        if (!isRealDirectory(cache)) continue;
        const Measure m = directorySize(cache);
        if (m.bytes < minBytes) continue;
        out.push_back(ScanItem{.url = FileUrl::directory(cache),
                               .name = L("item.name.ipodPhotoCacheInLibraryFmt", Paths::stem(name)),
                               .detail = L("item.detail.ipodPhotoCache"),
                               .size = m.bytes,
                               .fileCount = std::max<std::int64_t>(m.files, 1),
                               .section = kAppCacheSection,
                               .cost = CostTag::rebuildable,
                               .recommend = true});
    }
    return out;
}

std::vector<ScanItem> adminSystemItems(const SystemLocations::Roots& roots, std::int64_t minCacheBytes,
                                       std::int64_t minLogBytes, std::int64_t minUnifiedLogBytes) {
    std::vector<ScanItem> out;
    for (const fs::path& child : listDirectory(roots.caches)) {
        const std::string name = child.filename().string();
        // The name checks come first because they cost nothing, while directorySize has to walk
        // the whole folder.
        if (name.starts_with(".")) continue;
        if (protectedSystemCacheNames().contains(name)) continue;
        const std::string lower = lowercased(name);
        if (std::any_of(protectedSystemCachePrefixes().begin(), protectedSystemCachePrefixes().end(),
                        [&](const std::string& p) { return lower.starts_with(p); })) {
            continue;
        }
        if (!isRealDirectory(child) || isSystemProtected(child)) continue;
        const Measure m = directorySize(child);
        if (m.bytes < minCacheBytes) continue;
        out.push_back(adminItem(child, humanize(name), "item.detail.adminSystemCache", kSystemCacheSection, m,
                                AdminCleanupAction::removeContents));
    }
    if (const Measure m = directorySize(roots.logs); pathExists(roots.logs) && m.bytes >= minLogBytes) {
        // A missing root measures 0 but is never an item, whatever the floor.
        out.push_back(adminItem(roots.logs, L("item.name.adminSystemLogs"), "item.detail.adminSystemLogs", kLogsSection,
                                m, AdminCleanupAction::removeFiles));
    }
    // This root is measured with logFilesSize, not directorySize, to go with its narrower action.
    // Other content there must not be promised as freed space.
    if (const Measure m = logFilesSize(roots.varLog); pathExists(roots.varLog) && m.bytes >= minLogBytes) {
        out.push_back(adminItem(roots.varLog, L("item.name.adminServiceLogs"), "item.detail.adminServiceLogs",
                                kLogsSection, m, AdminCleanupAction::removeLogFiles));
    }
    // The unified log has a floor of its own, separate from the one the two log folders above
    // share.
    if (const Measure m = directorySize(roots.unifiedLog);
        pathExists(roots.unifiedLog) && m.bytes >= minUnifiedLogBytes) {
        out.push_back(adminItem(roots.unifiedLog, L("item.name.unifiedLog"), "item.detail.unifiedLog", kLogsSection, m,
                                AdminCleanupAction::eraseUnifiedLog));
    }
    return out;
}

std::vector<ScanItem> adminRuleItems(const std::vector<const RuleEntry*>& entries, const std::vector<fs::path>& paths,
                                     const SystemLocations::Roots& roots, std::stop_token stop) {
    std::vector<ScanItem> out;
    // Entry i belongs to path i. The loop ends with the shorter list, so an entry without a path
    // is ignored.
    for (std::size_t i = 0; i < entries.size() && i < paths.size(); ++i) {
        const RuleEntry& entry = *entries[i];
        if (!entry.adminCleanup || !entry.nameKey) continue;
        // Normalising removes "." and ".." before the exact comparisons below, so "/a/x/../b"
        // equals "/a/b". It keeps a trailing slash, so "/a/b/" does not match a root written
        // "/a/b".
        const std::string path = paths[i].lexically_normal().string();
        Measure m;
        switch (*entry.adminCleanup) {
            case AdminCleanupAction::removePackageDownloads:
                // This continue, like those in the other cases, leaves the switch and moves on to
                // the next entry, so nothing is measured for a path that is not the expected root.
                if (path != roots.packageDownloads) continue;
                m = matchingFilesSize(path, SystemLocations::isPackageDownloadName,
                                      SystemLocations::packageDownloadDepth, stop);
                break;
            case AdminCleanupAction::removeRotatedLogs:
                if (path != roots.rotatedLogs) continue;
                // The maximum int lifts the depth limit for rotated logs and for the journal,
                // while core dumps are matched with a depth of 1.
                m = matchingFilesSize(path, SystemLocations::isRotatedLogName, std::numeric_limits<int>::max(), stop);
                break;
            case AdminCleanupAction::removeCoreDumps:
                if (path != roots.coreDumps) continue;
                m = matchingFilesSize(path, SystemLocations::isCoreDumpName, 1, stop);
                break;
            case AdminCleanupAction::vacuumJournal:
                if (path != roots.journal || roots.journalTool.empty()) continue;
                m = matchingFilesSize(path, SystemLocations::isArchivedJournalName, std::numeric_limits<int>::max(),
                                      stop);
                break;
            default:
                // The Mac locations have their own collector above.
                continue;
        }
        // The separate test for zero files matters when an entry's floor is 0: a folder without a
        // single matching file would otherwise become an item.
        if (!isRealDirectory(path) || m.bytes < entry.minBytes() || m.files == 0) continue;
        ScanItem item = adminItem(path, L(*entry.nameKey), entry.detailKey ? entry.detailKey->c_str() : "",
                                  entry.section.value_or(kSystemCacheSection), m, *entry.adminCleanup);
        item.cost = entry.costTag();
        out.push_back(std::move(item));
    }
    return out;
}

// The current time is passed in once, so an item cannot change its age bucket in the middle of the
// sort, which would break the ordering. Age counts only within DerivedData: a 40-day-old folder of
// 1 GB comes before a 3-day-old one of 20 GB. The path decides between equal sizes, so the result
// does not depend on the order of collection.
void sortSystemCacheItems(std::vector<ScanItem>& items, Date now) {
    std::stable_sort(items.begin(), items.end(), [now](const ScanItem& a, const ScanItem& b) {
        const int ra = sectionRank(a.section), rb = sectionRank(b.section);
        if (ra != rb) return ra < rb;
        if (ra == 0) {
            const int ba = ageBucket(a.modifiedDate, now), bb = ageBucket(b.modifiedDate, now);
            if (ba != bb) return ba < bb;
        }
        if (a.size != b.size) return a.size > b.size;
        return a.url.path.native() < b.url.path.native();
    });
}

}  // namespace tessary::ScanEngine
