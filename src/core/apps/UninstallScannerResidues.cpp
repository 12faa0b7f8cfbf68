// The leftover scan of one app: the sources in their order and the one
// routine through which every candidate becomes a leftover.

#include <algorithm>

#include "core/apps/AppText.h"
#include "core/apps/UninstallScanner.h"

#include "core/apps/DesktopAppLeftovers.h"
#include "core/apps/DesktopAppRemoval.h"
#include "core/apps/DesktopApps.h"
#include "core/apps/UninstallScannerSupport.h"
#include "core/i18n/Localization.h"
#include "core/rules/RuleLoader.h"
#include "platform/Paths.h"

namespace tessary {

namespace fs = std::filesystem;
using namespace UninstallScannerSupport;
using namespace UninstallScanner;

namespace {

constexpr std::int64_t kSensitiveSize = 5'368'709'120;  // 5 GiB; larger is sensitive

struct AddOptions {
    bool weakMatch = false;
    bool reviewRequired = false;
    std::optional<UninstallDataRole> role{};
    UninstallSelectionPolicy selectionPolicy = UninstallSelectionPolicy::recommended;
    UninstallRuleAction action = UninstallRuleAction::trash;
    bool hasOtherOwner = false;
    bool needsAdmin = false;
    std::optional<AdminBundleTarget> adminTarget{};
    std::optional<std::string> launchLabel{};
};

class ResidueList {
public:
    ResidueList(const Environment& env, const std::vector<SpecialResidueCandidate>& specials)
        : env_(env), home_(Paths::standardize(env.home.native())) {
        for (const auto& c : specials) {
            const std::string p = standardized(c.url);
            if (c.selectionPolicy != UninstallSelectionPolicy::recommended) review_.push_back(p);
            if (c.selectionPolicy == UninstallSelectionPolicy::never || c.action != UninstallRuleAction::trash) {
                protected_.push_back(p);
            }
        }
    }

    void add(const fs::path& url, ResidueKind kind, const std::string& source, const AddOptions& o = {}) {
        const std::string p = url.native();
        if (seen_.contains(p)) return;
        const std::string standardP = Paths::standardize(p);
        for (const auto& item : items_) {
            if (item.kind() != ResidueKind::associatedComponents) continue;
            const std::string other = standardized(item.url());
            if (standardP != other && Paths::isAtOrBelow(standardP, other)) return;
        }
        // The fixed roots, as the Mac names them below the system root and as
        // they lie in the home folder.
        if (UninstallMatcher::isProtected(rootRelative(p, env_), home_) || UninstallMatcher::isProtected(p, home_)) {
            return;
        }
        if (isInPrivacyProtectedFolder(standardP, home_)) return;
        if (!UninstallScannerSupport::exists(p)) return;
        seen_.insert(p);

        auto [size, count] = directorySize(url);
        if (count == 0) count = 1;

        bool protectedHit = std::any_of(protected_.begin(), protected_.end(),
                                        [&](const std::string& q) { return Paths::isAtOrBelow(q, standardP); });
        const auto cloud = managedCloudDataRole(standardP, home_);
        const auto vm = virtualMachineDataRole(url);
        ResidueItem::Options out;
        out.role = o.role ? o.role : cloud ? cloud : vm;
        const auto forced = cloud ? UninstallRuleAction::providerManaged : UninstallRuleAction::revealOnly;
        // Folders the system shares between programs (the top of the system
        // tree, /usr/local/bin, /Library/Frameworks, ...) are shown so the
        // user can look, never removed: a receipt or zap path naming one does
        // not make it the app's.
        const bool sharedSystem =
            !Paths::isAtOrBelow(standardP, home_) &&
            (kind == ResidueKind::pkgFiles || kind == ResidueKind::caskZap || kind == ResidueKind::patch) &&
            isSharedSystemFolder(rootRelative(standardP, env_));
        if (protectedHit) {
            out.selectionPolicy = UninstallSelectionPolicy::never;
            out.action = forced;
        } else if (cloud || CaskZapStore::isSharedParent(url, env_.home) || sharedSystem) {
            out.selectionPolicy = UninstallSelectionPolicy::never;
            out.action = forced;
        } else {
            out.selectionPolicy = vm ? UninstallSelectionPolicy::review : o.selectionPolicy;
            out.action = o.action;
        }
        const bool inReview = std::any_of(review_.begin(), review_.end(),
                                          [&](const std::string& q) { return pathsOverlap(standardP, q); });
        out.sensitive = o.reviewRequired || inReview || out.selectionPolicy != UninstallSelectionPolicy::recommended ||
                        size > kSensitiveSize;
        out.weakMatch = o.weakMatch;
        out.hasOtherOwner = o.hasOtherOwner;
        out.needsAdmin = o.needsAdmin;
        out.adminTarget = o.adminTarget;
        out.launchLabel = o.launchLabel;
        items_.emplace_back(url, kind, size, count, source, std::move(out));
    }

