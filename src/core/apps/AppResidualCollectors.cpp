// The collectors, the measurer and the re-validation of the leftover search
// (the path operations and attribution rules are in AppResidualScanner.cpp).
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/apps/AppResidualScanner.h"
#include "core/apps/AppText.h"
#include "core/apps/DirectoryListing.h"
#include "core/i18n/Localization.h"
#include "core/rules/RuleLoader.h"
#include "core/support/Uuid.h"
#include "platform/FileWalker.h"
#include "platform/Paths.h"

namespace tessary {
namespace {

using Measurement = AppResidualScanner::Measurement;
namespace fs = std::filesystem;

// Left out of the sizes so that a container holding nothing but this system file measures as empty
// and the collectors drop it.
const std::set<std::string> kMetadataOnly = {std::string(AppResidualScanner::kContainerMetadataName)};

bool isUuid(std::string_view name) { return Uuid::parse(name).has_value(); }

// Uses lstat, so a symbolic link to a folder does not count as a folder, and neither does a
// location that is gone or cannot be examined.
bool isFolder(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A leftover finding as every collector makes it: never preselected, cost
// "needs confirmation".
ScanItem leftoverItem(const fs::path& location, std::string name, std::string detail, Measurement m) {
    ScanItem item;
    item.url = FileUrl{location, isFolder(location)};
    item.name = std::move(name);
    item.detail = std::move(detail);
    item.size = m.size;
    item.fileCount = m.count;
    item.cost = CostTag::needsConfirm;
    item.preExcluded = false;
    item.recommend = false;
    item.permanentDelete = false;
    return item;
}

// A read-only summary finding for the whole containers folder.
ScanItem containersSummary(const fs::path& root, std::string detail) {
    ScanItem item = leftoverItem(root, L("uninstall.kind.containers"), std::move(detail), Measurement{0, 0, true});
    // Replaces the flag leftoverItem took from lstat, which would be false if the root were itself
    // a symbolic link.
    item.url.isDirectory = true;
    // validate rejects a read-only item at once, so this entry, which stands for the whole folder
    // and carries no evidence, cannot pass as deletable.
    item.readOnly = true;
    return item;
}

// The sort is stable: findings of equal size keep the order in which the collector added them.
void sortLargestFirst(std::vector<ScanItem>& items) {
    std::stable_sort(items.begin(), items.end(), [](const ScanItem& a, const ScanItem& b) { return a.size > b.size; });
}

// The keys come out sorted and without duplicates, because they follow the order of the map.
std::vector<std::string> keysOf(const std::map<std::string, std::vector<fs::path>>& map) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : map) keys.push_back(k);
    return keys;
}

}  // namespace

