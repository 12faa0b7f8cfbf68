/*
 * Finds space held by developer tools: build folders, module caches, simulator previews and editor
 * extensions marked obsolete. Each producer measures its candidates, drops those below a minimum
 * size and describes the rest as rebuildable items. xcodeCacheItems gathers the Xcode side,
 * calling the clang, agent and preview producers, and passes most batches through the running
 * guard of the tool that uses them. obsoleteExtensionItems works apart from that, from the JSON
 * files the editors keep beside their extensions.
 */
#include "core/scan/DevCaches.h"

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "core/apps/RunningGuards.h"
#include "core/i18n/Localization.h"
#include "core/scan/DeviceSupport.h"
#include "core/scan/ItemHelpers.h"
#include "core/scan/ScanOrderings.h"
#include "core/scan/Simulators.h"
#include "platform/Paths.h"
#include "platform/Regex.h"
#include "platform/RegularFile.h"

namespace tessary::ScanEngine {
namespace {

namespace fs = std::filesystem;

// 10,485,760 bytes. The tests use "less than", so a folder of exactly this size is still listed.
constexpr std::int64_t kFloor = 10LL * 1024 * 1024;

// Takes the source by value so that callers can move a batch in; its items are then moved on, not
// copied.
void append(std::vector<ScanItem>& to, std::vector<ScanItem> from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// An editor's extension list runs to a few megabytes at most.
constexpr std::size_t kMaxSmallFileBytes = 16u << 20;

// A FIFO or a device where the file should be is refused at once rather
// than waited on or drained.
std::optional<std::string> readSmallFile(const fs::path& p) {
    // Links are followed, so a list file that is a link is read through its target. Every failure
    // becomes nullopt, which callers treat the same as a missing file.
    auto text = RegularFile::read(p, kMaxSmallFileBytes, RegularFile::Links::follow);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// Uses double so that it can be compared with a millisecond expiry divided by 1000.
double secondsSince1970(Date d) { return std::chrono::duration<double>(d.time_since_epoch()).count(); }

}  // namespace

// Drops the last dash-separated piece of the folder name: "My-App-abcd" gives "My-App". A name
// with fewer than two pieces, such as "App" or "-abcd", comes back unchanged.
std::string derivedDataProjectName(const std::string& folderName) {
    std::vector<std::string> pieces;
    std::size_t i = 0;
    while (i <= folderName.size()) {
        auto next = folderName.find('-', i);
        if (next == std::string::npos) next = folderName.size();
        // Empty pieces are skipped, so a run of dashes shrinks to one: "My--App-abcd" also gives
        // "My-App". A trailing dash causes one more turn that adds nothing.
        if (next > i) pieces.push_back(folderName.substr(i, next - i));
        i = next + 1;
    }
    if (pieces.size() < 2) return folderName;
    std::string out;
    for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
        if (k > 0) out += "-";
        out += pieces[k];
    }
    return out;
}

// Builds separate lists first and joins them at the end, because the lists need different running
// guards and the output order is fixed by the joins, not by the order of measuring.
std::vector<ScanItem> xcodeCacheItems(const ScanContext& context, const Progress& onProgress) {
    const fs::path home = context.home();
    std::vector<ScanItem> xcodeItems, compilerItems;
    for (const fs::path& entry : listDirectory(home / "Library/Developer/Xcode/DerivedData")) {
        // Cancelling here discards what was collected so far instead of returning a partial list.
        if (context.stopRequested()) return {};
        const std::string name = entry.filename().string();
        if (onProgress) onProgress(L("scan.step.derivedData", name));
        const Measure m = directorySize(entry, context.stop);
        if (m.bytes < kFloor) continue;
        const auto date = modifiedDate(entry);
        ScanItem item{.url = FileUrl::directory(entry),
                      .detail = L("item.detail.buildCacheFmt", modifiedText(date)),
                      .size = m.bytes,
                      .fileCount = m.files,
                      .section = "DerivedData",
                      .cost = CostTag::rebuildable,
                      .recommend = true,
                      .modifiedDate = date};
        // The shared module cache sits among the project folders but joins the compiler items, so
        // it comes under compilerGuard rather than xcodeGuard. Its name is fixed text, as it
        // belongs to no single project.
        if (name == "ModuleCache.noindex") {
            item.name = L("item.name.xcodeModuleCache");
            compilerItems.push_back(std::move(item));
        } else {
            item.name = derivedDataProjectName(name);
            xcodeItems.push_back(std::move(item));
        }
    }

    struct Row {
        const char* path;
        const char* name;
        const char* detail;
        // Set for each row, since the simulator cache depends on a different tool than the two
        // Xcode caches.
        const RunningGuard& guard;
    };
    const Row table[] = {
        {"Library/Caches/com.apple.dt.Xcode", "item.name.xcodeCache", "item.detail.xcodeCache", xcodeGuard()},
        {"Library/Developer/Xcode/DocumentationCache", "item.name.xcodeDocCache", "item.detail.docIndexCache",
         xcodeGuard()},
        {"Library/Developer/CoreSimulator/Caches", "item.name.simCache", "item.detail.iosSimCache", simulatorGuard()},
    };
    std::vector<ScanItem> tableItems;
    for (const Row& row : table) {
        const fs::path p = home / row.path;
        if (!pathExists(p)) continue;
        const Measure m = directorySize(p, context.stop);
        if (m.bytes < kFloor) continue;
        // The guard is applied to a list of one item because it can change from row to row.
        // keepRoot is set for these cache folders but not for the project folders above.
        append(tableItems, applyRunningGuard(row.guard,
                                             {ScanItem{.url = FileUrl::directory(p),
                                                       .name = L(row.name),
                                                       .detail = L(row.detail),
                                                       .size = m.bytes,
                                                       .fileCount = m.files,
                                                       .section = "Xcode",
                                                       .cost = CostTag::rebuildable,
                                                       .recommend = true,
                                                       .keepRoot = true}},
                                             context.runningProbe()));
    }

    // Gives nothing when there is no user cache directory or the cache is below the floor.
    if (auto clang = clangModuleCacheItem(context.userCacheDirectory(), kFloor)) {
        compilerItems.push_back(std::move(*clang));
    }

    // From here on the order of the calls is the order of the result: project builds, device
    // support, the table rows, compiler caches, agent builds, then previews.
    std::vector<ScanItem> out = applyRunningGuard(xcodeGuard(), std::move(xcodeItems), context.runningProbe());
    append(out, applyRunningGuard(deviceSupportGuard(), deviceSupportItems(home, kFloor), context.runningProbe()));
    append(out, std::move(tableItems));
    append(out, applyRunningGuard(compilerGuard(), std::move(compilerItems), context.runningProbe()));
    // No running guard is applied to these; agentDerivedDataItems checks the lock of each
    // workspace instead.
    append(out, agentDerivedDataItems(home, std::chrono::system_clock::now(), kFloor));
    append(out, applyRunningGuard(previewsGuard(), previewSimulatorItems(home, kFloor), context.runningProbe()));
    return out;
}

// The cache directory is passed in rather than looked up, and the minimum is a parameter, so the
// function depends on no scan context. A missing directory, a candidate that is not a real
// directory and a too small one all give nullopt.
std::optional<ScanItem> clangModuleCacheItem(const std::optional<fs::path>& cacheDirectory, std::int64_t minBytes) {
    if (!cacheDirectory) return std::nullopt;
    const fs::path candidate = *cacheDirectory / "clang/ModuleCache";
    if (!isRealDirectory(candidate)) return std::nullopt;
    const Measure m = directorySize(candidate);
    if (m.bytes < minBytes) return std::nullopt;
    return ScanItem{.url = FileUrl::directory(candidate),
                    .name = L("item.name.clangModuleCache"),
                    .detail = L("item.detail.clangModuleCache"),
                    .size = m.bytes,
                    .fileCount = m.files,
                    .section = "Xcode",
                    .cost = CostTag::rebuildable,
                    .recommend = true,
                    .modifiedDate = modifiedDate(candidate),
                    .keepRoot = true};
}

// Tells whether a workspace is in use, judged by a lock that is a directory. A numeric expiry in
// owner.json decides alone; without one the age of the lock directory does. Doubtful cases lean
// towards held, which keeps the workspace out of the results.
bool lifecycleLockHeld(const fs::path& workspace, Date now) {
    const fs::path lock = workspace / "locks/filesystem-lifecycle.lock";
    if (!isRealDirectory(lock)) return false;
    if (auto text = readSmallFile(lock / "owner.json")) {
        auto doc = Json::parseText(*text);
        if (doc && doc->is_object()) {
            // A missing or non-numeric expiry falls through to the age rule below. With
            // 1,700,000,000,000 the lock is held while the clock is below 1,700,000,000 seconds,
            // however old the directory is.
            auto it = doc->find("expiresAtMs");
            // Compared as seconds in floating point: a far-future expiry
            // would overflow the clock's integer ticks and read as expired.
            if (it != doc->end() && it->is_number()) return it->get<double>() / 1000.0 > secondsSince1970(now);
        }
    }
    const auto date = modifiedDate(lock);
    // A lock whose date can't be read counts as held.
    if (!date) return true;
    // Ten minutes of grace: a lock dated 12:00:00 is still held at 12:09:59 and no longer at
    // 12:10:00.
    return now < *date + std::chrono::seconds(600);
}

// Lists the DerivedData folder of each unlocked workspace of the two tools. Recently used ones are
// listed too, but not recommended.
std::vector<ScanItem> agentDerivedDataItems(const fs::path& home, Date now, std::int64_t minBytes) {
    // Compiled once, on the first call. The dereference relies on this fixed pattern being valid.
    static const Regex hashSuffix = *Regex::compile("-[0-9a-f]{12}$");
    std::vector<ScanItem> out;
    for (const char* tool : {"XcodeBuildMCP", "MobileBuildMCP"}) {
        for (const fs::path& workspace : listDirectory(home / "Library/Developer" / tool / "workspaces")) {
            const fs::path candidate = workspace / "DerivedData";
            if (!isRealDirectory(candidate)) continue;
            // Checked before measuring, so a workspace in use costs no walk of its tree.
            if (lifecycleLockHeld(workspace, now)) continue;
            const Usage u = directoryUsage(candidate);
            if (u.size < minBytes) continue;
            // 604,800 seconds are seven days, counted from the newest date found inside the
            // folder. If no date was found, the folder is not idle and so not recommended.
            const bool idle = u.newest && now >= *u.newest + std::chrono::seconds(604'800);
            std::string name = workspace.filename().string();
            // The resize cuts from the end, so the match has to be the real end of the name; in
            // some regex engines "$" also matches before a final newline. "Shop-0123456789ab"
            // loses 13 characters and becomes "Shop".
            if (auto m = hashSuffix.firstMatch(name); m && name.ends_with((*m)[0])) {
                name.resize(name.size() - (*m)[0].size());
            }
            out.push_back(
                ScanItem{.url = FileUrl::directory(candidate),
                         .name = name,
                         .detail = L("item.detail.agentDerivedDataFmt", std::string(tool), modifiedText(u.newest, now)),
                         .size = u.size,
                         .fileCount = u.count,
                         .section = "DerivedData",
                         .cost = CostTag::rebuildable,
                         .recommend = idle,
                         .modifiedDate = u.newest});
        }
    }
    return out;
}

// Treats the whole preview device folder as one item instead of listing its devices.
std::vector<ScanItem> previewSimulatorItems(const fs::path& home, std::int64_t minBytes) {
    const fs::path folder = home / "Library/Developer/Xcode/UserData/Previews/Simulator Devices";
    if (!isRealDirectory(folder)) return {};
    const Measure m = directorySize(folder);
    if (m.bytes < minBytes) return {};
    // The deviceID carries a fixed marker instead of the ID of one device. The file count is
    // raised to at least 1, even if the measure counted none.
    return {ScanItem{.url = FileUrl::directory(folder),
                     .name = L("item.name.xcodePreviews"),
                     .detail = L("item.detail.xcodePreviews"),
                     .size = m.bytes,
                     .fileCount = std::max<std::int64_t>(m.files, 1),
                     .deviceID = std::string(previewSimulatorsID),
                     .section = "Xcode",
                     .cost = CostTag::rebuildable,
                     .recommend = true}};
}

// Pairs a folder below the home with the name shown to the user. The list is built once and
// returned by reference, and its order is the order of the obsolete-extension items.
const std::vector<EditorExtensionRoot>& editorExtensionRoots() {
    static const std::vector<EditorExtensionRoot> roots = {
        {".vscode", "VS Code"},          {".vscode-insiders", "VS Code Insiders"},
        {".vscode-oss", "VSCodium"},     {".cursor", "Cursor"},
        {".windsurf", "Windsurf"},       {".trae", "Trae"},
        {".trae-cn", "Trae CN"},         {".qoder", "Qoder"},
        {".codebuddy", "CodeBuddy"},     {".kiro", "Kiro"},
        {".comate", "Comate"},           {".workbuddy", "WorkBuddy"},
        {".antigravity", "Antigravity"}, {".devin", "Devin"},
    };
    return roots;
}

// Produces at most one item per editor, covering the folders that .obsolete marks as true and
// extensions.json no longer refers to. Both files must be present and have the expected shape;
// otherwise that editor is passed over and the next one is tried.
std::vector<ScanItem> obsoleteExtensionItems(const fs::path& home, std::int64_t minBytes) {
    std::vector<ScanItem> out;
    for (const auto& editor : editorExtensionRoots()) {
        const fs::path extensions = home / editor.dir / "extensions";
        auto obsoleteText = readSmallFile(extensions / ".obsolete");
        if (!obsoleteText) continue;
        auto obsolete = Json::parseText(*obsoleteText);
        if (!obsolete || !obsolete->is_object()) continue;
        // Without this list there is no telling which marked folders are still in use, so a
        // missing or unreadable one rules the editor out.
        auto listText = readSmallFile(extensions / "extensions.json");
        if (!listText) continue;
        auto list = Json::parseText(*listText);
        if (!list || !list->is_array()) continue;
        // One entry of an unexpected kind means the set of referenced folders may be incomplete,
        // and a folder still in use could then be offered. The whole editor is skipped in that
        // case.
        bool allObjects = true;
        std::set<std::string> referenced;
        for (const auto& e : *list) {
            if (!e.is_object()) {
                allObjects = false;
                break;
            }
            // Both ways of naming the folder are collected, not just the first found, so a folder
            // named by either counts as referenced.
            if (auto r = e.find("relativeLocation"); r != e.end() && r->is_string()) {
                referenced.insert(r->get<std::string>());
            }
            if (auto loc = e.find("location"); loc != e.end() && loc->is_object()) {
                auto p = loc->find("fsPath");
                // Falls back to "path" when "fsPath" is missing or not a string. Only the last
                // component is kept, to match the keys of .obsolete:
                // "/home/u/.vscode/extensions/a.b-1.2.0" gives "a.b-1.2.0".
                if (p == loc->end() || !p->is_string()) p = loc->find("path");
                if (p != loc->end() && p->is_string()) referenced.insert(Paths::lastComponent(p->get<std::string>()));
            }
        }
        if (!allObjects) continue;
        std::vector<fs::path> candidates;
        for (auto it = obsolete->begin(); it != obsolete->end(); ++it) {
            const std::string& key = it.key();
            // A key set to false, or to something other than a boolean, is not taken as obsolete.
            if (!it->is_boolean() || !it->get<bool>()) continue;
            // The key is joined to the extensions path below, so it has to be one plain folder
            // name. An empty key would name the extensions folder itself, and ".." or a key with a
            // slash could lead out of it.
            if (key.empty() || key.starts_with(".") || key.find('/') != std::string::npos) continue;
            if (referenced.contains(key)) continue;
            // Entries can outlive their folders, so only those still present as real directories
            // count.
            if (!isRealDirectory(extensions / key)) continue;
            candidates.push_back(extensions / key);
        }
        // The first candidate becomes the item's main URL, so sorting keeps that choice
        // independent of the order of the JSON keys.
        sortByPath(candidates);
        if (candidates.empty()) continue;
        Measure total;
        for (const auto& c : candidates) {
            const Measure m = directorySize(c);
            total.bytes += m.bytes;
            total.files += m.files;
        }
        // The minimum applies to the sum, not to each folder: with a minimum of 10 MiB, three
        // folders of 4 MiB pass together as 12 MiB.
        if (total.bytes < minBytes) continue;
        ScanItem item{.url = FileUrl::directory(candidates[0]),
                      .name = L("item.name.obsoleteExtensionsFmt", editor.name),
                      .detail = LP("item.detail.obsoleteExtensionsFmt", static_cast<std::int64_t>(candidates.size())),
                      .size = total.bytes,
                      .fileCount = total.files,
                      .cost = CostTag::rebuildable,
                      .recommend = true};
        // Starts at 1 because candidate 0 is already the item's url. The size and file count above
        // cover all of these folders, so the extra URLs must stay in step with them.
        for (std::size_t i = 1; i < candidates.size(); ++i) item.extraURLs.push_back(FileUrl::directory(candidates[i]));
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace tessary::ScanEngine
