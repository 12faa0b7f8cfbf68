#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/apps/CaskZapStore.h"
#include "core/apps/UninstallMatcher.h"
#include "core/apps/UninstallModels.h"
#include "core/rules/IMAppRule.h"
#include "core/rules/RulePack.h"
#include "core/rules/UninstallRules.h"
#include "core/support/Environment.h"
#include "platform/Error.h"

namespace tessary {

class RecordedWalks;

// The uninstaller's engine: finds the installed applications and, for the one
// the user picks, everything it left on disk. Stateless functions over the
// roots of an Environment (home folder, system root, tool paths); the Mac
// locations ("/Applications", "/Library/LaunchAgents", ...) are looked up below
// the system root. Nothing here throws or reports an error: an unreadable
// folder, file or tool only makes a result shorter. Synchronous; the
// uninstaller's state calls it off the main thread. Long calls poll a stop
// token and give what they have so far when it fires.
namespace UninstallScanner {

using Path = std::filesystem::path;

// ---- discovery -------------------------------------------------------------

struct DiscoveryOptions {
    // Bundle identifiers of the running applications; empty: read from /proc.
    std::function<std::set<std::string>()> runningBundleIDs{};
    // Read once per app; empty: the system clock.
    std::function<Date()> now{};
    // The desktop's applications of the package formats, running flags set;
    // empty: desktopApps(env).
    std::function<std::vector<LocalApp>()> desktopApps{};
    // The program's own bundle identifier, never listed.
    std::string ownBundleID = TESSARY_BUNDLE_ID;
};

// The uninstaller's list: the app bundles and the desktop's applications,
// largest first (equal sizes in path order). Apps whose identifier begins
// with "com.apple." and the program itself are left out.
[[nodiscard]] std::vector<LocalApp> installedApps(const Environment& env, const DiscoveryOptions& options = {},
                                                  std::stop_token stop = {});

// The applications of the desktop's entries (Flatpak, snap, AppImage, Debian
// package), each marked running when a process of it runs now.
[[nodiscard]] std::vector<LocalApp> desktopApps(const Environment& env, std::stop_token stop = {});

// The two roots of the uninstaller's discovery: the system's and the home
// folder's Applications folders.
[[nodiscard]] std::vector<Path> applicationRoots(const Environment& env);

// User-facing bundles below the roots, no path twice, in Finder order of the
// paths. Linux has no registry of applications, so the walk is the only
// source and the privacy flag has nothing left to filter; it is kept so the
// disk scan's inventory can call it the same way.
[[nodiscard]] std::vector<Path> discoverAppBundles(const std::vector<Path>& roots, bool skippingPrivacyProtected,
                                                   const Environment& env, const RecordedWalks* walks = nullptr);

// Every ".app" folder at most `maxDepth` levels below the roots (a root's
// children are level 1), without entering bundles, hidden folders, symbolic
// links or the build and virtual-machine folders; Finder order of the paths.
// A root that `walks` holds is walked from its recording.
[[nodiscard]] std::vector<Path> appBundleURLs(const std::vector<Path>& roots, int maxDepth = 5,
                                              const RecordedWalks* walks = nullptr);

// Whether the path names an app a user installed: not a system location, not
// inside the home Library, not nested in another bundle, not a build product
// or cache.
[[nodiscard]] bool isUserFacingApp(const Path& bundle, const Environment& env);

// The home folder's Desktop, Documents or Downloads folder, or below one.
[[nodiscard]] bool isInPrivacyProtectedFolder(std::string_view path, std::string_view home);

// Allocated bytes and the number of regular files of a tree, or of one file.
// A symbolic link counts nothing.
[[nodiscard]] std::pair<std::int64_t, std::int64_t> directorySize(const Path& path);

// A real folder (a symbolic link to one is not).
[[nodiscard]] bool isDirectory(const Path& path);

// The bundle's Info.plist values the scanner reads.
struct BundleInfo {
    std::optional<std::string> bundleID{};
    std::optional<std::string> displayName{};
    std::optional<std::string> bundleName{};
    std::optional<std::string> version{};
    std::optional<std::string> executable{};
};
[[nodiscard]] BundleInfo bundleInfo(const Path& bundle);

// Bundle identifiers of the applications whose executables run now (Linux:
// processes whose executable lies in "*.app/Contents/MacOS/"). `procRoot`
// exists for tests.
[[nodiscard]] std::set<std::string> runningBundleIDs(const Path& procRoot = "/proc");
// The bundle identifier of the app whose executable this is (one lying in
// "*.app/Contents/MacOS/"); nothing for any other program.
[[nodiscard]] std::optional<std::string> runningBundleOf(const Path& executable);

// ---- last use --------------------------------------------------------------

inline constexpr std::chrono::seconds kLastUseHorizon{7'776'000};
inline constexpr std::chrono::seconds kLastUseFutureTolerance{300};
inline constexpr std::chrono::seconds kLastUseAfterModification{3600};

// The last use to trust: the access time of the main executable (Linux has no
// other record of use), judged against the bundle's modification time.
[[nodiscard]] std::optional<Date> lastUsedDate(const Path& bundle, const BundleInfo& info, Date now);

// The trust rule: the latest candidate that is at most 90 days old, at most
// five minutes ahead of now and more than an hour after the bundle changed.
[[nodiscard]] std::optional<Date> recentActivityDate(std::optional<Date> spotlight,
                                                     std::optional<Date> executableAccess,
                                                     std::optional<Date> bundleModified, Date now);

// ---- identity and path tests ----------------------------------------------

[[nodiscard]] AppCredentials credentials(const LocalApp& app);
// Lower case, letters, marks and digits only.
[[nodiscard]] std::string normalizedName(std::string_view text);
// Normalized words of at least three characters that are not stop words.
[[nodiscard]] std::vector<std::string> nameTokens(std::string_view name);

// The per-user temporary folder and its "C" sibling. Only folders owned by
// the user and not writable by others count: the shared /tmp never does.
[[nodiscard]] std::vector<Path> userTempDirs(const std::optional<Path>& tempDir);
[[nodiscard]] std::vector<Path> tempResidues(const std::vector<Path>& tempDirs, const AppCredentials& credentials);

// Identifiers of the apps in the two application folders (three levels deep),
// as written.
[[nodiscard]] std::set<std::string> installedApplicationBundleIDs(const Environment& env);

struct SearchDir {
    std::string_view rel;
    ResidueKind kind;
};
// The user-Library folders searched by name, in search order.
[[nodiscard]] const std::vector<SearchDir>& searchDirs();
// Strong name matches of the user-Library table below `base`, unfiltered.
[[nodiscard]] std::vector<ResidueItem> matchResidues(const Path& base, const AppCredentials& credentials);

[[nodiscard]] bool isPath(std::string_view path, std::string_view base);
[[nodiscard]] bool pathsOverlap(std::string_view a, std::string_view b);
// The path resolves (realpath) to itself: no link, ".", ".." on the way.
[[nodiscard]] bool isPhysicalPath(std::string_view path);

// ---- rule-pack specials and chat data --------------------------------------

struct SpecialResidueCandidate {
    Path url{};
    std::string source{};
    UninstallDataRole role = UninstallDataRole::associatedData;
    UninstallSelectionPolicy selectionPolicy = UninstallSelectionPolicy::review;
    UninstallRuleAction action = UninstallRuleAction::trash;
    bool hasOtherOwner = false;

