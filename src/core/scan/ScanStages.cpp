/*
 * Turns a scan context into display-ready groups by running a fixed table of stages, which pair a
 * progress key and the group kinds they fill with a collecting function. A full scan attaches
 * shared folder walks, runs the table, orders the groups and then removes shared paths. The quick
 * scan filters that same result, while the Full Disk Access scan runs a subset of the table. Many
 * collectors take their floors, names and guards from the rule pack through the small helpers at
 * the top.
 */
#include "core/scan/ScanStages.h"

#include <algorithm>
#include <iterator>

#include "core/apps/RunningGuards.h"
#include "core/i18n/Localization.h"
#include "core/i18n/PreferredLanguages.h"
#include "core/rules/IMScanner.h"
#include "core/rules/QuickCleanRuleCatalog.h"
#include "core/rules/RulePack.h"
#include "core/scan/AppLeftovers.h"
#include "core/scan/Duplicates.h"
#include "core/scan/HomeCollectors.h"
#include "core/scan/ItemHelpers.h"
#include "core/scan/LanguageFiles.h"
#include "core/scan/RuleItems.h"
#include "core/scan/ScanOrderings.h"
#include "core/scan/Simulators.h"
#include "core/scan/SystemCaches.h"
#include "core/scan/UnknownLarge.h"
#include "core/support/UserFolders.h"

