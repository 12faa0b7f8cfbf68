/*
 * Keeps the app inventory on disk between scans and uses it to attribute data folders to removed
 * apps. Loading and saving share one tolerant decoder; the comparison, the classification and the
 * merge then work on entries in memory, linked by their identity keys. The keys passed in must be
 * built the same way as an entry's own key, or installed apps would pass for removed ones. Only
 * the merge looks at the disk beyond the inventory file, to see whether a removed app still has
 * data.
 */
#include "core/apps/AppInventoryStore.h"

#include <algorithm>

#include "core/apps/AppContainerCatalog.h"
#include "core/apps/AppResidualScanner.h"
#include "core/support/Json.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

// This is 64 times 1,048,576, or 67,108,864 bytes, the limit passed to each read of the inventory.
constexpr std::size_t kMaxInventoryBytes = 64u << 20;

bool existsAt(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

struct Decoded {
    std::vector<AppInventoryEntry> entries;
    bool damaged = false;
};

// Elements are decoded one by one, so a bad one costs only itself: of three with the second
// unreadable, two entries come back and the damage flag is set.
Decoded decodeInventory(const std::string& text) {
    Decoded out;
    auto doc = Json::parseText(text);
    if (!doc || !doc->is_array()) {
        out.damaged = true;
        return out;
    }
    for (const auto& element : *doc) {
        if (auto entry = Json::decode<AppInventoryEntry>(element)) {
            out.entries.push_back(std::move(*entry));
        } else {
            out.damaged = true;
        }
    }
    return out;
}

}  // namespace

// Asking for the path also creates the folder, so this is not a pure lookup.
fs::path AppInventoryStore::fileURL(const Environment& env) {
    const fs::path folder = env.dataHome / "Tessary";
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder / "app_inventory.json";
}

// A file that cannot be read gives an empty list, which the caller cannot tell from an empty
// inventory. Damage in a readable file is dropped silently here and matters only when saving.
std::vector<AppInventoryEntry> AppInventoryStore::load(const fs::path& file) {
    auto text = AtomicFile::read(file, kMaxInventoryBytes);
    if (!text) return {};
    return decodeInventory(*text).entries;
}

std::expected<void, Error> AppInventoryStore::save(const std::vector<AppInventoryEntry>& entries,
                                                   const fs::path& file) {
    // Loading skips entries it cannot decode, so writing over the file would lose them for good. A
    // damaged file is moved aside first, and if that fails the save stops before writing.
    if (auto previous = AtomicFile::read(file, kMaxInventoryBytes); previous && decodeInventory(*previous).damaged) {
        if (auto aside = AtomicFile::setAside(file); !aside) return std::unexpected(aside.error());
    }
    return AtomicFile::write(file, Json::encode(entries));
}

std::vector<AppInventoryEntry> AppInventoryStore::uninstalled(const std::vector<AppInventoryEntry>& previous,
                                                              const std::set<std::string>& currentKeys) {
    std::vector<AppInventoryEntry> out;
    for (const auto& e : previous) {
        if (!currentKeys.contains(e.identityKey())) out.push_back(e);
    }
    return out;
}

LeftoverClassification AppInventoryStore::classify(const std::vector<std::string>& dirNames,
                                                   const std::vector<AppCredentials>& currentCredentials,
                                                   const std::vector<AppInventoryEntry>& previousInventory,
                                                   const std::set<std::string>& currentKeys) {
    // When two removed apps recorded the same folder name, the later entry in the inventory gives
    // the owner shown.
    std::map<std::string, std::string> ownerOf;
    for (const auto& e : uninstalled(previousInventory, currentKeys)) {
        for (const auto& name : e.dataDirs) ownerOf[name] = e.displayName ? *e.displayName : e.appName;
    }
    // Folders recorded for apps that are still installed are gathered separately. They are tested
    // first below, so a folder shared by an installed and a removed app counts as owned.
    std::set<std::string> installedDirs;
    for (const auto& e : previousInventory) {
        if (currentKeys.contains(e.identityKey())) installedDirs.insert(e.dataDirs.begin(), e.dataDirs.end());
    }

    LeftoverClassification out;
    for (const auto& name : dirNames) {
        if (installedDirs.contains(name) ||
            std::any_of(currentCredentials.begin(), currentCredentials.end(),
                        [&](const AppCredentials& c) { return UninstallMatcher::ownedByInstalledApp(name, c); })) {
            out.owned.insert(name);
        } else if (auto it = ownerOf.find(name); it != ownerOf.end()) {
            out.confirmed[name] = it->second;
        } else {
            // A name with no known owner is only listed, in input order, and never attributed to
            // an app.
            out.unknown.push_back(name);
        }
    }
    return out;
}

std::vector<AppInventoryEntry> AppInventoryStore::mergeSnapshot(const std::vector<AppInventoryEntry>& current,
                                                                const std::vector<AppInventoryEntry>& gone,
                                                                const fs::path& dataDirRoot,
                                                                const std::optional<fs::path>& containerRoot) {
    auto hasData = [&](const AppInventoryEntry& e) {
        if (containerRoot) {
            // The home folder lies two levels above the container root:
            // "/Users/me/Library/Containers" leads to "/Users/me".
            const fs::path home = fs::path(Paths::standardize(containerRoot->string())).parent_path().parent_path();
            for (const auto& rel : e.residualPaths.value_or(std::vector<std::string>{})) {
                // The check must come before the join, because joining an absolute path would
                // replace the home folder altogether.
                if (AppResidualScanner::isSafeRelativePath(rel) && existsAt(home / rel)) return true;
            }
            // The identifier test also ensures a single path component, since a slash is not
            // allowed in one.
            if (e.bundleID && AppContainerCatalog::isAppIdentifier(*e.bundleID) &&
                existsAt(*containerRoot / *e.bundleID)) {
                return true;
            }
        }
        return std::any_of(e.dataDirs.begin(), e.dataDirs.end(), [&](const std::string& name) {
            // A recorded name is one folder of the data root, never a path.
            return AppResidualScanner::isSafeComponent(name) && existsAt(dataDirRoot / name);
        });
    };
    // Current apps are kept without any test. Removed ones stay only while some of their data
    // exists, so the inventory sheds them once their last folder is gone.
    std::vector<AppInventoryEntry> out = current;
    for (const auto& e : gone) {
        if (hasData(e)) out.push_back(e);
    }
    return out;
}

}  // namespace tessary
