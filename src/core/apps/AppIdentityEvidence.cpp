/*
 * Reads an app bundle from disk to fill an inventory entry. One function makes the basic entry
 * from the folder name and property list; the other takes an entry, collects nested bundles and
 * then treats the app and those bundles alike in one loop over property lists and signatures. Gaps
 * do not stop the work: they clear a shared completeness flag while the remaining bundles are
 * still read.
 */
#include "core/apps/AppIdentityEvidence.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <set>

#include "core/apps/MachOSignature.h"
#include "core/apps/PlistFile.h"
#include "platform/FileWalker.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> kNestedFolders = {"Contents/PlugIns", "Contents/Library/LoginItems",
                                                            "Contents/Helpers"};

// The bundle's information property list: "Contents/Info.plist" of a Mac
// bundle, else "Info.plist" at the top of a shallow one.
PlistFile::Ptr infoPlist(const fs::path& bundle) {
    if (auto p = PlistFile::readDictionary(bundle / "Contents/Info.plist")) return p;
    return PlistFile::readDictionary(bundle / "Info.plist");
}

// A name taken from Info.plist becomes one path component, never more.
bool isPlainComponent(std::string_view s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
           s.find('\0') == std::string_view::npos;
}

// The main executable: Contents/MacOS/<CFBundleExecutable> (or
// <CFBundleExecutable> at the top of a shallow bundle).
std::optional<fs::path> executableOf(const fs::path& bundle, plist_t info) {
    const auto name = PlistFile::string(info, "CFBundleExecutable");
    if (!name || !isPlainComponent(*name)) return std::nullopt;
    std::error_code ec;
    // The layout is decided by whether a "Contents" folder exists, not by which property list was
    // found.
    if (fs::is_directory(bundle / "Contents", ec)) return bundle / "Contents/MacOS" / *name;
    return bundle / *name;
}

// The name must be longer than the extension, so a folder called just ".app" does not count.
bool hasBundleExtension(std::string_view name) {
    for (std::string_view ext : {".app", ".appex", ".xpc"}) {
        if (name.size() > ext.size() && name.ends_with(ext)) return true;
    }
    return false;
}

template <class Set>
std::vector<std::string> sortedList(const Set& s) {
    return std::vector<std::string>(s.begin(), s.end());
}

}  // namespace

AppInventoryEntry AppIdentityEvidence::enrich(AppInventoryEntry entry, const fs::path& appURL) {
    // The app goes in first so that the loop below reads its signature like the others; comparing
    // with its path later tells it from the nested ones.
    std::vector<fs::path> bundles = {appURL};
    bool complete = true;

    for (std::string_view sub : kNestedFolders) {
        const fs::path folder = appURL / std::string(sub);
        std::error_code ec;
        // Most apps lack some of these folders, so a missing one leaves the flag alone.
        if (!fs::exists(folder, ec)) continue;
        auto walked = FileWalker::walk(
            folder.string(),
            [&](const FileWalker::Entry& e) {
                // Depth 0 is the starting folder itself, which must be let through before the
                // tests below can turn the walk away.
                if (e.depth == 0) return FileWalker::WalkAction::proceed;
                if (e.isHidden) return FileWalker::WalkAction::skipDescendants;
                // A link is never a nested bundle of this app.
                if (hasBundleExtension(e.name) && !e.isSymlink()) bundles.emplace_back(std::string(e.path));
                // Whatever counts as a package is noted above if its extension fits but is not
                // entered, so bundles nested inside it are not collected.
                return e.isPackage ? FileWalker::WalkAction::skipDescendants : FileWalker::WalkAction::proceed;
            },
            [&](const Error&) {
                // The walk goes on after an error, so the lists still hold what could be found and
                // only the flag tells that something may be absent.
                complete = false;
                return FileWalker::WalkAction::proceed;
            });
        if (!walked) complete = false;
    }

    std::set<std::string> nestedIDs;
    std::set<std::string> groups;
    for (const auto& bundle : bundles) {
        const PlistFile::Ptr info = infoPlist(bundle);
        // The app's own identifier has its own field in the entry. A nested identifier is taken
        // before the signature is looked at, so a bundle with an unreadable executable still
        // contributes it.
        if (bundle != appURL) {
            if (auto id = PlistFile::string(info.get(), "CFBundleIdentifier"); id && !id->empty()) {
                nestedIDs.insert(*id);
            }
        }
        const auto exe = info ? executableOf(bundle, info.get()) : std::nullopt;
        if (!exe) {
            complete = false;
            continue;
        }
        const auto sig = MachOSignature::read(*exe);
        if (!sig || !sig->hasCodeDirectory) {
            complete = false;
            continue;
        }
        groups.insert(sig->applicationGroups.begin(), sig->applicationGroups.end());
    }

    // Both lists are set even when empty. An empty list means the app was examined and had none,
    // unlike the absent lists of a fresh entry.
    entry.extensionBundleIDs = sortedList(nestedIDs);
    entry.appGroupIDs = sortedList(groups);
    entry.identityEvidenceComplete = complete;
    return entry;
}

std::optional<AppInventoryEntry> AppIdentityEvidence::entryForBundle(const fs::path& appURL, Date lastSeen) {
    const std::string file = appURL.filename().string();
    struct stat st {};
    // The length test keeps a bare ".app" from giving an empty app name. stat follows links, so a
    // link to an app folder is accepted here, while links are passed over among nested bundles.
    if (file.size() <= 4 || !file.ends_with(".app") || ::stat(appURL.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::nullopt;
    }
    AppInventoryEntry e;
    e.appName = file.substr(0, file.size() - 4);
    e.lastSeen = lastSeen;
    // Without a readable property list the entry still stands, with only its name and time.
    if (const PlistFile::Ptr info = infoPlist(appURL)) {
        e.bundleID = PlistFile::string(info.get(), "CFBundleIdentifier");
        // An empty identifier is turned into an absent one, so the identity key falls back to the
        // app name and such apps do not all share an empty key.
        if (e.bundleID && e.bundleID->empty()) e.bundleID.reset();
        e.executable = PlistFile::string(info.get(), "CFBundleExecutable");
        e.displayName = PlistFile::string(info.get(), "CFBundleDisplayName");
        if (!e.displayName) e.displayName = PlistFile::string(info.get(), "CFBundleName");
    }
    return e;
}

}  // namespace tessary