    bool operator==(const SpecialResidueCandidate&) const = default;
};

[[nodiscard]] std::vector<SpecialResidueCandidate> specialAssociatedResidues(
    const LocalApp& app, const Environment& env, const std::vector<SpecialUninstallRule>& rules,
    const std::optional<std::set<std::string>>& installedBundleIDs = std::nullopt);
[[nodiscard]] std::vector<SpecialResidueCandidate> imNeverTouchAssociatedResidues(const LocalApp& app,
                                                                                  const Environment& env,
                                                                                  const std::vector<IMAppRule>& rules);
[[nodiscard]] bool containsNeverTouchDescendant(const Path& url, const std::vector<std::string>& globs);
[[nodiscard]] std::optional<UninstallDataRole> managedCloudDataRole(std::string_view path, std::string_view home);
[[nodiscard]] std::optional<UninstallDataRole> virtualMachineDataRole(const Path& url);

// ---- containers, zap paths, admin targets ----------------------------------

[[nodiscard]] std::vector<Path> attributedContainers(const Path& folder, std::string_view appBundlePath,
                                                     const Environment& env);
// Existing items named by a zap, patch or rule path ("~/" is the home folder,
// other absolute paths lie below the system root; "*" and "**" globs). Never
// anything in Desktop, Documents or Downloads, nor outside home or root.
[[nodiscard]] std::vector<Path> expandZapPath(std::string_view pattern, const Environment& env);

struct AdminRoots {
    Path applications = "/Applications";
};
[[nodiscard]] AdminRoots systemAdminRoots(const Environment& env);
// "device:inode" of the path itself (no link followed).
[[nodiscard]] std::optional<std::string> identity(const Path& path);
[[nodiscard]] bool isSafeIdentifier(std::string_view text);
// Where a bundle may lie to be removed by the privileged step: below the
// applications folder, directly or in a sub-folder (suites keep their apps in
// one), with exactly one component ending in ".app", the last, longer than
// ".app" itself. The privileged step's guard uses this same test.
[[nodiscard]] bool isAdminBundlePath(std::string_view path, std::string_view applications);
// The inode flags word of a path (FileFlags::read in use; tests put a fake
// in its place).
using FlagReader = std::function<std::expected<std::uint32_t, Error>(const Path&)>;
// The bundle pinned by identity for the privileged step, when it may be
// offered: where isAdminBundlePath allows, its parent reached without links,
// carrying no immutable or append-only flag (which would refuse its removal
// even to the administrator; flags that cannot be read give no target
// either), with a safe identifier that is not Apple's or our own. `flags`
// empty: FileFlags::read.
[[nodiscard]] std::optional<AdminBundleTarget> adminTarget(const LocalApp& app, const AdminRoots& roots,
                                                           std::string_view ownBundleID = TESSARY_BUNDLE_ID,
                                                           const FlagReader& flags = {});
[[nodiscard]] bool userCanRemoveBundle(const Path& bundle);
[[nodiscard]] bool caskPathRequiresReview(const Path& path, const Path& home);

// ---- launch items, login items, packages -----------------------------------

struct SystemLaunchCandidate {
    Path url{};
    std::optional<std::string> label{};
    bool strong = false;
    std::string source{};

