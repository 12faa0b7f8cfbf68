/*
 * Keeps a record of the desktop apps seen installed, and finds what removed ones left behind by
 * comparing it with the apps installed now. A scan calls leftovers, which loads the record, looks
 * for files of the apps gone since, and saves the installed apps plus those that still have files.
 * evidence then pins one leftover to its path, device and inode. Before a deletion, stillLeftover
 * repeats the search against the record on disk, and trash moves the path only if it still matches
 * the evidence. Both depend on pinnedPath to read that evidence.
 */
#include "core/apps/RemovedDesktopApps.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/apps/DesktopAppFiles.h"
#include "core/apps/DesktopAppLeftovers.h"
#include "core/apps/DesktopApps.h"
#include "core/support/Json.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxRecordBytes = 4u << 20;
// Enough for any desktop; a record past it keeps the apps seen last.
constexpr std::size_t kMaxRecordedApps = 2000;

// Compares against rawValue, so reading and writing share one spelling; an unknown text gives
// nothing and makes its entry unusable.
std::optional<DesktopAppKind> kindOf(std::string_view raw) {
    for (DesktopAppKind k :
         {DesktopAppKind::flatpak, DesktopAppKind::snap, DesktopAppKind::appImage, DesktopAppKind::debianPackage}) {
        if (DesktopApps::rawValue(k) == raw) return k;
    }
    return std::nullopt;
}

// A missing name reads as empty, matching encode, which leaves empty optional fields out.
std::string text(const Json::Value& obj, std::string_view key) {
    const auto name = Json::name(obj, key);
    return name.value_or(std::string());
}

Json::Value encode(const DesktopApp& app) {
    Json::Value j = Json::Value::object();
    j["kind"] = std::string(DesktopApps::rawValue(app.kind));
    Json::putName(j, "id", app.id);
    Json::putName(j, "name", app.name);
    if (!app.deployment.empty()) Json::putName(j, "deployment", app.deployment.native());
    if (app.desktopFile) Json::putName(j, "desktopFile", app.desktopFile->native());
    if (!app.startupWMClass.empty()) Json::putName(j, "startupWMClass", app.startupWMClass);
    if (!app.execName.empty()) Json::putName(j, "execName", app.execName);
    if (!app.icon.empty()) Json::putName(j, "icon", app.icon);
    if (!app.familyNames.empty()) {
        Json::Value families = Json::Value::array();
        for (const std::string& f : app.familyNames) families.push_back(f);
        j["familyNames"] = families;
    }
    return j;
}

std::optional<DesktopApp> decodeRemovedApp(const Json::Value& j) {
    // Kind and id are required because together they form the key an app is compared by; the other
    // fields may be missing.
    if (!j.is_object() || !j.contains("kind") || !j["kind"].is_string()) return std::nullopt;
    const auto kind = kindOf(j["kind"].get<std::string>());
    const std::string id = text(j, "id");
    if (!kind || id.empty()) return std::nullopt;
    DesktopApp app;
    app.kind = *kind;
    app.id = id;
    app.name = text(j, "name");
    app.deployment = text(j, "deployment");
    if (const std::string entry = text(j, "desktopFile"); !entry.empty()) app.desktopFile = fs::path(entry);
    app.startupWMClass = text(j, "startupWMClass");
    app.execName = text(j, "execName");
    app.icon = text(j, "icon");
    if (j.contains("familyNames") && j["familyNames"].is_array()) {
        for (const auto& f : j["familyNames"]) {
            if (f.is_string()) app.familyNames.push_back(f.get<std::string>());
        }
    }
    return app;
}

// The kind is part of the key, so a snap and a flatpak with the same id stay two apps.
std::string keyOf(const DesktopApp& app) { return std::string(DesktopApps::rawValue(app.kind)) + ":" + app.id; }

// lstat looks at the entry itself, so a link whose target is gone still counts as present. An
// empty path does not.
bool present(const fs::path& p) {
    struct stat st {};
    return !p.empty() && ::lstat(p.c_str(), &st) == 0;
}

