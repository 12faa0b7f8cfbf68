/*
 * Turns the entries of the rule pack into scan items: it resolves an entry's path to folders,
 * measures what the entry selects there and keeps what reaches its minimum size. ruleItems does
 * this for a single entry, and ruleGroupItems repeats it for the generic entries of a group.
 * devCacheItems and systemCacheItems handle entries that are not generic and add the results of
 * other collectors. Exclusions collects a failed name test along the way, and its checked step has
 * to come after the last test. The filter for protected folders closes each of these paths, since
 * rule paths come from data.
 */
#include "core/scan/RuleItems.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "core/apps/RunningGuards.h"
#include "core/i18n/Localization.h"
#include "core/rules/RuleEvaluator.h"
#include "core/scan/DevCaches.h"
#include "core/scan/ItemHelpers.h"
#include "core/scan/ScanOrderings.h"
#include "core/scan/SystemCaches.h"
#include "core/support/ProtectedFolders.h"
#include "core/support/UserFolders.h"
#include "platform/MountKey.h"
#include "platform/RegularFile.h"

namespace tessary::ScanEngine {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMiB = 1024 * 1024;

// How far below its folder a rule selects: the folder itself, the entries whose names match at
// some depth, or the direct children.
enum class Level { root, pattern, children };

Measure measureCandidate(const fs::path& p, Level level, std::stop_token stop) {
    struct stat st {};
    // stat follows links, so a link without a target measures nothing. A link to a folder goes to
    // directorySize, which refuses links and gives zero; a link to a file is measured by fileSize
    // as the link itself.
    if (::stat(p.c_str(), &st) != 0) return {};
    if (S_ISDIR(st.st_mode)) return directorySize(p, stop);
    (void)level;  // root, pattern and children read the same allocated size
    return {fileSize(p), 1};
}

// The first entry with the id wins. The pointer refers into the pack and stays valid only as long
// as the pack does; null means that the group or the entry is absent, and callers then skip that
// step.
const RuleEntry* entryById(const RulePack& pack, GroupKind kind, std::string_view id) {
    const RuleGroup* group = pack.group(kind);
    if (group == nullptr) return nullptr;
    for (const auto& e : group->entries) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

// An entry's exclusions, remembering the first test that could not be
// applied (a pattern that ran past its time limit): such a rule is reported
// and gives nothing rather than a half-filtered list.
struct Exclusions {
    std::vector<RuleExclude> tests;
    std::optional<Error> failure;

    // An entry without exclusions asks for an empty list of names. The tests are resolved once
    // here and then applied to each candidate.
    Exclusions(const RuleEntry& entry, const ScanContext& context)
        : tests(context.rulePack().excludesFor(entry.excludes.value_or(std::vector<std::string>{}))) {}

    bool exclude(std::string_view name, const fs::path& path) {
        auto hit = RuleEvaluator::exclusion(name, path.string(), tests);
        // A test that could be applied decides alone; only an error goes on to the lines below.
        if (hit) return *hit;
        // Only the first error is kept and later ones are dropped, so checked reports an entry
        // once at most.
        if (!failure) failure = std::move(hit.error());
        // When in doubt the candidate counts as excluded, so a test that failed cannot let it into
        // the list.
        return true;
    }

    // Call this after the last exclude: a failure recorded later would go unnoticed. One failure
    // discards the whole list, including items found before it.
    std::vector<ScanItem> checked(const RuleEntry& entry, const ScanContext& context, std::vector<ScanItem> items) {
        if (!failure) return items;
        context.reportRuleFailure(entry.id, *failure);
        return {};
    }
};

// A core image by its ELF header (e_type ET_CORE in the file's own byte
// order), whatever the file is called: a program named "core" or a folder of
// that name (as in node_modules) is none. Only the header is read.
bool isCoreDump(const fs::path& path) {
    // An ELF file starts with 16 identification bytes, followed by the two bytes of its type, so
    // 18 bytes are enough.
    constexpr std::size_t kHeader = 18;
    const auto head = RegularFile::head(path, kHeader);
    // The size test must come before `byte` is used, because that reads up to index 17 without a
    // check of its own.
    if (!head || head->size() < kHeader || !head->starts_with("\177ELF")) return false;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>((*head)[i])); };
    const unsigned elfClass = byte(4), order = byte(5);
    // Byte 4 tells 32-bit from 64-bit files and byte 5 little-endian from big-endian. The type
    // cannot be read without a valid byte order, so other values end the test.
    if ((elfClass != 1 && elfClass != 2) || (order != 1 && order != 2)) return false;
    // Puts the type together in the byte order of the file: a core image holds 04 00 when
    // little-endian and 00 04 when big-endian, and both give 4.
    const unsigned type = order == 1 ? byte(16) | byte(17) << 8 : byte(16) << 8 | byte(17);
    return type == 4;
}