namespace tessary::ScanEngine {

namespace {

// Null stands for both a missing group and one without entries, so callers need a single check.
// The pointer leads into the context's pack and is valid only as long as that pack.
const RuleEntry* firstEntry(const ScanContext& context, GroupKind kind) {
    const RuleGroup* group = context.rulePack().group(kind);
    if (!group || group->entries.empty()) return nullptr;
    return &group->entries.front();
}

std::int64_t floorOf(const ScanContext& context, GroupKind kind, std::int64_t fallback) {
    const RuleEntry* e = firstEntry(context, kind);
    // An existing entry decides the floor whatever value it gives; the fallback serves only a pack
    // without an entry for this kind.
    return e ? e->minBytes() : fallback;
}

// Picks the entries that the collectors here measure themselves; the generic ones go through
// ruleItems instead. The pointers lead into the pack, as with firstEntry.
std::vector<const RuleEntry*> specificEntries(const ScanContext& context, GroupKind kind) {
    std::vector<const RuleEntry*> out;
    if (const RuleGroup* group = context.rulePack().group(kind))
        for (const auto& e : group->entries)
            if (!e.isGeneric()) out.push_back(&e);
    return out;
}

std::string textOf(const std::optional<std::string>& key) { return key ? L(*key) : std::string(); }

using Collect = std::vector<ScanItem> (*)(const ScanContext&, const Progress&);

// The closure captures by value because the stage outlives this call. Collect is a plain function
// pointer, so a lambda given to it in the table must capture nothing and take all it needs from
// the context.
Stage single(const char* step, GroupKind kind, Collect collect) {
    return {step, {kind}, [kind, collect](const ScanContext& c, const Progress& p) {
                return groupOf(kind, collect(c, p));
            }};
}

// One scan of the messenger folders fills three kinds, which is why they share a stage instead of
// walking the same places three times. A pack without messenger rules scans with an empty list.
std::vector<ScanGroup> imStage(const ScanContext& c, const Progress& p) {
    const auto& rules = c.rulePack().imApps;
    auto result = IMScanner::scan(rules.value_or(std::vector<IMAppRule>{}), c.env, p, c.stop);
    std::vector<ScanGroup> groups;
    for (auto& g : groupOf(GroupKind::imCache, std::move(result.cache))) groups.push_back(std::move(g));
    for (auto& g : groupOf(GroupKind::imMedia, std::move(result.media))) groups.push_back(std::move(g));
    for (auto& g : groupOf(GroupKind::imFiles, std::move(result.files))) groups.push_back(std::move(g));
    return groups;
}

// Both kinds come out of a single call, so they belong to one stage. The only floor looked up here
// is that of the unknown large folders.
std::vector<ScanGroup> unknownStage(const ScanContext& c, const Progress& p) {
    auto result = unknownAndRepoItems(c, floorOf(c, GroupKind::unknownLarge, kUnknownLargeDefaultFloor), p);
    std::vector<ScanGroup> groups = groupOf(GroupKind::repoArtifacts, std::move(result.repo));
    for (auto& g : groupOf(GroupKind::unknownLarge, std::move(result.unknown))) groups.push_back(std::move(g));
    return groups;
}

}  // namespace

// Gathers in two passes: specific entries are measured and built into items here, then generic
// ones come ready-made from ruleItems and only get a new name. An absent location is skipped
// without a report.
std::vector<ScanItem> browserCacheItems(const ScanContext& context, const Progress& onProgress) {
    std::vector<ScanItem> items;
    for (const RuleEntry* e : specificEntries(context, GroupKind::browserCache)) {
        const auto url = resolveRulePath(e->path, context);
        if (!pathExists(url)) continue;
        const std::string name = textOf(e->nameKey);
        if (onProgress) onProgress(L("scan.step.analyzing", name));
        // An entry with minKB names a single file, counted as one; any other is measured as a
        // folder tree. The URL below is chosen by the same test, and the two must agree.
        const Measure m = e->minKB ? Measure{fileSize(url), 1} : directorySize(url, context.stop);
        // Exactly the floor is still enough; only less is dropped.
        if (m.bytes < e->minBytes()) continue;
        ScanItem item;
        item.url = e->minKB ? FileUrl::file(url) : FileUrl::directory(url);
        item.name = name;
        item.detail = textOf(e->detailKey);
        item.size = m.bytes;
        item.fileCount = m.files;
        item.cost = e->costTag();
        item.recommend = e->isRecommended();
        item.keepRoot = true;
        // A browser's cache is neither preselected nor deleted while it runs.
        for (auto& guarded : applyRunningGuard(e->runningGuard, {std::move(item)}, context.runningProbe()))
            items.push_back(std::move(guarded));
    }
    // The Chromium family keeps caches inside its profile folders, beside the
    // cookies, logins and site storage: only the cache folders the entry
    // names are taken, never one inside those stores, each named after its
    // browser and profile.
    if (const RuleGroup* group = context.rulePack().group(GroupKind::browserCache)) {
        for (const RuleEntry& e : group->entries) {
            // Once a stop is requested the remaining entries are skipped, but what was found so
            // far is still sorted and returned.
            if (!e.isGeneric() || context.stopRequested()) continue;
            const auto root = resolveRulePath(e.path, context);
            // No running guard is applied in this pass, since ruleItems returns its items already
            // guarded and floored.
            for (ScanItem& item : ruleItems(e, context, onProgress)) {
                // With the name "Chromium", an item at Default/Cache below the root becomes
                // "Chromium · Default/Cache", which keeps several profiles apart.
                item.name = textOf(e.nameKey) + " · " + item.url.path.lexically_relative(root).string();
                items.push_back(std::move(item));
            }
        }
    }
    // Each entry added its own run of items, so only a sort over the whole list gives one order by
    // size.
    sortLargestFirst(items);
    return items;
}

// Works in the same two passes as browserCacheItems, but treats each specific entry as a folder
// and reports no progress.
std::vector<ScanItem> appDataCacheItems(const ScanContext& context) {
    std::vector<ScanItem> items;
    for (const RuleEntry* e : specificEntries(context, GroupKind::appData)) {
        const auto url = resolveRulePath(e->path, context);
        if (!pathExists(url)) continue;
        const Measure m = directorySize(url, context.stop);
        if (m.bytes < e->minBytes()) continue;
        ScanItem item;
        item.url = FileUrl::directory(url);
        // An entry without a name still shows its folder's name.
        item.name = L("item.name.appCacheFmt", e->nameKey ? L(*e->nameKey) : url.filename().string());
        item.detail = textOf(e->detailKey);
        item.size = m.bytes;
        item.fileCount = m.files;
        item.cost = e->costTag();
        item.recommend = e->isRecommended();
        for (auto& guarded : applyRunningGuard(e->runningGuard, {std::move(item)}, context.runningProbe()))
            items.push_back(std::move(guarded));
    }
    // Apps that keep one cache folder each below a shared folder (Flatpak's
    // ~/.var/app/<app>/cache, beside the app's data and settings, which the
    // entry's exclusions keep out): each cache is named after its app.
    if (const RuleGroup* group = context.rulePack().group(GroupKind::appData)) {
        for (const RuleEntry& e : group->entries) {
            if (!e.isGeneric() || context.stopRequested()) continue;
            const auto root = resolveRulePath(e.path, context);
            for (ScanItem& item : ruleItems(e, context, {})) {
                const auto rel = item.url.path.lexically_relative(root);
                // For org.example.App/cache below the root there are two components, so the first
                // one names the item. A single component is shown after the entry's name, and
                // without a name key the item keeps the one ruleItems gave it.
                if (std::distance(rel.begin(), rel.end()) > 1)
                    item.name = L("item.name.appCacheFmt", rel.begin()->string());
                else if (e.nameKey)
                    item.name = L(*e.nameKey) + " · " + rel.string();
                items.push_back(std::move(item));
            }
        }
    }
    sortLargestFirst(items);
    return items;
}

// The table is built once, on first use, and handed out by reference. Its lambdas receive the
// context when a stage runs, so no scan's settings are stored in it.
const std::vector<Stage>& stages() {
    static const std::vector<Stage> table{
        single("scan.step.systemCache", GroupKind::systemCache, systemCacheItems),
        single("scan.step.devCache", GroupKind::devCache, devCacheItems),
        single("scan.step.browserCache", GroupKind::browserCache, browserCacheItems),
        single("scan.step.simRuntime", GroupKind::simRuntime,
               [](const ScanContext& c, const Progress&) { return simulatorItems(c); }),
        single("scan.step.modelCache", GroupKind::modelCache,
               [](const ScanContext& c, const Progress&) {
                   return modelCacheItems(c, floorOf(c, GroupKind::modelCache, kModelCacheDefaultFloor));
               }),
        single("scan.step.appData", GroupKind::appData,
               [](const ScanContext& c, const Progress&) { return appDataCacheItems(c); }),
        {"scan.step.imClean", {GroupKind::imCache, GroupKind::imMedia, GroupKind::imFiles}, imStage},
        single("scan.step.appLeftover", GroupKind::appLeftover,
               [](const ScanContext& c, const Progress&) { return appLeftoverStageItems(c); }),
        single("scan.step.largeDownloads", GroupKind::largeDownloads,
               [](const ScanContext& c, const Progress&) -> std::vector<ScanItem> {
                   // The group's first entry supplies the downloads folder, the floor and the cost
                   // tag, so its place in the pack matters. Without it the stage gives nothing.
                   const RuleEntry* e = firstEntry(c, GroupKind::largeDownloads);
                   if (!e) return {};
                   // The pack's own download places (unfinished downloads)
                   // beside the large files of the downloads folder.
                   auto items = ruleGroupItems(GroupKind::largeDownloads, c, {});
                   // There may be two folders, such as ~/Downloads and a localized one; both are
                   // searched with the same floor and cost tag.
                   for (const auto& folder : resolveRulePaths(e->path, c)) {
                       auto large = largeDownloadItems(folder, e->minBytes(), e->costTag(),
                                                       std::chrono::system_clock::now(), c.stop, c.recordedWalks());
                       items.insert(items.end(), large.begin(), large.end());
                   }
                   return items;
               }),
        single("scan.step.deviceBackups", GroupKind::deviceBackups,
               [](const ScanContext& c, const Progress& p) {
                   auto items = deviceBackupItems(c.home());
                   auto more = ruleGroupItems(GroupKind::deviceBackups, c, p);
                   items.insert(items.end(), more.begin(), more.end());
                   return items;
               }),
        single("scan.step.mailAttachments", GroupKind::mailAttachments,
               [](const ScanContext& c, const Progress&) {
                   auto items = mailAttachmentItems(c.home());
                   auto more = mailDownloadItems(c.home());
                   items.insert(items.end(), more.begin(), more.end());
                   return items;
               }),
        single("scan.step.trash", GroupKind::trash,
               [](const ScanContext& c, const Progress& p) { return ruleGroupItems(GroupKind::trash, c, p); }),
        single("scan.step.duplicates", GroupKind::duplicates, findDuplicates),
        single("scan.step.languageFiles", GroupKind::languageFiles,
               [](const ScanContext& c, const Progress& p) {
                   // The languages are read when the stage runs, not when the table is built, so
                   // each scan asks for them anew.
                   return languageFileItems(c, PreferredLanguages::system(), p);
               }),
        {"scan.step.unknownLarge", {GroupKind::repoArtifacts, GroupKind::unknownLarge}, unknownStage},
    };
    return table;
}

// The span argument selects the overload that filters a given table, so this is not a call to
// itself.
std::vector<Stage> fdaStages() { return ScanEngine::fdaStages(std::span<const Stage>(stages())); }

// Works on its own copy of the context and leaves existing walks alone, so a caller can share one
// set across several scans.
ScanContext withSharedWalks(ScanContext context) {
    if (context.walks) return context;
    std::vector<std::string> folders;
    using Kind = UserFolders::Kind;
    for (const auto& folder : UserFolders::places(
             context.env, {Kind::download, Kind::desktop, Kind::documents, Kind::videos, Kind::music, Kind::pictures}))
        folders.push_back(folder.string());
    // The unknown-large stage's other candidates: the home's own folders.
    for (const auto& root : unknownCandidateRoots(context.env)) {
        // A root below a folder already listed needs no entry of its own: /home/u/Documents/work
        // is covered by /home/u/Documents. The added slash keeps /home/u/Documents2 from counting
        // as inside it.
        const auto inside = [&](const std::string& folder) { return root.string().starts_with(folder + "/"); };
        if (std::none_of(folders.begin(), folders.end(), inside)) folders.push_back(root.string());
    }
    // Held by a shared pointer, so copies of the context made for the stages still use the same
    // recorded walks.
    context.walks = std::make_shared<const RecordedWalks>(std::move(folders));
    return context;
}

std::vector<ScanGroup> scan(const ScanContext& context, const Progress& onProgress) {
    return withoutSharedPaths(ordered(runStages(stages(), withSharedWalks(context), true, onProgress)));
}

// Runs the full scan and filters afterwards, so it reads as much of the disk as scan() does.
std::vector<ScanGroup> scanQuick(const ScanContext& context, const Progress& onProgress) {
    return QuickCleanRuleCatalog::visibleGroups(scan(context, onProgress));
}

// Attaches no shared walks, unlike scan(); these stages have recorded walks only if the caller's
// context brings them.
std::vector<ScanGroup> scanFDAOnly(const ScanContext& context, const Progress& onProgress) {
    const auto gated = fdaStages();
    return withoutSharedPaths(ordered(runStages(gated, context, true, onProgress)));
}

}  // namespace tessary::ScanEngine
