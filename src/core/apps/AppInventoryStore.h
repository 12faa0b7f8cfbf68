#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/apps/AppInventoryEntry.h"
#include "core/apps/UninstallMatcher.h"
#include "core/support/Environment.h"
#include "platform/Error.h"

namespace tessary {

// How the names in the user's Application Support folder were classified.
struct LeftoverClassification {
    // Folder name -> the removed application that owned it.
    std::map<std::string, std::string> confirmed{};
    // Names that belong to an installed application.
    std::set<std::string> owned{};
    // The rest, in input order, duplicates kept.
    std::vector<std::string> unknown{};

    bool operator==(const LeftoverClassification&) const = default;
};

// The system's memory of the applications installed at the last disk scan
// and of the data each owned: one JSON file "app_inventory.json" in the
// folder "Tessary" of the user's Application Support folder. Keeps nothing in
// memory; the operations work on the values given. Only the app-leftover
// stage of the disk scan reads and writes the file (synchronous I/O on the
// caller's thread).
namespace AppInventoryStore {

// The inventory file; creates its folder first (a failure is ignored: the
// save then fails).
[[nodiscard]] std::filesystem::path fileURL(const Environment& env);

// The entries in file order. A missing, unreadable or malformed file gives
// an empty list; a single malformed entry is skipped and the others kept, so
// that one bad record does not erase every removed app's data at the next
// save.
[[nodiscard]] std::vector<AppInventoryEntry> load(const std::filesystem::path& file);

// Writes the list atomically; the previous file stays whole when it fails.
// A damaged previous file (not a JSON list, or holding a malformed entry) is
// first kept aside under a new name (see AtomicFile::setAside), so that a
// save never destroys the only record of which folders belonged to removed
// apps; when it cannot be moved, nothing is written.
[[nodiscard]] std::expected<void, Error> save(const std::vector<AppInventoryEntry>& entries,
                                              const std::filesystem::path& file);

// The previous entries whose identity key is not among `currentKeys`
// (lower-case keys of the apps installed now), in order.
[[nodiscard]] std::vector<AppInventoryEntry> uninstalled(const std::vector<AppInventoryEntry>& previous,
                                                         const std::set<std::string>& currentKeys);

[[nodiscard]] LeftoverClassification classify(const std::vector<std::string>& dirNames,
                                              const std::vector<AppCredentials>& currentCredentials,
                                              const std::vector<AppInventoryEntry>& previousInventory,
                                              const std::set<std::string>& currentKeys);

// The current entries followed by the removed ones that still have data on
// disk (a recorded residual path, a container named by the bundle
// identifier, or a data folder). `containerRoot` is the user's
// "Library/Containers" folder when given.
[[nodiscard]] std::vector<AppInventoryEntry> mergeSnapshot(const std::vector<AppInventoryEntry>& current,
                                                           const std::vector<AppInventoryEntry>& gone,
                                                           const std::filesystem::path& dataDirRoot,
                                                           const std::optional<std::filesystem::path>& containerRoot);

}  // namespace AppInventoryStore
}  // namespace tessary