bool isRegularFile(const fs::path& path) {
    struct stat st {};
    // lstat makes a link to a regular file fail this test.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What a level -1 entry asks of a candidate beyond its name: its kind of
// file, and an age that says nothing writes it any more.
bool passesFilters(const RuleEntry& entry, const fs::path& candidate, Date now) {
    if (entry.only == "files" && !isRegularFile(candidate)) return false;
    if (entry.only == "coreDumps" && !isCoreDump(candidate)) return false;
    // When knowsOnly answers false, nothing passes, whatever its age, so a rule with a filter that
    // cannot be applied offers nothing instead of everything.
    if (!entry.knowsOnly()) return false;
    if (entry.olderThanHours) {
        const auto modified = modifiedDate(candidate);
        // A candidate without a readable date cannot show its age and is refused. With a limit of
        // 24 hours, a file changed 25 hours ago passes and one changed 23 hours ago does not.
        if (!modified || *modified > now - std::chrono::hours(*entry.olderThanHours)) return false;
    }
    return true;
}

// Counts path components as text, without touching the file system: "/a/b/c" below "/a" is "b/c"
// and gives 2, while a direct child gives 1.
std::int64_t depthBelow(const fs::path& path, const fs::path& root) {
    const fs::path rel = path.lexically_relative(root);
    return std::distance(rel.begin(), rel.end());
}

// The folders a rule path names: a "*" component stands for every folder
// found there (hidden ones and links excepted), so that one rule reaches the
// same place in every app's folder. In name order.
std::vector<fs::path> expandedRoots(const fs::path& resolved) {
    std::vector<fs::path> roots{fs::path()};
    for (const fs::path& part : resolved) {
        std::vector<fs::path> next;
        for (const fs::path& r : roots) {
            // Only a component that is exactly "*" is expanded; one such as "app*" is taken
            // literally. Literal parts are joined without a look at the disk, so a returned folder
            // may not exist, which itemsBelow checks.
            if (part != "*") {
                next.push_back(r / part);
                continue;
            }
            for (const fs::path& child : listDirectory(r)) {
                if (!child.filename().string().starts_with(".") && isRealDirectory(child)) next.push_back(child);
            }
        }
        // listDirectory gives no fixed order, so sorting at each level makes the result
        // repeatable. A "*" that finds no folder leaves the list empty, and the later components
        // then have nothing to extend.
        std::ranges::sort(next);
        roots = std::move(next);
    }
    return roots;
}

// What a rule never offers, whatever its path and the folder variables
// say: the home or a folder above it, the system root or a folder directly
// below it, the user's own folders or one holding them.
std::vector<ScanItem> withoutProtectedFolders(std::vector<ScanItem> items, const ScanContext& context) {
    if (items.empty()) return items;
    const ProtectedFolders protectedFolders = ProtectedFolders::of(context.env);
    std::erase_if(items, [&](const ScanItem& item) {
        // Tests the main path first and the extra ones after it. One protected extra path removes
        // the whole item, because its paths are offered together under a single size.
        if (protectedFolders.covers(item.url.path)) return true;
        return std::ranges::any_of(item.extraURLs, [&](const FileUrl& u) { return protectedFolders.covers(u.path); });
    });
    return items;
}

void append(std::vector<ScanItem>& to, std::vector<ScanItem> from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// One item per child of a rule's cache folder (the Mac caches folder, or the
// XDG cache folder when `dotCache`), each kept as a folder and emptied when
// cleaned: excluded names, Python environments and mount points are passed
// over, children below the rule's minimum size are left out, only children
// whose names are known caches are recommended, and nothing that covers a
// protected folder is offered.
std::vector<ScanItem> cacheChildren(const RuleEntry& entry, bool dotCache, const ScanContext& context,
                                    const Progress& onProgress) {
    std::vector<ScanItem> out;
    // This resolves to one folder; a "*" in the path would not be expanded here as it is in
    // ruleItems.
    const fs::path root = resolveRulePath(entry.path, context);
    Exclusions excludes(entry, context);
    const std::string baseDetail = entry.detailKey ? L(*entry.detailKey) : L("");
    for (const fs::path& child : listDirectory(root)) {
        if (context.stopRequested()) break;
        const std::string name = child.filename().string();
        // The name tests run before the folder is measured, so an excluded child costs no walk.
        // Hidden children are not passed over, unlike in the children branch of itemsBelow.
        if (excludes.exclude(name, child)) continue;
        if (isPythonVirtualEnvironment(child) || isMountPoint(child.string())) continue;
        if (onProgress) {
            onProgress(dotCache ? L("scan.step.analyzingUserCache", name) : L("scan.step.analyzingCache", name));
        }
        const Measure m = directorySize(child, context.stop);
        if (m.bytes < entry.minBytes()) continue;
        // The two cache folders have separate lists of known names. An unknown child is still
        // offered, but it is not recommended and its detail text says so.
        const bool recognised = dotCache ? knownDotCaches().contains(name) : isRecognisedLibraryCache(name);
        out.push_back(ScanItem{
            .url = FileUrl::directory(child),
            .name = dotCache ? L("item.name.cacheSuffix", name) : humanize(name),
            .detail = recognised ? baseDetail : L("item.detail.unrecognisedCacheFmt", baseDetail),
            .size = m.bytes,
            .fileCount = m.files,
            .section = entry.section,
            .cost = entry.costTag(),
            .recommend = recognised,
            .keepRoot = true,
        });
    }
    // Runs after the loop, so a failed exclusion test on one child empties the list even when the
    // others were fine.
    return withoutProtectedFolders(excludes.checked(entry, context, std::move(out)), context);
}

}  // namespace

// Maps the spellings a rule may use to a real path. "~/x" and "/x" go through the environment and
// the context and are not used as written; a path with none of the known beginnings is returned
// unchanged.
fs::path resolveRulePath(const std::string& path, const ScanContext& context) {
    if (path == "~") return context.home();
    if (path.starts_with("~/")) return context.env.inHome(std::string_view(path).substr(2));
    // The variable is recognised as text and replaced by a folder in the home:
    // "$XDG_DATA_HOME/app" becomes ".local/share/app" there. The slash belongs to the constant, so
    // the variable on its own does not match.
    constexpr std::string_view dataHome = "$XDG_DATA_HOME/";
    if (path.starts_with(dataHome)) return context.env.inHome(".local/share/" + path.substr(dataHome.size()));
    if (path.starts_with("/")) return context.system(path);
    return path;
}

// Rules name the user's folders in English, while the real ones may have other names or places.
// "~/Downloads/x" therefore becomes "x" below each place that UserFolders gives for downloads;
// other paths go to resolveRulePath and give exactly one result.
std::vector<fs::path> resolveRulePaths(const std::string& path, const ScanContext& context) {
    using Kind = UserFolders::Kind;
    static constexpr std::pair<std::string_view, Kind> kMacFolders[] = {
        {"Downloads", Kind::download}, {"Desktop", Kind::desktop}, {"Documents", Kind::documents},
        {"Movies", Kind::videos},      {"Music", Kind::music},     {"Pictures", Kind::pictures},
    };
    if (path.starts_with("~/")) {
        const std::string_view relative = std::string_view(path).substr(2);
        for (const auto& [name, kind] : kMacFolders) {
            if (!relative.starts_with(name)) continue;
            std::string_view rest = relative.substr(name.size());
            // The name must be a whole component: "~/DownloadsOld" starts with "Downloads" but
            // leaves "Old", so it is treated as an ordinary path.
            if (!rest.empty() && rest.front() != '/') continue;
            while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
            // The leading slashes had to go first, because joining a folder with an absolute path
            // discards the folder. When no place is known, the list stays empty and the rule gives
            // nothing.
            std::vector<fs::path> out;
            // A bare folder is returned without a join, since joining an empty path would add a
            // trailing slash and leave filename() empty, which labels and exclusions are taken
            // from.
            for (const fs::path& folder : UserFolders::places(context.env, {kind}))
                out.push_back(rest.empty() ? folder : folder / fs::path(rest));
            return out;
        }
    }
    return {resolveRulePath(path, context)};
}

namespace {

// The items of one entry below one of the folders its path names.
std::vector<ScanItem> itemsBelow(const RuleEntry& entry, const fs::path& root, const ScanContext& context,
                                 const Progress& onProgress) {
    // These tests come before progress is reported, so a rule with nothing to look at does not
    // show up as a step.
    if (!pathExists(root) || containsSkipMarker(root, entry.skipIfContains) || isMountPoint(root.string())) return {};
    Exclusions excludes(entry, context);
    const std::string label = entry.nameKey ? L(*entry.nameKey) : humanize(root.filename().string());
    if (onProgress) onProgress(L("scan.step.analyzing", label));

    const std::int64_t floor = entry.minBytes();
    const std::string detail = entry.detailKey ? L(*entry.detailKey) : L("");
    // Builds an item from a path that has already been measured, with the remaining values taken
    // from the entry. An empty folder measures no files, but the item still stands for one thing,
    // so its count is raised to 1.
    auto makeItem = [&](const fs::path& url, std::string name, const Measure& m) {
        struct stat st {};
        const bool folder = ::stat(url.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        return ScanItem{.url = folder ? FileUrl::directory(url) : FileUrl::file(url),
                        .name = std::move(name),
                        .detail = detail,
                        .size = m.bytes,
                        .fileCount = std::max<std::int64_t>(m.files, 1),
                        .section = entry.section,
                        .cost = entry.costTag(),
                        .recommend = entry.isRecommended(),
                        .permanentDelete = entry.permanentDelete.value_or(false),
                        .modifiedDate = modifiedDate(url),
                        .keepRoot = entry.keepRoot};
    };

    const std::int64_t level = entry.level.value_or(0);
    // Any level other than -1 and 1 takes the folder as a single item, and so does an absent
    // level, which reads as 0.
    if (level != -1 && level != 1) {
        // The result is empty either way, but going through checked reports the rule when the name
        // counted as excluded only because its test failed.
        if (excludes.exclude(root.filename().string(), root)) return excludes.checked(entry, context, {});
        const Measure m = measureCandidate(root, Level::root, context.stop);
        if (m.bytes < floor) return {};
        // No checked is needed here: this point is reached only if the single exclusion test was
        // applied and did not hit.
        return applyRunningGuard(entry.runningGuard, {makeItem(root, label, m)}, context.runningProbe());
    }

    std::vector<ScanItem> items;
    if (level == -1) {
        // Taken once, so that each candidate is held against the same moment however long the
        // measuring lasts.
        const Date now = std::chrono::system_clock::now();
        // An excluded folder is not entered either: what an app keeps beside
        // its cache is never looked into.
        const auto maxDepth = entry.maxDepth;
        auto candidates =
            matches(root, entry.filenameRegex(), context.stop, [&](std::string_view name, const fs::path& path) {
                // An entry beyond the limit is neither taken nor entered, which also ends the
                // descent there. With a limit of 1, direct children (depth 1) are tested and their
                // contents (depth 2) are not.
                if (maxDepth && depthBelow(path, root) > *maxDepth) return true;
                return excludes.exclude(name, path);
            });
        // The rule's own expression failed, not an exclusion, so Exclusions knows nothing of it
        // and it is reported here.
        if (!candidates) {
            context.reportRuleFailure(entry.id, candidates.error());
            return {};
        }
        for (const fs::path& candidate : *candidates) {
            const std::string name = candidate.filename().string();
            // passesFilters comes last because it reads the disk, a file header or a date, while
            // the exclusions need only the name and path.
            if (excludes.exclude(name, candidate) || !passesFilters(entry, candidate, now)) continue;
            const Measure m = measureCandidate(candidate, Level::pattern, context.stop);
            if (m.bytes < floor) continue;
            items.push_back(makeItem(candidate, name, m));
        }
    } else {
        for (const fs::path& child : listDirectory(root)) {
            // A stop ends the loop but keeps the children measured so far, so the result may be
            // partial.
            if (context.stopRequested()) break;
            const std::string name = child.filename().string();
            // Hidden children and mount points are passed over before the exclusions, so they
            // cannot cause a failed test.
            if (name.starts_with(".") || isMountPoint(child.string())) continue;
            if (excludes.exclude(name, child)) continue;
            const Measure m = measureCandidate(child, Level::children, context.stop);
            if (m.bytes < floor) continue;
            items.push_back(makeItem(child, entry.humanizeChildren.value_or(false) ? humanize(name) : name, m));
        }
    }
    sortLargestFirst(items);
    // checked has to wait until the loops are done; the running guard then works on the list that
    // is left.
    return applyRunningGuard(entry.runningGuard, excludes.checked(entry, context, std::move(items)),
                             context.runningProbe());
}

}  // namespace

std::vector<ScanItem> ruleItems(const RuleEntry& entry, const ScanContext& context, const Progress& onProgress) {
    // Checked before the path is resolved, so without the access a rule that needs it does not
    // touch the folder.
    if (entry.needsFDA() && !context.fullDiskAccessGranted()) return {};
    const std::vector<fs::path> resolved = resolveRulePaths(entry.path, context);
    // A single path without "*" needs neither expansion nor a second sort, as itemsBelow has
    // already ordered its items.
    if (resolved.size() == 1 && std::ranges::find(resolved.front(), fs::path("*")) == resolved.front().end())
        return withoutProtectedFolders(itemsBelow(entry, resolved.front(), context, onProgress), context);
    std::vector<ScanItem> items;
    for (const fs::path& path : resolved) {
        for (const fs::path& root : expandedRoots(path)) {
            if (context.stopRequested()) break;
            // Each folder is handled as if the rule named it alone, so the minimum size applies to
            // each and not to the sum: two folders of 6 MiB give nothing under a minimum of 10
            // MiB.
            append(items, itemsBelow(entry, root, context, onProgress));
        }
    }
    // The lists were sorted one by one, so joining them needs a sort over the whole.
    sortLargestFirst(items);
    return withoutProtectedFolders(std::move(items), context);
}

// The items stay in the order of the entries in the pack, and each entry's items are sorted within
// themselves. A caller that wants one order must sort the result.
std::vector<ScanItem> ruleGroupItems(GroupKind kind, const ScanContext& context, const Progress& onProgress) {
    std::vector<ScanItem> out;
    const RuleGroup* group = context.rulePack().group(kind);
    if (group == nullptr) return out;
    for (const RuleEntry& entry : group->entries) {
        // Entries that are not generic need handling of their own, such as that in devCacheItems
        // and systemCacheItems; taking them here too would list them twice.
        if (!entry.isGeneric()) continue;
        if (context.stopRequested()) break;
        append(out, ruleItems(entry, context, onProgress));
    }
    return out;
}

std::vector<ScanItem> devCacheItems(const ScanContext& context, const Progress& onProgress) {
    std::vector<ScanItem> out;
    if (const RuleGroup* group = context.rulePack().group(GroupKind::devCache)) {
        for (const RuleEntry& entry : group->entries) {
            // The reverse of the test in ruleGroupItems: generic entries are left to that
            // function, so the two do not overlap.
            if (entry.isGeneric()) continue;
            if (context.stopRequested()) break;
            const fs::path root = resolveRulePath(entry.path, context);
            // Tested before the measuring, so a folder with a skip marker is not walked.
            if (!pathExists(root) || containsSkipMarker(root, entry.skipIfContains)) continue;
            const std::string name = entry.nameKey ? L(*entry.nameKey) : L("");
            if (onProgress) onProgress(L("scan.step.analyzing", name));
            const Measure m = directorySize(root, context.stop);
            if (m.bytes < entry.minBytes()) continue;
            // The entry's guard keeps a tool's cache from being preselected,
            // or deleted, while that tool runs.
            append(out, applyRunningGuard(entry.runningGuard,
                                          {ScanItem{.url = FileUrl::directory(root),
                                                    .name = name,
                                                    .detail = entry.detailKey ? L(*entry.detailKey) : L(""),
                                                    .size = m.bytes,
                                                    .fileCount = m.files,
                                                    .cost = entry.costTag(),
                                                    .recommend = entry.isRecommended(),
                                                    .keepRoot = true}},
                                          context.runningProbe()));
        }
    }
    // Extension leftovers come from a collector of their own and are added before the sort and the
    // filter, so both cover them. This also runs when a stop has ended the loop above.
    append(out, obsoleteExtensionItems(context.home(), 10 * kMiB));
    sortLargestFirst(out);
    return withoutProtectedFolders(std::move(out), context);
}

// Collects in a fixed sequence: the entries fetched by id, then Xcode and the generic rules, then
// the photo library and the places that need administrator rights. The order of the calls shows in
// the progress steps only, since the list is sorted at the end.
std::vector<ScanItem> systemCacheItems(const ScanContext& context, const Progress& onProgress) {
    const RulePack& pack = context.rulePack();
    std::vector<ScanItem> items;
    // A pack without this entry skips the step. The entries fetched by id must not be generic, or
    // ruleGroupItems below would list them a second time.
    if (const RuleEntry* e = entryById(pack, GroupKind::systemCache, "user-caches")) {
        append(items, cacheChildren(*e, false, context, onProgress));
    }
    if (const RuleEntry* e = entryById(pack, GroupKind::systemCache, "dot-cache")) {
        append(items, cacheChildren(*e, true, context, onProgress));
    }
    if (const RuleEntry* e = entryById(pack, GroupKind::systemCache, "user-logs")) {
        const fs::path logs = resolveRulePath(e->path, context);
        // Without a name key the item could not be named: it is left out.
        if (pathExists(logs) && e->nameKey) {
            if (onProgress) onProgress(L("scan.step.systemLogs"));
            if (auto item = userLogsItem(logs, L(*e->nameKey), e->detailKey ? L(*e->detailKey) : L(""), e->section,
                                         e->costTag(), e->minBytes())) {
                items.push_back(std::move(*item));
            }
        }
    }
    append(items, xcodeCacheItems(context, onProgress));
    append(items, ruleGroupItems(GroupKind::systemCache, context, onProgress));
    append(items, photoLibrarySyncCacheItems(context.home() / "Pictures", 10 * kMiB));
    if (onProgress) onProgress(L("scan.step.systemLevel"));
    // Both administrator collectors below get the same roots, so they agree on where the system
    // folders are.
    const SystemLocations::Roots roots = context.adminRoots();
    append(items, adminSystemItems(roots, 10 * kMiB, 5 * kMiB, 50 * kMiB));
    if (const RuleGroup* group = pack.group(GroupKind::systemCache)) {
        std::vector<const RuleEntry*> adminEntries;
        std::vector<fs::path> adminPaths;
        for (const RuleEntry& e : group->entries) {
            // Generic entries were already taken by ruleGroupItems, even those marked for
            // administrator cleanup.
            if (!e.adminCleanup || e.isGeneric()) continue;
            // The two lists grow together: the path at an index belongs to the entry at the same
            // index. The pointers refer into the rule pack, so no entry is copied.
            adminEntries.push_back(&e);
            adminPaths.push_back(resolveRulePath(e.path, context));
        }
        append(items, adminRuleItems(adminEntries, adminPaths, roots, context.stop));
    }
    // After a stop the result is empty, not partial as in devCacheItems, so measurements cut short
    // are not presented as complete.
    if (context.stopRequested()) return {};
    sortSystemCacheItems(items, std::chrono::system_clock::now());
    // Some of the items come from collectors outside the rules and have not passed this filter
    // yet; for the others it is a repetition that changes nothing.
    return withoutProtectedFolders(std::move(items), context);
}

}  // namespace tessary::ScanEngine