// lstat settles links, single files and special objects at once; only a real folder is walked. The
// `complete` flag matters as much as the totals, because containerItems and associatedItems turn
// an incomplete result into a read-only finding instead of dropping it as empty.
Measurement AppResidualScanner::measure(const fs::path& location, const std::set<std::string>& excludingRootNames,
                                        std::stop_token stop) {
    struct stat st {};
    // Incomplete rather than empty: a caller must not take a missing object or a link for a
    // location without data.
    if (::lstat(location.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return Measurement{0, 0, false};
    // st_blocks counts units of 512 bytes, so a 1-byte file that occupies 8 blocks is measured as
    // 8 * 512 = 4096 bytes.
    if (S_ISREG(st.st_mode)) return Measurement{static_cast<std::int64_t>(st.st_blocks) * 512, 1, true};
    // Sockets, FIFOs and devices hold no file data, so zero is their full and complete size.
    if (!S_ISDIR(st.st_mode)) return Measurement{0, 0, true};

    Measurement m;
    auto summary = FileWalker::walk(
        location.string(),
        [&](const FileWalker::Entry& e) {
            if (e.depth == 0) return FileWalker::WalkAction::proceed;
            // Only direct children are excluded; the walk goes on below them.
            if (e.depth == 1 && excludingRootNames.contains(std::string(e.name))) {
                return FileWalker::WalkAction::proceed;
            }
            if (e.isFile()) {
                m.size += static_cast<std::int64_t>(e.allocatedSize);
                m.count += 1;
            }
            return FileWalker::WalkAction::proceed;
        },
        [&](const Error&) {
            // An error does not end the walk. The totals go on growing over the readable parts,
            // and the flag records that they are only a lower bound.
            m.complete = false;
            return FileWalker::WalkAction::proceed;
        },
        {}, stop);
    if (!summary) return Measurement{0, 0, false};
    // A stopped walk keeps the totals reached so far but must not look like a full measurement.
    if (summary->outcome != FileWalker::Outcome::completed) m.complete = false;
    return m;
}

// Works in two passes: the first groups the container folders by application identifier, the
// second asks the catalog which identifiers are leftovers and measures only those folders. Each
// folder becomes its own finding, even when several share one identifier.
std::vector<ScanItem> AppResidualScanner::containerItems(const fs::path& home,
                                                         const std::vector<AppInventoryEntry>& installed,
                                                         const std::vector<AppContainerRule>& rules,
                                                         std::int64_t minSize, std::stop_token stop) {
    const fs::path root = home / "Library/Containers";
    const auto names = DirectoryListing::names(root);
    if (!names) {
        std::error_code ec;
        // A folder that exists but cannot be listed is reported, so that the user does not read an
        // empty result as "no leftovers". A folder that does not exist gives no finding.
        if (fs::exists(root, ec)) return {containersSummary(root, L("item.detail.residualUnreadable"))};
        return {};
    }

    std::map<std::string, std::vector<fs::path>> byIdentifier;
    std::int64_t unidentified = 0;
    for (const auto& name : *names) {
        // Drops entries that are symbolic links or have vanished since the listing.
        const auto location = safeURL(home, "Library/Containers/" + name);
        if (!location) continue;
        // A folder named by an identifier is taken at its name; one named by a UUID says nothing
        // about its owner, so the metadata file has to tell. Folders with other names are ignored.
        if (AppContainerCatalog::isAppIdentifier(name)) {
            byIdentifier[name].push_back(*location);
        } else if (isUuid(name)) {
            const auto id = containerIdentifier(*location);
            if (!id) {
                // Counts only UUID folders whose metadata gave no identifier. One whose identifier
                // was read but is not that of an application is left out without being counted.
                ++unidentified;
            } else if (AppContainerCatalog::isAppIdentifier(*id)) {
                byIdentifier[*id].push_back(*location);
            }
        }
    }

    std::vector<ScanItem> items;
    for (const auto& candidate : AppContainerCatalog::candidates(keysOf(byIdentifier), installed, rules)) {
        for (const auto& location : byIdentifier[candidate.identifier]) {
            // A stop discards the findings made so far, so the caller gets an empty list and not a
            // partial one.
            if (stop.stop_requested()) return {};
            const Measurement m = measure(location, kMetadataOnly, stop);
            // With a minimum of 20971520 bytes (20 MiB), a complete container of 20971519 bytes is
            // skipped and one of 20971520 is kept. An incomplete one is kept whatever its size,
            // since its true size is unknown.
            if (m.complete && (m.count <= 0 || m.size < minSize)) continue;
            const std::string folderName = location.filename().string();
            auto pi = identity(home, "Library/Containers/" + folderName);
            if (!pi) continue;
            // Recorded for UUID folders only, where the owner was read from the metadata. validate
            // reads the metadata again and compares it with this value.
            if (isUuid(folderName)) pi->containerIdentifier = candidate.identifier;
            ScanItem item =
                leftoverItem(location, candidate.identifier,
                             m.complete ? L("uninstall.kind.containers") : L("item.detail.residualUnreadable"), m);
            item.readOnly = !m.complete || candidate.readOnly;
            // One path and no extra locations: validate expects exactly one identity for each
            // location of the item.
            item.leftoverEvidence = AppResidualEvidence{
                .bundleIDs = candidate.ownerBundleIDs, .appNames = candidate.ownerNames, .paths = {*pi}};
            items.push_back(std::move(item));
        }
    }
    // All unidentified containers share a single entry of size 0. It is added last, so the stable
    // sort leaves it at the end of the list.
    if (unidentified > 0)
        items.push_back(containersSummary(root, L("item.detail.unidentifiedContainers", unidentified)));
    sortLargestFirst(items);
    return items;
}

// Entries from different roots that stand for the same identifier are joined into one finding. A
// preference file "com.example.editor.plist" and a web data folder "com.example.editor", for
// instance, share one key and are shown, measured and validated together.
std::vector<ScanItem> AppResidualScanner::associatedItems(const fs::path& home,
                                                          const std::vector<AppInventoryEntry>& installed,
                                                          const std::vector<AppContainerRule>& rules,
                                                          std::stop_token stop) {
    struct Found {
        fs::path location;
        std::string relative;
    };
    std::map<std::string, std::vector<Found>> byIdentifier;
    for (std::string_view root : associatedRoots) {
        const auto names = DirectoryListing::names(home / std::string(root));
        if (!names) continue;
        const std::string rootName = fs::path(root).filename().string();
        for (const auto& name : *names) {
            const auto id = identifier(name, rootName);
            if (!id) continue;
            std::string rel = std::string(root) + "/" + name;
            const auto location = safeURL(home, rel);
            if (!location) continue;
            byIdentifier[*id].push_back(Found{*location, std::move(rel)});
        }
    }
    std::vector<std::string> ids;
    for (const auto& [id, found] : byIdentifier) ids.push_back(id);

    std::vector<ScanItem> items;
    for (const auto& candidate : AppContainerCatalog::candidates(ids, installed, rules)) {
        if (stop.stop_requested()) return {};
        auto found = byIdentifier[candidate.identifier];
        if (found.empty()) continue;
        // The first location in path order becomes the main URL of the item and the others its
        // extra URLs, so an entry in "Library/HTTPStorages" comes before one in
        // "Library/Preferences". Sorting also makes the result independent of the listing order.
        std::sort(found.begin(), found.end(),
                  [](const Found& a, const Found& b) { return a.location.native() < b.location.native(); });
        std::vector<AppResidualEvidence::PathIdentity> identities;
        Measurement total;
        bool identified = true;
        for (const auto& f : found) {
            auto pi = identity(home, f.relative);
            // One location without an identity drops the whole finding, because validate needs
            // proof for every location it is asked about.
            if (!pi) {
                identified = false;
                break;
            }
            identities.push_back(std::move(*pi));
            const Measurement m = measure(f.location, {}, stop);
            total.size += m.size;
            total.count += m.count;
            // A single unreadable location makes the whole finding incomplete and therefore
            // read-only.
            total.complete = total.complete && m.complete;
        }
        if (!identified) continue;
        if (total.complete && total.size <= 0) continue;
        ScanItem item = leftoverItem(found.front().location, candidate.identifier,
                                     total.complete && total.size > 0 ? L("item.detail.associatedResiduals")
                                                                      : L("item.detail.residualUnreadable"),
                                     total);
        for (std::size_t i = 1; i < found.size(); ++i) {
            item.extraURLs.push_back(FileUrl{found[i].location, isFolder(found[i].location)});
        }
        item.readOnly = !total.complete || candidate.readOnly;
        item.leftoverEvidence = AppResidualEvidence{
            .bundleIDs = candidate.ownerBundleIDs, .appNames = candidate.ownerNames, .paths = std::move(identities)};
        items.push_back(std::move(item));
    }
    sortLargestFirst(items);
    return items;
}

// Collects candidate groups from the previous inventory and then removes every group that an
// installed application may still use. The findings carry no evidence and are read-only, so
// validate rejects them.
std::vector<ScanItem> AppResidualScanner::sharedItems(const fs::path& home,
                                                      const std::vector<AppInventoryEntry>& installed,
                                                      const std::vector<AppInventoryEntry>& previous,
                                                      std::stop_token stop) {
    std::set<std::string> installedKeys;
    std::set<std::string> installedGroups;
    for (const auto& e : installed) {
        installedKeys.insert(e.identityKey());
        for (const auto& g : e.appGroupIDs.value_or(std::vector<std::string>{})) installedGroups.insert(g);
    }
    std::set<std::string> groups;
    for (const auto& e : previous) {
        // Only entries whose identity evidence is marked complete may nominate a group; a missing
        // mark counts as incomplete.
        if (!e.identityEvidenceComplete.value_or(false)) continue;
        for (const auto& g : e.appGroupIDs.value_or(std::vector<std::string>{})) groups.insert(g);
    }

    std::vector<ScanItem> items;
    for (const auto& g : groups) {
        if (stop.stop_requested()) return {};
        if (!isSafeComponent(g)) continue;
        // The test looks anywhere in the lower-cased name, so "group.com.apple.notes" is left out
        // as well as "com.apple.notes".
        if (AppText::lower(g).find("com.apple.") != std::string::npos) continue;
        if (installedGroups.contains(g)) continue;
        // Covers an application that is installed but whose current entry does not list the group:
        // the previous entry links the group to its identity key. Entries with incomplete evidence
        // count here too, since they can only hold a finding back.
        const bool ownerBack = std::any_of(previous.begin(), previous.end(), [&](const AppInventoryEntry& e) {
            const auto& gs = e.appGroupIDs;
            return gs && std::find(gs->begin(), gs->end(), g) != gs->end() && installedKeys.contains(e.identityKey());
        });
        if (ownerBack) continue;
        const auto location = safeURL(home, "Library/Group Containers/" + g);
        if (!location) continue;
        const Measurement m = measure(*location, kMetadataOnly, stop);
        if (m.complete && m.size <= 0) continue;
        ScanItem item =
            leftoverItem(*location, g,
                         m.complete && m.size > 0 ? L("uninstall.neverTouch") : L("item.detail.residualUnreadable"), m);
        item.readOnly = true;
        items.push_back(std::move(item));
    }
    return items;
}

// Repeats the proof against the present state and stops at the first mismatch: first the owners,
// then the number of locations, then each location by itself.
bool AppResidualScanner::validate(const ScanItem& item, const fs::path& home,
                                  const std::vector<AppInventoryEntry>& installed,
                                  const std::vector<AppContainerRule>& packRules) {
    if (item.readOnly) return false;
    if (!item.leftoverEvidence || item.leftoverEvidence->bundleIDs.empty()) return false;
    const AppResidualEvidence& evidence = *item.leftoverEvidence;

    std::vector<AppContainerRule> rules;
    // Rebuilds a rule from the evidence stored in the item, so the owners can be checked without
    // the rules that were in force during the scan.
    rules.push_back(AppContainerRule{.id = "revalidate",
                                     .bundleIDs = evidence.bundleIDs,
                                     .appNames = evidence.appNames,
                                     .containerIDs = evidence.bundleIDs,
                                     .readOnly = false});
    rules.insert(rules.end(), packRules.begin(), packRules.end());
    if (AppContainerCatalog::candidates(evidence.bundleIDs, installed, rules).empty()) return false;

    // One identity for the main URL plus one for each extra: an item with two extra URLs needs
    // three.
    if (evidence.paths.size() != item.extraURLs.size() + 1) return false;
    std::set<std::string> locations;
    locations.insert(Paths::standardize(item.url.path.string()));
    for (const auto& extra : item.extraURLs) locations.insert(Paths::standardize(extra.path.string()));

    // Every location must be vouched for by exactly one identity: two
    // identities of one path would otherwise leave another location
    // unchecked.
    std::set<std::string> vouched;
    for (const auto& pi : evidence.paths) {
        // identity goes through safeURL again, so a link placed on the way since the scan fails
        // here. A different device or inode means that another object now stands at the same path.
        const auto current = identity(home, pi.relativePath);
        if (!current || current->device != pi.device || current->inode != pi.inode) return false;
        const std::string path = Paths::standardize(Paths::join(home.string(), pi.relativePath));
        if (!locations.contains(path) || !vouched.insert(path).second) return false;
        if (pi.containerIdentifier) {
            // The folder can keep its inode while its metadata changes, so the identifier is
            // compared separately.
            const auto now = containerIdentifier(home / pi.relativePath);
            if (!now || *now != *pi.containerIdentifier) return false;
        }
    }
    return vouched.size() == locations.size();
}

bool AppResidualScanner::validate(const ScanItem& item, const fs::path& home,
                                  const std::vector<AppInventoryEntry>& installed) {
    return validate(item, home, installed, RuleLoader::shared().containerRules());
}

}  // namespace tessary
