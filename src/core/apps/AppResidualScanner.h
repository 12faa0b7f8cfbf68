#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/AppContainerCatalog.h"
#include "core/apps/AppInventoryEntry.h"
#include "core/apps/CaskZapStore.h"
#include "core/model/AppResidualEvidence.h"
#include "core/model/ScanItem.h"
#include "core/rules/AppContainerRule.h"
#include "core/rules/IMAppRule.h"

namespace tessary {

// Finds the data that removed applications left in the user's Library,
// proves who owned it and re-checks that proof before anything is deleted.
//
// Stateless functions over the home folder passed in; read-only on disk;
// any thread. The app-leftover stage of the disk scan records paths, builds
// the rules and runs the three collectors; the disk clean worker calls
// `validate` right before it deletes a leftover finding, and the file cleaner
// measures container roots with `measure`. Nothing here follows a symbolic
// link below the home folder, and no path outside the safe roots is ever
// resolved.
namespace AppResidualScanner {

// The outcome of measuring a location: allocated bytes and number of the
// regular files, and whether every part of the tree could be read.
struct Measurement {
    std::int64_t size = 0;
    std::int64_t count = 0;
    bool complete = true;

    bool operator==(const Measurement&) const = default;
};

// The name of the metadata file the system keeps directly inside every
// sandbox container, holding the container's identifier.
inline constexpr std::string_view kContainerMetadataName = ".com.apple.containermanagerd.metadata.plist";

// Home-relative folders whose entries are named after an application
// identifier, in search order.
inline constexpr std::array<std::string_view, 5> associatedRoots = {"Library/Preferences", "Library/Preferences/ByHost",
                                                                    "Library/HTTPStorages", "Library/WebKit",
                                                                    "Library/Saved Application State"};

// The associated roots followed by the two container roots: no operation of
// the leftover search accepts a path outside them.
inline constexpr std::array<std::string_view, 7> safeRoots = {
    "Library/Preferences",     "Library/Preferences/ByHost",      "Library/HTTPStorages",
    "Library/WebKit",          "Library/Saved Application State", "Library/Containers",
    "Library/Group Containers"};

// The minimum size of a container finding that the disk scan asks for.
inline constexpr std::int64_t kContainerMinSize = 20 * 1024 * 1024;

// --- Path safety -----------------------------------------------------------

// Not empty, not "." or "..", no "/" and no NUL.
[[nodiscard]] bool isSafeComponent(std::string_view s);

// Begins with a safe root followed by "/", has no ".." component and no NUL.
[[nodiscard]] bool isSafeRelativePath(std::string_view p);

// home joined with the parts of `relative`, when the path is safe, every
// object on the way exists and none of them is a symbolic link.
[[nodiscard]] std::optional<std::filesystem::path> safeURL(const std::filesystem::path& home,
                                                           std::string_view relative);

// The device and inode of the object `safeURL` reaches, with the relative
// text exactly as passed and no container identifier.
[[nodiscard]] std::optional<AppResidualEvidence::PathIdentity> identity(const std::filesystem::path& home,
                                                                        std::string_view relative);

// --- Record paths and attribution rules ------------------------------------

// The identifier in the container's metadata file; nothing when the file is
// missing, a symbolic link, not a regular file, not a property list or lacks
// a text "MCMMetadataIdentifier".
[[nodiscard]] std::optional<std::string> containerIdentifier(const std::filesystem::path& container);

// The application identifier an entry `name` of the folder whose last
// component is `root` stands for ("Preferences", "ByHost", "Saved
// Application State", "HTTPStorages" or any other).
[[nodiscard]] std::optional<std::string> identifier(std::string_view name, std::string_view root);

// The entries in the same order, each with `residualPaths` replaced by the
// sorted home-relative paths of its preference files, web data, saved state,
// containers and group containers.
[[nodiscard]] std::vector<AppInventoryEntry> recordPaths(const std::filesystem::path& home,
                                                         std::vector<AppInventoryEntry> inventory);

// The container catalog's rules followed by one "associated-" rule per cask
// whose zap list names per-application files in the associated roots.
[[nodiscard]] std::vector<AppContainerRule> rules(const std::vector<CaskZapEntry>& casks,
                                                  const std::vector<AppContainerRule>& supplements,
                                                  const std::vector<AppInventoryEntry>& previous,
                                                  const std::vector<IMAppRule>& imRules);

// --- Collectors, measuring and re-validation -------------------------------

// Allocated size and count of the regular files at or below `location`,
// never following a symbolic link; direct children named in
// `excludingRootNames` are not counted (their contents still are). A stop
// request ends the walk with an incomplete measurement.
[[nodiscard]] Measurement measure(const std::filesystem::path& location,
                                  const std::set<std::string>& excludingRootNames, std::stop_token stop = {});

// Sandbox containers of applications that are not installed, largest first.
[[nodiscard]] std::vector<ScanItem> containerItems(const std::filesystem::path& home,
                                                   const std::vector<AppInventoryEntry>& installed,
                                                   const std::vector<AppContainerRule>& rules, std::int64_t minSize,
                                                   std::stop_token stop = {});

// Preference files, web data and saved state of applications that are not
// installed, one finding per identifier, largest first.
[[nodiscard]] std::vector<ScanItem> associatedItems(const std::filesystem::path& home,
                                                    const std::vector<AppInventoryEntry>& installed,
                                                    const std::vector<AppContainerRule>& rules,
                                                    std::stop_token stop = {});

// Group containers of applications seen installed before and gone now, for
// information only (always read-only), in group order.
[[nodiscard]] std::vector<ScanItem> sharedItems(const std::filesystem::path& home,
                                                const std::vector<AppInventoryEntry>& installed,
                                                const std::vector<AppInventoryEntry>& previous,
                                                std::stop_token stop = {});

// Whether a leftover finding may still be deleted: its owners are still not
// installed (also by the rule pack's container rules, `packRules`), and every
// location is still the object seen at scan time. The overload without
// `packRules` reads them from the shared rule pack.
[[nodiscard]] bool validate(const ScanItem& item, const std::filesystem::path& home,
                            const std::vector<AppInventoryEntry>& installed,
                            const std::vector<AppContainerRule>& packRules);
[[nodiscard]] bool validate(const ScanItem& item, const std::filesystem::path& home,
                            const std::vector<AppInventoryEntry>& installed);

}  // namespace AppResidualScanner
}  // namespace tessary
