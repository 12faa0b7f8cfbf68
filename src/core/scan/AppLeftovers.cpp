/*
 * Finds what apps have left behind and turns it into scan items: large support folders,
 * containers, broken launch items and the remains of removed desktop apps. The stage function at
 * the end runs the parts in order and joins their lists. Data flows from the installed apps
 * through their credentials to a classification of folder names, with the inventory file of
 * earlier runs supplying the apps that have since gone. That file is read before classification
 * and rewritten only after the scans, and only if no stop was requested. Much of the matching is
 * done by the residual scanner and the inventory store.
 */
#include "core/scan/AppLeftovers.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "core/apps/AppContainerCatalog.h"
#include "core/apps/AppInventoryStore.h"
#include "core/apps/AppResidualScanner.h"
#include "core/apps/CaskZapStore.h"
#include "core/apps/DesktopAppLeftovers.h"
#include "core/apps/DesktopApps.h"
#include "core/apps/InstalledAppInventory.h"
#include "core/apps/RemovedDesktopApps.h"
#include "core/apps/UninstallMatcher.h"
#include "core/i18n/Localization.h"
#include "core/scan/ItemHelpers.h"
#include "platform/Paths.h"

namespace tessary::ScanEngine {
namespace fs = std::filesystem;
namespace {

// 20 MiB, or 20,971,520 bytes. The test below is "less than", so a folder of exactly this size is
// still offered.
constexpr std::int64_t kSupportFolderFloor = 20LL * 1024 * 1024;
// A stored legacy label; the screens show it as "item.section.launchItems".
constexpr const char* kLaunchItemsSection = "启动项";

std::vector<AppContainerRule> packList(const std::optional<std::vector<AppContainerRule>>& rules) {
    return rules.value_or(std::vector<AppContainerRule>{});
}

void sortLargest(std::vector<ScanItem>& items) {
    // The sort is stable: items of equal size keep the order in which the scans added them.
    std::stable_sort(items.begin(), items.end(), [](const ScanItem& a, const ScanItem& b) { return a.size > b.size; });
}

}  // namespace

bool isReservedSupportFolder(std::string_view name) {
    // Whole names are compared, case included: "Google" is reserved, "google" and "Google Chrome"
    // are not. The transparent comparator lets a string_view be looked up without building a
    // string.
    static const std::set<std::string, std::less<>> names{"MobileSync",    "AddressBook",
                                                          "CallHistoryDB", "CallHistoryTransactions",
                                                          "CloudDocs",     "Knowledge",
                                                          "FileProvider",  "iCloud",
                                                          "icdd",          "SyncServices",
                                                          "AppStore",      "Dock",
                                                          "Spotlight",     "Preview",
                                                          "Notes",         "Mail",
                                                          "Calendars",     "FaceTime",
                                                          "Messages",      "Keychain",
                                                          "Apple",         "iLifeMediaBrowser",
                                                          "MediaAnalysis", "DiskImages",
                                                          "CrashReporter", "App Store",
                                                          "Caches",        "Logs",
                                                          "Preferences",   "Google",
                                                          "Microsoft",     "JetBrains",
                                                          "Code"};
    return names.contains(name);
}

namespace {

// The credentials of the apps installed now: every recorded app and every
// alias an installed app's containers go by.
std::vector<AppCredentials> currentCredentials(const std::vector<AppCredentials>& recorded,
                                               const std::vector<AppInventoryEntry>& installed,
                                               const std::vector<AppContainerRule>& supplements) {
    // The aliases make this list longer than the inventory, so its positions no longer match the
    // entries. Code that pairs entries with credentials by index must use the recorded list
    // instead.
    std::vector<AppCredentials> current = recorded;
    for (const auto& alias : AppContainerCatalog::installedAliasIDs(installed, supplements)) {
        // An alias is only an identifier, so the name is empty and the other two values are unset.
        current.push_back(UninstallMatcher::credentials("", alias, std::nullopt, std::nullopt));
    }
    return current;
}

// The folders of Application Support that may belong to an app; each the
// first app in inventory order owns records as its data folder.
std::vector<std::string> supportFolderNames(const fs::path& support, std::vector<AppInventoryEntry>& entries,
                                            const std::vector<AppCredentials>& credentials) {
    std::vector<std::string> names;
    for (const auto& entry : listDirectory(support)) {
        std::string name = entry.filename().string();
        // Names dropped here are neither recorded as data folders nor classified, so they cannot
        // become an item of supportFolderItems().
        if (name.starts_with(".") || name.starts_with("com.apple.") || isReservedSupportFolder(name)) continue;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Both vectors are indexed by the same i, so credentials must hold one element per
            // entry, in the same order.
            if (UninstallMatcher::ownedByInstalledApp(name, credentials[i])) {
                // This changes the caller's entries, which later go into the saved inventory. The
                // name is copied here because it is moved away further down.
                entries[i].dataDirs.push_back(name);
                // Without the break, a folder that two apps match would be recorded for both.
                break;
            }
        }
        // Owned folders are returned too; ownership is settled later by the classification, which
        // also knows the aliases.
        names.push_back(std::move(name));
    }
    return names;
}

// The large folders no installed app owns; recommended when they are known
// to be an uninstalled app's.
std::vector<ScanItem> supportFolderItems(const ScanContext& context, const fs::path& support,
                                         const std::vector<std::string>& names, const LeftoverClassification& classes) {
    std::vector<ScanItem> items;
    for (const auto& name : names) {
        // A stop keeps the items found so far; the caller asks again before it saves anything.
        if (context.stopRequested()) break;
        // Owned folders are skipped before they are measured, which spares a walk through their
        // contents.
        if (classes.owned.contains(name)) continue;
        const fs::path url = support / name;
        const Measure m = directorySize(url, context.stop);
        if (m.bytes < kSupportFolderFloor) continue;
        ScanItem item;
        item.url = FileUrl::directory(url);
        item.name = name;
        item.size = m.bytes;
        item.fileCount = m.files;
        item.cost = CostTag::needsConfirm;
        // confirmed maps a folder name to the name of the app it belonged to, which the detail
        // text shows. Both kinds of folder need confirmation; only a known owner gets the folder
        // recommended.
        if (auto owner = classes.confirmed.find(name); owner != classes.confirmed.end()) {
            item.detail = L("item.detail.uninstalledApp", owner->second);
            item.recommend = true;
        } else {
            // Not localized: the folder's own name on disk.
            item.detail = "Application Support";
            item.recommend = false;
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

std::vector<ScanItem> appLeftoverItems(const ScanContext& context, const std::vector<AppInventoryEntry>& installed,
                                       const fs::path& inventoryFile) {
    const fs::path& home = context.home();
    const RulePack& pack = context.rulePack();
    const std::vector<AppContainerRule> supplements = packList(pack.appContainerRules);
    const std::vector<IMAppRule> imRules = pack.imApps.value_or(std::vector<IMAppRule>{});

    // A separate list from installed: supportFolderNames() adds data folders to these entries,
    // while the scanners further down still receive the list as it was passed in.
    std::vector<AppInventoryEntry> entries = AppResidualScanner::recordPaths(home, installed);
    std::vector<AppCredentials> credentials;
    credentials.reserve(entries.size());
    for (const auto& e : entries) {
        // One element per entry in the same order, as supportFolderNames() relies on.
        credentials.push_back(UninstallMatcher::credentials(e.appName, e.bundleID, e.executable, e.displayName));
    }
    const std::vector<AppCredentials> current = currentCredentials(credentials, installed, supplements);

    const fs::path support = home / "Library/Application Support";
    const std::vector<std::string> names = supportFolderNames(support, entries, credentials);
    // The old inventory has to be loaded before the save below replaces it. With no file the list
    // is empty, so there are no earlier apps to compare with.
    const std::vector<AppInventoryEntry> previous =
        inventoryFile.empty() ? std::vector<AppInventoryEntry>{} : AppInventoryStore::load(inventoryFile);
    std::set<std::string> currentKeys;
    // The identity keys serve twice: for the classification and for working out which earlier apps
    // are gone.
    for (const auto& e : entries) currentKeys.insert(e.identityKey());
    // This takes the list with the aliases, so a folder can count as owned even though no entry
    // recorded it.
    const LeftoverClassification classes = AppInventoryStore::classify(names, current, previous, currentKeys);
    std::vector<ScanItem> items = supportFolderItems(context, support, names, classes);

    const auto casks = CaskZapStore::entries();
    // Without cask data the rules are still built, from the pack and the earlier inventory alone.
    const auto rules =
        AppResidualScanner::rules(casks ? *casks : std::vector<CaskZapEntry>{}, supplements, previous, imRules);
    auto append = [&items](std::vector<ScanItem> more) {
        items.insert(items.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };
    append(AppResidualScanner::containerItems(home, installed, rules, AppResidualScanner::kContainerMinSize,
                                              context.stop));
    append(AppResidualScanner::associatedItems(home, installed, rules, context.stop));
    // The shared scan takes the earlier inventory itself, where the two scans above get it only
    // through the rules.
    append(AppResidualScanner::sharedItems(home, installed, previous, context.stop));

    // A cancelled run saw only part of the folders: it must not rewrite the
    // record of which data belongs to which app.
    if (!context.stopRequested() && !inventoryFile.empty()) {
        // Apps that were in the earlier inventory and are no longer installed. They are merged in
        // beside the current entries, so the new snapshot is not built from installed apps alone.
        const auto gone = AppInventoryStore::uninstalled(previous, currentKeys);
        const auto snapshot = AppInventoryStore::mergeSnapshot(entries, gone, support, home / "Library/Containers");
        (void)AppInventoryStore::save(snapshot, inventoryFile);
    }
    sortLargest(items);
    return items;
}

std::vector<ScanItem> brokenLaunchItems(const fs::path& home, const SystemLocations::Roots& roots,
                                        const LaunchItemAudit::FileAccess& files) {
    // The flag says whether the folder belongs to the system. It decides the detail text, the
    // recommendation and the administrator action of each item.
    const std::pair<fs::path, bool> folders[] = {
        {home / "Library/LaunchAgents", false},
        {fs::path(roots.launchAgents), true},
        {fs::path(roots.launchDaemons), true},
    };
    std::vector<ScanItem> items;
    for (const auto& [folder, admin] : folders) {
        std::vector<fs::path> entries = listDirectory(folder);
        // A directory listing comes in no fixed order; sorting by path makes the result the same
        // from run to run. Items stay grouped by folder, the user's own first.
        std::sort(entries.begin(), entries.end(),
                  [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
        for (const auto& entry : entries) {
            // The comparison is case-sensitive, and a file named just ".plist" has no extension,
            // so both "a.PLIST" and ".plist" are passed over.
            if (entry.extension() != ".plist") continue;
            const auto verdict = LaunchItemAudit::verdict(entry.string(), files);
            // Any other verdict drops the entry, so a launch item is offered only on a definite
            // finding.
            if (verdict.kind != LaunchItemAudit::Verdict::Kind::broken) continue;
            std::string detail =
                L("item.detail.brokenLaunchItemFmt", displayPath(Paths::standardize(verdict.target), home));
            ScanItem item;
            item.url = FileUrl::file(entry);
            // "org.demo.agent.plist" is shown as "org.demo.agent": stem() removes the last
            // extension only.
            item.name = entry.stem().string();
            // The plain text is moved only in the branch that does not wrap it.
            item.detail = admin ? L("item.detail.adminRequiredFmt", detail) : std::move(detail);
            item.size = fileSize(entry);
            item.fileCount = 1;
            item.section = kLaunchItemsSection;
            item.cost = CostTag::rebuildable;
            // Items in the two system folders are listed but left for the user to choose.
            item.recommend = !admin;
            item.launchItemCheck = true;
            if (admin) item.adminCleanup = AdminCleanupAction::removeItem;
            items.push_back(std::move(item));
        }
    }
    return items;
}

std::vector<ScanItem> appContainerLeftoverItems(const ScanContext& context,
                                                const std::vector<AppInventoryEntry>& installed,
                                                const std::vector<AppInventoryEntry>& previous,
                                                const ContainerLeftoverSources& sources) {
    // The container scan on its own: the caller supplies the earlier inventory, and nothing is
    // loaded from or saved to the inventory file here.
    const RulePack& pack = context.rulePack();
    std::vector<CaskZapEntry> casks;
    // A list given in sources wins even when it is empty; the shared store is asked only when none
    // was given.
    if (sources.casks) {
        casks = *sources.casks;
    } else if (auto shared = CaskZapStore::entries()) {
        casks = *shared;
    }
    const auto rules =
        AppResidualScanner::rules(casks, sources.supplementalRules.value_or(packList(pack.appContainerRules)), previous,
                                  sources.imRules.value_or(pack.imApps.value_or(std::vector<IMAppRule>{})));
    // The size floor comes from the caller, unlike in appLeftoverItems(), which uses the scanner's
    // constant.
    return AppResidualScanner::containerItems(context.home(), installed, rules, sources.minSize, context.stop);
}

std::vector<ScanItem> removedDesktopAppItems(const ScanContext& context) {
    // Both cases return before the installed apps are listed.
    if (context.env.dataHome.empty() || context.stopRequested()) return {};
    const std::vector<DesktopApp> installed = DesktopApps::installedApps(context.env, {}, context.stop);
    // A listing cut short would make every app it missed look removed.
    if (context.stopRequested()) return {};
    std::vector<ScanItem> items;
    for (const RemovedDesktopApps::Leftover& leftover :
         RemovedDesktopApps::leftovers(context.env, installed, RemovedDesktopApps::fileURL(context.env))) {
        const auto& [app, residue] = leftover;
        ScanItem item;
        struct stat st {};
        // lstat does not follow links, so a link to a folder counts as a file, as does a path that
        // cannot be examined. Following it would describe the target instead of the leftover
        // itself.
        const bool folder = ::lstat(residue.url().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        item.url = folder ? FileUrl::directory(residue.url()) : FileUrl::file(residue.url());
        item.name = residue.url().filename().string();
        // An app recorded without a name is shown by its identity name, so the text is not left
        // with a gap.
        item.detail =
            L("item.detail.uninstalledApp", app.name.empty() ? DesktopAppLeftovers::identityName(app) : app.name);
        // Size and file count come from the leftover record; nothing is measured again here.
        item.size = residue.size();
        item.fileCount = residue.fileCount();
        // What a removed app left may hold the user's own work (notes in a
        // Flatpak's folder, an editor's settings): offered, never chosen
        // for the user, and checked again when it is cleaned.
        item.cost = CostTag::needsConfirm;
        item.recommend = false;
        item.leftoverEvidence = RemovedDesktopApps::evidence(leftover, context.env);
        // Without its identity nothing could tell it from what took its
        // place since: shown, never cleaned.
        item.readOnly = !item.leftoverEvidence;
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<ScanItem> appLeftoverStageItems(const ScanContext& context) {
    const auto installed = installedAppInventory(context.env, context.recordedWalks());
    // Without a data folder there is nowhere to keep the inventory: every
    // unowned folder is then offered as unknown, and nothing is written.
    const fs::path inventory = context.env.dataHome.empty() ? fs::path() : AppInventoryStore::fileURL(context.env);
    // This list arrives sorted by size. The lists added after it keep their own order, and the
    // whole is not sorted again.
    auto items = appLeftoverItems(context, installed, inventory);
    auto removed = removedDesktopAppItems(context);
    items.insert(items.end(), removed.begin(), removed.end());
    const auto& root = context.env.systemRoot;
    // File access has to follow the same root as the launch folders. With a root such as
    // "/tmp/fix", plists found below it would otherwise be judged by whether their programs exist
    // on the real system.
    const auto files = root.empty() || root == "/" ? LaunchItemAudit::FileAccess::real()
                                                   : LaunchItemAudit::FileAccess::underRoot(root.string());
    auto launch = brokenLaunchItems(context.home(), context.adminRoots(), files);
    items.insert(items.end(), launch.begin(), launch.end());
    return items;
}

}  // namespace tessary::ScanEngine