// Whether what installed the app is still on the machine.
bool stillInstalled(const DesktopApp& app, const Environment& env) {
    switch (app.kind) {
        case DesktopAppKind::flatpak:
        case DesktopAppKind::appImage:
            return present(app.deployment);
        case DesktopAppKind::snap:
            return present(env.underRoot("/snap/" + app.id));
        case DesktopAppKind::debianPackage:
            // Without its entry the package is gone or hides itself: either
            // way no entry can tell its data any more. Without a recorded
            // entry nothing proves it gone.
            return !app.desktopFile || present(*app.desktopFile);
    }
    // Reached only by a kind outside the cases above; answering "installed" keeps its data from
    // being offered.
    return true;
}

// The path a leftover's evidence records: below the home folder it is told
// relative to it, elsewhere (an XDG folder outside the home) as it is.
std::string recordedPath(const fs::path& path, const fs::path& home) {
    const std::string text = Paths::standardize(path.native());
    const std::string base = Paths::standardize(home.native());
    // With home /home/u, the path /home/u/.config/foo is cut after 8 characters and gives
    // .config/foo. The home folder itself stays absolute, as the relative form would be empty, and
    // a home of "/" has no extra separator to skip.
    if (!home.empty() && text != base && Paths::isAtOrBelow(text, base)) {
        return text.substr(base == "/" ? 1 : base.size() + 1);
    }
    return text;
}

// The leftover's one path, checked to be the path its evidence records.
std::optional<std::pair<fs::path, FileIdentity>> pinnedPath(const ScanItem& item, const Environment& env) {
    const auto& evidence = item.leftoverEvidence;
    // Exactly one path is accepted, so one identity covers everything the item would remove; an
    // item with extra URLs is turned down.
    if (!evidence || !evidence->desktopAppKind || evidence->paths.size() != 1 || !item.extraURLs.empty()) {
        return std::nullopt;
    }
    const AppResidualEvidence::PathIdentity& pinned = evidence->paths.front();
    const fs::path path = fs::path(Paths::standardize(item.url.path.native()));
    // The item's path and the evidence must agree in the form recordedPath writes, so evidence
    // made for one folder cannot vouch for another.
    if (pinned.relativePath.empty() || recordedPath(path, env.home) != pinned.relativePath) return std::nullopt;
    return std::pair{path, FileIdentity{pinned.device, pinned.inode}};
}

}  // namespace

fs::path RemovedDesktopApps::fileURL(const Environment& env) {
    return DesktopAppFiles::dataHome(env) / "Tessary" / "desktop_app_inventory.json";
}

std::vector<DesktopApp> RemovedDesktopApps::load(const fs::path& file) {
    const auto data = AtomicFile::read(file, kMaxRecordBytes);
    if (!data) return {};
    const auto parsed = Json::parseText(*data);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<DesktopApp> out;
    for (const auto& entry : *parsed) {
        // An entry that cannot be decoded is skipped alone and the rest of the record still
        // counts.
        if (auto app = decodeRemovedApp(entry)) out.push_back(std::move(*app));
    }
    return out;
}

std::expected<void, Error> RemovedDesktopApps::save(const std::vector<DesktopApp>& apps, const fs::path& file) {
    std::error_code ec;
    // The error code is not looked at here: without the folder the write below fails and reports
    // it.
    fs::create_directories(file.parent_path(), ec);
    Json::Value list = Json::Value::array();
    for (const DesktopApp& app : apps) {
        // Apps past the limit are cut from the end, so the order of `apps` decides which stay.
        // leftovers puts the installed ones first.
        if (list.size() >= kMaxRecordedApps) break;
        list.push_back(encode(app));
    }
    return AtomicFile::write(file, Json::dump(list));
}

std::vector<DesktopApp> RemovedDesktopApps::gone(const std::vector<DesktopApp>& recorded,
                                                 const std::vector<DesktopApp>& installed, const Environment& env) {
    std::set<std::string> now;
    for (const DesktopApp& app : installed) now.insert(keyOf(app));
    std::vector<DesktopApp> out;
    std::set<std::string> seen;
    for (const DesktopApp& app : recorded) {
        const std::string key = keyOf(app);
        // The set lookups come before the look at the disk. An app can be missing from `installed`
        // and still be there, so both must say it is gone; of duplicate entries only the first
        // counts.
        if (now.contains(key) || !seen.insert(key).second || stillInstalled(app, env)) continue;
        out.push_back(app);
    }
    return out;
}