    const std::vector<ResidueItem>& items() const { return items_; }
    const std::set<std::string>& seen() const { return seen_; }

    std::vector<ResidueItem> sorted() && {
        std::stable_sort(items_.begin(), items_.end(), [](const ResidueItem& a, const ResidueItem& b) {
            const auto ka = ResidueKinds::rawValue(a.kind());
            const auto kb = ResidueKinds::rawValue(b.kind());
            if (ka != kb) return ka < kb;
            return a.size() > b.size();
        });
        return std::move(items_);
    }

private:
    const Environment& env_;
    std::string home_;
    std::vector<std::string> review_;
    std::vector<std::string> protected_;
    std::set<std::string> seen_;
    std::vector<ResidueItem> items_;
};

// The bundle itself, then what is known to belong to the app beyond its name:
// Unity Hub's editors and caches, the rule pack's specials and chat data,
// login items and vendor uninstallers (shown, never removed).
void addBundleAndKnownComponents(ResidueList& list, const LocalApp& app, const Environment& env,
                                 const ResidueScanOptions& options,
                                 const std::vector<SpecialResidueCandidate>& specials) {
    {
        AddOptions o;
        o.adminTarget = adminTarget(app, systemAdminRoots(env), options.ownBundleID);
        o.needsAdmin = o.adminTarget.has_value() && !userCanRemoveBundle(app.url);
        list.add(app.url, ResidueKind::appBundle, "name", o);
    }
    if (app.bundleID && *app.bundleID == "com.unity3d.unityhub") {
        for (const auto& c : unityHubAssociatedResidues(env, env.underRoot("/Applications/Unity/Hub/Editor"))) {
            list.add(c.url, c.reviewRequired ? ResidueKind::associatedComponents : ResidueKind::caches, "unity-hub",
                     AddOptions{.reviewRequired = c.reviewRequired});
        }
    }
    for (const auto& c : specials) {
        list.add(c.url, ResidueKind::associatedComponents, c.source,
                 AddOptions{.reviewRequired = c.selectionPolicy != UninstallSelectionPolicy::recommended,
                            .role = c.role,
                            .selectionPolicy = c.selectionPolicy,
                            .action = c.action,
                            .hasOtherOwner = c.hasOtherOwner});
    }
    for (const auto& url : loginItemHints(app.url)) list.add(url, ResidueKind::loginItems, "name");
    for (const auto& url : vendorUninstallers(app.url, app.name, env.underRoot("/Applications/Utilities"), env)) {
        list.add(url, ResidueKind::vendorUninstaller, "vendor-uninstaller");
    }
}

// The user Library's folders by name; a company match alone is a weak match,
// and only for support files and caches. False when stopped.
bool addLibraryMatches(ResidueList& list, const fs::path& home, const AppCredentials& creds,
                       const std::set<std::string>& installed, std::stop_token stop) {
    for (const SearchDir& row : searchDirs()) {
        if (stop.stop_requested()) return false;
        const bool crash = row.kind == ResidueKind::crashReports;
        for (const fs::path& child : children(home / std::string(row.rel))) {
            const std::string name = child.filename().native();
            const bool strong =
                crash ? UninstallMatcher::matchesCrashReport(name, creds) : UninstallMatcher::matches(name, creds);
            if (strong && UninstallMatcher::claimedByCloserApp(name, creds, installed, crash)) continue;
            if (strong) {
                list.add(child, row.kind, "name");
            } else if ((row.kind == ResidueKind::appSupport || row.kind == ResidueKind::caches) &&
                       UninstallMatcher::companyMatches(name, creds)) {
                list.add(child, row.kind, "name", AddOptions{.weakMatch = true});
            }
        }
    }
    return true;
}

// Containers attributed by their metadata, and the user's own temporary files.
void addContainersAndTemporaryFiles(ResidueList& list, const LocalApp& app, const Environment& env,
                                    const AppCredentials& creds, const std::set<std::string>& installed,
                                    const ResidueScanOptions& options) {
    for (const char* rel : {"Library/Containers", "Library/Group Containers"}) {
        const fs::path folder = env.home / rel;
        const ResidueKind kind =
            folder.filename() == "Group Containers" ? ResidueKind::groupContainers : ResidueKind::containers;
        for (const auto& url : attributedContainers(folder, app.url.native(), env)) {
            list.add(url, kind, "container-plist");
        }
    }
    for (const auto& url : tempResidues(userTempDirs(options.tempDir), creds)) {
        if (!UninstallMatcher::claimedByCloserApp(url.filename().native(), creds, installed)) {
            list.add(url, ResidueKind::caches, "name");
        }
    }
}

// System launch agents and daemons, then system crash reports.
void addSystemLeftovers(ResidueList& list, const LocalApp& app, const Environment& env, const AppCredentials& creds,
                        const std::set<std::string>& installed) {
    for (const auto& c : systemLaunchResidues(
             app, creds, {env.underRoot("/Library/LaunchAgents"), env.underRoot("/Library/LaunchDaemons")}, installed,
             env)) {
        list.add(c.url, ResidueKind::systemLaunch, c.source,
                 AddOptions{.weakMatch = !c.strong, .needsAdmin = true, .launchLabel = c.label});
    }
    for (const char* dir : {"/Library/Application Support/CrashReporter", "/Library/Logs/DiagnosticReports"}) {
        for (const fs::path& child : children(env.underRoot(dir))) {
            const std::string name = child.filename().native();
            if (UninstallMatcher::matchesCrashReport(name, creds) &&
                !UninstallMatcher::claimedByCloserApp(name, creds, installed, true)) {
                list.add(child, ResidueKind::systemCrash, "name");
            }
        }
    }
}

// The cask table's zap paths, then user agents that start something inside
// the app or the leftovers found so far.
void addZapPathsAndAgents(ResidueList& list, const LocalApp& app, const Environment& env,
                          const std::vector<CaskZapEntry>& casks) {
    for (const std::string& path : CaskZapStore::paths(casks, app.name, app.bundleID)) {
        for (const auto& url : expandZapPath(path, env)) {
            const bool shared = CaskZapStore::isSharedParent(url, env.home);
            list.add(url, ResidueKind::caskZap, "cask",
                     AddOptions{
                         .reviewRequired = true,
                         .selectionPolicy = shared ? UninstallSelectionPolicy::never : UninstallSelectionPolicy::review,
                         .action = shared ? UninstallRuleAction::revealOnly : UninstallRuleAction::trash});
        }
    }
    std::vector<std::string> residuePaths;
    for (const auto& item : list.items()) residuePaths.push_back(item.url().native());
    for (const auto& url :
         agentXrefFiles(env.home / "Library/LaunchAgents", app.url.native(), residuePaths, list.seen(), env)) {
        list.add(url, ResidueKind::launchAgents, "agent-xref");
    }
}

// The rule pack's extra paths for this exact identifier.
void addPatchPaths(ResidueList& list, const LocalApp& app, const Environment& env, const RulePack& pack) {
    const std::string ownID = app.bundleID.value_or(std::string());
    for (const auto& patch : pack.uninstallPatches.value_or(std::vector<UninstallPatch>{})) {
        if (patch.bundleID != ownID) continue;
        for (const auto& path : patch.paths) {
            for (const auto& url : expandZapPath(path, env)) list.add(url, ResidueKind::patch, "patch");
        }
    }
}

// A desktop app: the app itself, which its format's tool removes (shown but
// not offered when the system's package manager must), then its data in the
// XDG folders, each pinned by identity for the move to the Trash.
std::vector<ResidueItem> desktopResidues(const LocalApp& app, const Environment& env,
                                         const UninstallScanner::ResidueScanOptions& options, std::stop_token stop) {
    const DesktopApp& desktop = *app.desktopApp;
    const DesktopAppRemoval::Plan removal = DesktopAppRemoval::plan(desktop, env, stop);
    std::vector<ResidueItem> out;
    ResidueItem::Options own;
    own.selectionPolicy =
        removal.managedBySystem ? UninstallSelectionPolicy::never : UninstallSelectionPolicy::recommended;
    own.needsAdmin = removal.needsAdmin;
    const std::int64_t files =
        desktop.kind == DesktopAppKind::debianPackage ? 0 : UninstallScanner::directorySize(app.url).second;
    out.emplace_back(app.url, ResidueKind::appBundle, app.size, files, std::string(DesktopApps::rawValue(desktop.kind)),
                     std::move(own));
    const std::vector<DesktopApp> installed =
        options.desktopApps ? options.desktopApps() : DesktopApps::installedApps(env, {}, stop);
    std::vector<ResidueItem> data = DesktopAppLeftovers::find(desktop, env, installed);
    std::stable_sort(data.begin(), data.end(), [](const ResidueItem& a, const ResidueItem& b) {
        const auto ka = ResidueKinds::rawValue(a.kind());
        const auto kb = ResidueKinds::rawValue(b.kind());
        if (ka != kb) return ka < kb;
        return a.size() > b.size();
    });
    for (ResidueItem& item : data) out.push_back(std::move(item));
    return out;
}

}  // namespace

std::vector<ResidueItem> UninstallScanner::scanResidues(const LocalApp& app, const Environment& env,
                                                        const ResidueScanOptions& options, std::stop_token stop,
                                                        const std::function<void(const std::string&)>& onProgress) {
    const auto progress = [&](const char* key) {
        if (onProgress) onProgress(L(key));
    };
    if (app.desktopApp) {
        progress("uninstall.scan.desktopFolders");
        return desktopResidues(app, env, options, stop);
    }
    const std::shared_ptr<const RulePack> pack =
        options.rules ? options.rules
                      : std::shared_ptr<const RulePack>(std::shared_ptr<const RulePack>{}, &RuleLoader::shared());
    const auto casks = options.casks ? options.casks : CaskZapStore::entries();

    const AppCredentials creds = credentials(app);
    auto specials = specialAssociatedResidues(
        app, env, pack->specialUninstallRules.value_or(std::vector<SpecialUninstallRule>{}), std::nullopt);
    for (auto& c : imNeverTouchAssociatedResidues(app, env, pack->imApps.value_or(std::vector<IMAppRule>{}))) {
        specials.push_back(std::move(c));
    }
    ResidueList list(env, specials);

    progress("uninstall.scan.bundle");
    addBundleAndKnownComponents(list, app, env, options, specials);
    // A name that another installed app's identifier matches more closely
    // is that app's data ("a.b.mail.beta" when removing "a.b.mail").
    std::set<std::string> installed;
    for (const auto& id : installedApplicationBundleIDs(env)) installed.insert(AppText::lower(id));
    progress("uninstall.scan.library");
    if (!addLibraryMatches(list, env.home, creds, installed, stop)) return std::move(list).sorted();
    addContainersAndTemporaryFiles(list, app, env, creds, installed, options);
    progress("uninstall.scan.system");
    addSystemLeftovers(list, app, env, creds, installed);
    addZapPathsAndAgents(list, app, env, *casks);
    // Folders of the app's installer packages are weak matches: a receipt
    // names folders, not who else uses them.
    progress("uninstall.scan.packages");
    for (const auto& url : pkgFiles(app.bundleID, PackageTool{env.tool("pkgutil"), options.toolTimeout}, env, stop)) {
        list.add(url, ResidueKind::pkgFiles, "pkg", AddOptions{.weakMatch = true});
    }
    addPatchPaths(list, app, env, *pack);
    return std::move(list).sorted();
}

}  // namespace tessary