    bool operator==(const SystemLaunchCandidate&) const = default;
};

[[nodiscard]] std::vector<SystemLaunchCandidate> systemLaunchResidues(const LocalApp& app,
                                                                      const AppCredentials& credentials,
                                                                      const std::vector<Path>& dirs,
                                                                      const std::set<std::string>& installedBundleIDs,
                                                                      const Environment& env);
[[nodiscard]] std::vector<Path> agentXrefFiles(const Path& folder, std::string_view appBundlePath,
                                               const std::vector<std::string>& residuePaths,
                                               const std::set<std::string>& excluding, const Environment& env);
[[nodiscard]] std::vector<Path> loginItemHints(const Path& appURL);

struct PackageTool {
    Path executable{};  // empty: no tool, no receipts
    std::chrono::milliseconds timeout{std::chrono::seconds(10)};
};
// The tool's standard output when it exits with status 0 in time and prints
// UTF-8; nothing otherwise.
[[nodiscard]] std::optional<std::string> runPkgutil(const PackageTool& tool, const std::vector<std::string>& arguments,
                                                    std::stop_token stop = {});
// The top folders laid down by the app's installer packages.
[[nodiscard]] std::vector<Path> pkgFiles(const std::optional<std::string>& bundleID, const PackageTool& tool,
                                         const Environment& env, std::stop_token stop = {});
// A shared system location (two levels or less below "/", or a folder such
// as /usr/local/bin or /Library/Frameworks): shown, never removed.
[[nodiscard]] bool isSharedSystemFolder(std::string_view rootRelativePath);

// ---- vendor uninstallers and Unity Hub -------------------------------------

struct AssociatedResidueCandidate {
    Path url{};
    bool reviewRequired = false;

    bool operator==(const AssociatedResidueCandidate&) const = default;
};

[[nodiscard]] std::vector<Path> vendorUninstallers(const Path& appURL, std::string_view appName,
                                                   const Path& utilitiesRoot, const Environment& env);
[[nodiscard]] bool isRunnableUninstaller(const Path& url);
[[nodiscard]] std::vector<Path> unityHubEditorRoots(const Environment& env, const Path& defaultEditorRoot);
[[nodiscard]] std::vector<AssociatedResidueCandidate> unityHubAssociatedResidues(const Environment& env,
                                                                                 const Path& defaultEditorRoot);

// ---- the leftover scan -----------------------------------------------------

struct ResidueScanOptions {
    // Null: the process-wide rule pack and cask table.
    std::shared_ptr<const RulePack> rules{};
    std::shared_ptr<const std::vector<CaskZapEntry>> casks{};
    std::chrono::milliseconds toolTimeout{std::chrono::seconds(10)};
    // The per-user temporary folder; absent: $TMPDIR.
    std::optional<Path> tempDir{};
    std::string ownBundleID = TESSARY_BUNDLE_ID;
    // The desktop's installed applications, whose own folders are never
    // another desktop app's leftovers; empty: DesktopApps::installedApps.
    std::function<std::vector<DesktopApp>()> desktopApps{};
};

// Everything that belongs to the app, sorted by kind name, then largest
// first. Progress texts are localized.
[[nodiscard]] std::vector<ResidueItem> scanResidues(const LocalApp& app, const Environment& env,
                                                    const ResidueScanOptions& options = {}, std::stop_token stop = {},
                                                    const std::function<void(const std::string&)>& onProgress = {});

// The path relative to the system root with a leading "/" ("/Applications/X"
// for systemRoot/Applications/X); other paths unchanged.
[[nodiscard]] std::string rootRelative(std::string_view path, const Environment& env);

}  // namespace UninstallScanner
}  // namespace tessary
