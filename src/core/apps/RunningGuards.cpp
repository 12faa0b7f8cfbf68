/*
 * Finds out which of the programs named by a guard are running for one user, and marks scan items
 * by the answer. The probe functions turn the process table into application names and process
 * names, runningGuardHit looks up the guard's entries in both, and applyRunningGuard writes the
 * result into the items. An unreadable process list is kept apart from an empty one on the process
 * side, so that a guard can report that it does not know. The guards at the end are constants
 * built on first use and handed out by reference.
 */
#include "core/apps/RunningGuards.h"

#include <unistd.h>

#include <memory>

#include "core/apps/PlistFile.h"
#include "core/i18n/Localization.h"
#include "platform/ProcessTable.h"

namespace tessary::ScanEngine {
namespace {

// "/x/Foo.app/Contents/MacOS/foo" -> "/x/Foo.app"; empty when the executable
// does not lie in an application bundle.
std::filesystem::path bundleOf(const std::filesystem::path& executable) {
    const std::string s = executable.string();
    const std::string marker = ".app/Contents/MacOS/";
    // The last marker counts, so a bundle nested in another one is named by the inner one:
    // "/x/A.app/Contents/MacOS/B.app/Contents/MacOS/b" gives "/x/A.app/Contents/MacOS/B.app". The
    // 4 added below keeps the ".app" itself.
    auto at = s.rfind(marker);
    if (at == std::string::npos) return {};
    return s.substr(0, at + 4);
}

// Maps bundle identifiers to display names by reading the Info.plist of the bundle that each
// process of this user was started from. A process table that cannot be read gives an empty map,
// the same as no application running.
std::map<std::string, std::string> runningApps() {
    std::map<std::string, std::string> out;
    auto processes = ProcessTable::list();
    if (!processes) return out;
    // Remembers the outcome for each bundle, also when there was no usable identifier, so that
    // several processes of one bundle read its Info.plist once.
    std::map<std::filesystem::path, std::optional<std::pair<std::string, std::string>>> seen;
    const uid_t me = ::getuid();
    for (const auto& p : *processes) {
        // Another account's copy of an app keeps none of this user's files.
        if (p.realUid != me) continue;
        auto bundle = bundleOf(p.executable);
        if (bundle.empty()) continue;
        auto [it, fresh] = seen.try_emplace(bundle);
        if (fresh) {
            auto info = PlistFile::readDictionary(bundle / "Contents/Info.plist");
            if (info) {
                auto id = PlistFile::string(info.get(), "CFBundleIdentifier");
                if (id && !id->empty()) {
                    auto name = PlistFile::string(info.get(), "CFBundleDisplayName");
                    // Falls back from the display name to the bundle name and then to the
                    // identifier, so the name shown to the user is not empty.
                    if (!name || name->empty()) name = PlistFile::string(info.get(), "CFBundleName");
                    if (!name || name->empty()) name = *id;
                    it->second = std::make_pair(*id, *name);
                }
            }
        }
        // Two bundles with the same identifier share one entry, and the process listed later
        // decides the name.
        if (it->second) out[it->second->first] = it->second->second;
    }
    return out;
}

RunningGuard makeGuard(std::vector<std::string> apps, std::optional<std::vector<std::string>> processes) {
    return RunningGuard{.apps = std::move(apps), .processes = std::move(processes)};
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

}  // namespace

RunningProbe systemRunningProbe() {
    // The lambda is needed because liveProcessNames has default arguments, which a plain function
    // pointer would lose.
    return RunningProbe{.apps = runningApps, .processes = [] { return liveProcessNames(); }};
}

std::optional<std::set<std::string>> liveProcessNames(const std::filesystem::path& procRoot,
                                                      std::optional<uid_t> owner) {
    auto processes = ProcessTable::list(procRoot);
    // Absent rather than empty: runningGuardHit turns this into `unknown`, while an empty set
    // would mean that nothing runs.
    if (!processes) return std::nullopt;
    const uid_t user = owner.value_or(::getuid());
    // Tools whose script or main class has another name than the command
    // the user types, and that guards name by that command.
    static const std::map<std::string, std::string, std::less<>> launchers = {
        {"npm-cli", "npm"},
        {"npx-cli", "npx"},
        {"org.codehaus.plexus.classworlds.launcher.Launcher", "mvn"},
        {"org.gradle.launcher.GradleMain", "gradle"},
        {"org.gradle.wrapper.GradleWrapperMain", "gradle"},
        {"org.gradle.launcher.daemon.bootstrap.GradleDaemon", "gradle"},
    };
    std::set<std::string> names;
    for (const auto& p : *processes) {
        if (p.realUid != user) continue;
        names.insert(p.name);
        // An alias stays in the set beside the command it stands for: "npm-cli" adds both
        // "npm-cli" and "npm", so a guard may use either.
        for (const std::string& alias : p.aliases) {
            names.insert(alias);
            if (auto it = launchers.find(alias); it != launchers.end()) names.insert(it->second);
        }
    }
    return names;
}

GuardHit runningGuardHit(const RunningGuard& guard, const RunningProbe& probe) {
    GuardHit hit;
    const bool wantsApps = guard.apps && !guard.apps->empty();
    const bool wantsProcesses = guard.processes && !guard.processes->empty();
    // A guard that names nothing is never hit, and the probe is not asked.
    if (!wantsApps && !wantsProcesses) return hit;
    if (wantsApps && probe.apps) {
        auto running = probe.apps();
        for (const auto& id : *guard.apps) {
            if (auto it = running.find(id); it != running.end()) hit.names.push_back(it->second);
        }
    }
    if (wantsProcesses) {
        // A probe without a process function counts as an unreadable list. App names found above
        // stay in the hit, so `names` and `unknown` can both be set.
        auto live = probe.processes ? probe.processes() : std::nullopt;
        if (!live) {
            hit.unknown = true;
            return hit;
        }
        for (const auto& name : *guard.processes) {
            if (live->contains(name)) hit.names.push_back(name);
        }
    }
    return hit;
}

std::vector<ScanItem> applyRunningGuard(const std::optional<RunningGuard>& guard, std::vector<ScanItem> items,
                                        const RunningProbe& probe) {
    if (!guard || items.empty()) return items;
    const GuardHit hit = runningGuardHit(*guard, probe);
    const std::string names = joined(hit.names);
    for (auto& item : items) {
        // The guard is attached even when nothing runs now, so that the item can be checked again
        // later.
        item.runningGuard = guard;
        // Found names take precedence over `unknown`, since they tell the user what to quit. The
        // items stay in the list either way.
        if (!hit.names.empty()) {
            item.recommend = false;
            item.detail = L("item.detail.runningFmt", item.detail, names);
        } else if (hit.unknown) {
            item.recommend = false;
            item.detail = L("item.detail.runningUnknownFmt", item.detail);
        }
    }
    return items;
}

const RunningGuard& xcodeGuard() {
    static const RunningGuard g =
        makeGuard({"com.apple.dt.Xcode"}, std::vector<std::string>{"xcodebuild", "XCBBuildService", "swift-frontend"});
    return g;
}

// Holds all that xcodeGuard does and adds compilers and language servers that can run without the
// IDE.
const RunningGuard& compilerGuard() {
    static const RunningGuard g = makeGuard(
        {"com.apple.dt.Xcode"}, std::vector<std::string>{"xcodebuild", "XCBBuildService", "swift-frontend", "swiftc",
                                                         "clang", "clangd", "sourcekit-lsp", "SourceKitService"});
    return g;
}

const RunningGuard& simulatorGuard() {
    // Without process names this guard never asks for the process list, so its hit cannot be
    // `unknown`. The same holds for the two guards below.
    static const RunningGuard g = makeGuard({"com.apple.dt.Xcode", "com.apple.iphonesimulator"}, std::nullopt);
    return g;
}

const RunningGuard& previewsGuard() {
    static const RunningGuard g = makeGuard({"com.apple.dt.Xcode"}, std::nullopt);
    return g;
}

const RunningGuard& deviceSupportGuard() {
    static const RunningGuard g = makeGuard({"com.apple.dt.Xcode"}, std::nullopt);
    return g;
}

}  // namespace tessary::ScanEngine
