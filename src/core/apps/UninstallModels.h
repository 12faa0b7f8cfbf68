#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/DesktopApp.h"
#include "core/rules/UninstallRules.h"
#include "core/support/Json.h"
#include "core/support/Uuid.h"

namespace tessary {

// The value types of the app uninstaller. Plain values with pure functions:
// no files, no threads, no shared state.

// One installed application as the uninstaller lists it. `id` is the
// standardized bundle path, the same as `url`; for an app of the desktop's
// package formats it is its deployment (the AppImage, the Flatpak or snap
// folder) or, for a Debian package, its desktop entry.
struct LocalApp {
    std::filesystem::path id{};
    std::filesystem::path url{};
    std::string name{};
    std::optional<std::string> bundleID{};
    std::optional<std::string> version{};
    std::int64_t size = 0;
    std::optional<Date> lastUsed{};
    bool isRunning = false;
    // Set for an app of the desktop's package formats, which goes through its
    // format's own tool rather than as a bundle.
    std::optional<DesktopApp> desktopApp{};

    bool operator==(const LocalApp&) const = default;
};

// The orderings of the app list, in the order of the sort picker.
enum class UninstallSort { recommended, oldest, largest, name };

namespace UninstallSorts {
const std::array<UninstallSort, 4>& allCases();
std::string_view rawValue(UninstallSort sort);
std::optional<UninstallSort> fromRaw(std::string_view raw);
// "uninstall.sort." + raw value.
std::string titleKey(UninstallSort sort);
// A stably sorted copy; the input is not changed. Names compare the way the
// file manager orders them (digit runs as numbers, case ignored) in the
// language in force; ties go by path.
std::vector<LocalApp> sorted(UninstallSort sort, const std::vector<LocalApp>& apps);
}  // namespace UninstallSorts

// The twenty kinds of leftover, in the order of the detail screen's sections.
enum class ResidueKind {
    appBundle,
    vendorUninstaller,
    associatedComponents,
    appSupport,
    caches,
    preferences,
    savedState,
    logs,
    crashReports,
    containers,
    groupContainers,
    httpStorages,
    webkit,
    launchAgents,
    loginItems,
    systemLaunch,
    systemCrash,
    pkgFiles,
    caskZap,
    patch,
};

namespace ResidueKinds {
const std::array<ResidueKind, 20>& allCases();
std::string_view rawValue(ResidueKind kind);
std::optional<ResidueKind> fromRaw(std::string_view raw);
// "uninstall.kind." + raw value.
std::string titleKey(ResidueKind kind);
// Shown but never deleted: vendorUninstaller, loginItems and systemCrash.
bool readOnly(ResidueKind kind);
}  // namespace ResidueKinds

// The identity record the privileged removal step checks for an app bundle
// (the uninstaller's BundleTarget); only stored here.
struct AdminBundleTarget {
    std::string path{};
    std::string bundleID{};
    std::string parentIdentity{};
    std::string bundleIdentity{};

    bool operator==(const AdminBundleTarget&) const = default;
};

// One leftover found for an app. `id`, `url`, `kind`, `size`, `fileCount`
// and `source` are fixed once made; every construction gets a fresh id.
class ResidueItem {
public:
    struct Options {
        std::optional<UninstallDataRole> role{};
        UninstallSelectionPolicy selectionPolicy = UninstallSelectionPolicy::recommended;
        UninstallRuleAction action = UninstallRuleAction::trash;
        bool weakMatch = false;
        bool sensitive = false;
        bool hasOtherOwner = false;
        bool needsAdmin = false;
        std::optional<AdminBundleTarget> adminTarget{};
        std::optional<std::string> launchLabel{};
        std::optional<std::string> identity{};
    };

    ResidueItem(std::filesystem::path url, ResidueKind kind, std::int64_t size, std::int64_t fileCount,
                std::string source, Options options);
    ResidueItem(std::filesystem::path url, ResidueKind kind, std::int64_t size, std::int64_t fileCount,
                std::string source);

    const Uuid& id() const { return id_; }
    const std::filesystem::path& url() const { return url_; }
    ResidueKind kind() const { return kind_; }
    std::int64_t size() const { return size_; }
    std::int64_t fileCount() const { return fileCount_; }
    const std::string& source() const { return source_; }

    std::optional<UninstallDataRole> role{};
    UninstallSelectionPolicy selectionPolicy = UninstallSelectionPolicy::recommended;
    UninstallRuleAction action = UninstallRuleAction::trash;
    bool weakMatch = false;
    bool sensitive = false;
    bool hasOtherOwner = false;
    bool needsAdmin = false;
    std::optional<AdminBundleTarget> adminTarget{};
    std::optional<std::string> launchLabel{};
    // "device:inode" of the item when it was found, where the removal checks
    // it again before moving the item (leftovers of desktop apps).
    std::optional<std::string> identity{};

    // Not a read-only kind, policy not `never`, action `trash`.
    bool canDelete() const;
    // Deletable, policy `recommended`, neither a weak match nor sensitive.
    bool selectedByDefault() const;

    bool operator==(const ResidueItem&) const = default;

private:
    Uuid id_{};
    std::filesystem::path url_{};
    ResidueKind kind_{};
    std::int64_t size_{};
    std::int64_t fileCount_{};
    std::string source_{};
};

// The notes shown after an uninstall, compared by case.
enum class UninstallNotice {
    notAuthorized,
    systemNotAuthorized,
    appManagementBlocked,
    appChanged,
    appKept,
    protectedDataKept,
    // The app bundle was moved aside and could not be put back: it now lies
    // in a temporary folder (the report says where).
    appStranded,
    // Launch items were removed without unloading their jobs first: no
    // launchctl on this machine.
    launchJobsNotStopped,
    // The uninstall could not be recorded in the cleanup history.
    historyNotSaved,
};

// The uninstaller's screens.
enum class UninstallFlow { list, scanning, detail, working, done };

}  // namespace tessary