std::vector<RemovedDesktopApps::Leftover> RemovedDesktopApps::leftovers(const Environment& env,
                                                                        const std::vector<DesktopApp>& installed,
                                                                        const fs::path& file) {
    if (file.empty()) return {};
    // Must be loaded before the save below, which replaces the record with the new list.
    const std::vector<DesktopApp> recorded = load(file);
    std::vector<Leftover> out;
    std::vector<DesktopApp> keep = installed;
    std::set<std::string> taken;
    for (const DesktopApp& app : gone(recorded, installed, env)) {
        bool left = false;
        for (ResidueItem& item : DesktopAppLeftovers::find(app, env, installed)) {
            // Set before the check for shared folders, so an app whose only folder was already
            // offered under another app stays in the record as well. stillLeftover needs it there.
            left = true;
            // Two removed apps of one name share a folder: offered once.
            if (!taken.insert(item.url().native()).second) continue;
            out.push_back(Leftover{app, std::move(item)});
        }
        if (left) keep.push_back(app);
    }
    // A removed app leaves the record once nothing of it is left.
    (void)save(keep, file);
    return out;
}

std::optional<AppResidualEvidence> RemovedDesktopApps::evidence(const Leftover& leftover, const Environment& env) {
    const auto identity =
        leftover.item.identity ? DesktopAppTrash::identityFromText(*leftover.item.identity) : std::nullopt;
    // Without a readable device and inode there is nothing to pin the path to, so no evidence is
    // made.
    if (!identity) return std::nullopt;
    AppResidualEvidence out;
    // The app's id goes in as the single bundle id; stillLeftover finds the recorded app again by
    // this id and the kind below.
    out.bundleIDs = {leftover.app.id};
    if (!leftover.app.name.empty()) out.appNames = {leftover.app.name};
    out.paths = {AppResidualEvidence::PathIdentity{.relativePath = recordedPath(leftover.item.url(), env.home),
                                                   .device = identity->device,
                                                   .inode = identity->inode}};
    out.desktopAppKind = std::string(DesktopApps::rawValue(leftover.app.kind));
    return out;
}

bool RemovedDesktopApps::stillLeftover(const ScanItem& item, const Environment& env,
                                       const std::vector<DesktopApp>& installed) {
    // The checks run from the item alone, to the record, to a new search of the disk, and each
    // failure answers false.
    if (item.readOnly) return false;
    const auto pinned = pinnedPath(item, env);
    if (!pinned) return false;
    const AppResidualEvidence& evidence = *item.leftoverEvidence;
    const auto kind = kindOf(*evidence.desktopAppKind);
    if (!kind || evidence.bundleIDs.size() != 1) return false;
    // The record tells what installed the app, which must still be gone; an
    // app the record no longer holds cannot be proved gone.
    const std::vector<DesktopApp> recorded = load(fileURL(env));
    const auto app = std::ranges::find_if(
        recorded, [&](const DesktopApp& a) { return a.kind == *kind && a.id == evidence.bundleIDs.front(); });
    // Passing the one app through gone applies the same test as the scan: not among the installed
    // apps, and what installed it no longer on disk.
    if (app == recorded.end() || gone({*app}, installed, env).empty()) return false;
    // Found again as the scan found it: still named as the app's, no
    // installed app's, reached without a link, the same file.
    const std::string identity = std::to_string(pinned->second.device) + ":" + std::to_string(pinned->second.inode);
    return std::ranges::any_of(DesktopAppLeftovers::find(*app, env, installed), [&](const ResidueItem& found) {
        return Paths::standardize(found.url().native()) == pinned->first.native() && found.identity == identity;
    });
}

DesktopAppTrash::Outcome RemovedDesktopApps::trash(const ScanItem& item, const Environment& env) {
    const auto pinned = pinnedPath(item, env);
    // Evidence that does not fit the item is reported as changed, and nothing is moved.
    if (!pinned) return {DesktopAppTrash::Outcome::Kind::changed, 0};
    const auto& [path, identity] = *pinned;
    // The identity comes from the evidence, not from a fresh look at the path, so the move gets
    // the file the scan saw. Whether the app is still gone is not asked here; that is
    // stillLeftover's part.
    return DesktopAppTrash::move(path, DesktopAppFiles::anchorFor(env.home, path.parent_path()), identity);
}

}  // namespace tessary
