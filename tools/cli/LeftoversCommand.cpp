/*
 * Finds what removed applications left in a home folder and prints it as JSON, with progress
 * counts on standard error. Control runs straight down: the bundles on disk become inventory
 * entries, the rules are put together from several sources, and three scans compare the home
 * folder with both. The installed list has to be complete before the scans, since they use it to
 * tell present applications from removed ones.
 */
#include <iostream>

#include "Command.h"
#include "core/apps/AppIdentityEvidence.h"
#include "core/apps/AppInventoryStore.h"
#include "core/apps/AppResidualScanner.h"
#include "core/apps/CaskZapStore.h"
#include "core/rules/RuleLoader.h"
#include "core/support/Json.h"
#include "platform/FileWalker.h"

namespace tessary::cli {
namespace {

namespace fs = std::filesystem;

// The application bundles in the Applications folders of the system root and
// of the home folder (and one level of sub-folders, where suites keep theirs).
std::vector<fs::path> installedBundles(const Environment& env) {
    // The result of each walk is dropped, so a folder that cannot be walked adds nothing and does
    // not stop the other one.
    std::vector<fs::path> found;
    for (const fs::path& folder : {env.underRoot("/Applications"), env.home / "Applications"}) {
        (void)FileWalker::walk(
            folder.string(),
            [&](const FileWalker::Entry& e) {
                // The starting folder itself is let through untested; only what lies below it can
                // be a bundle.
                if (e.depth == 0) return FileWalker::WalkAction::proceed;
                if (e.isDirectory() && e.name.ends_with(".app")) {
                    // With a depth limit of 2, Applications/Suite/Tool.app is still found.
                    // Skipping its descendants keeps helper applications inside a bundle from
                    // being listed as installed ones.
                    found.emplace_back(std::string(e.path));
                    return FileWalker::WalkAction::skipDescendants;
                }
                // A package that is not an application is not opened, as its contents are no
                // sub-folder of a suite.
                return e.isPackage ? FileWalker::WalkAction::skipDescendants : FileWalker::WalkAction::proceed;
            },
            {}, FileWalker::Options{.maxDepth = 2, .oneFileSystem = false});
    }
    return found;
}

int runLeftovers(const Args& args) {
    if (auto bad = args.unknown(
            {"--home", "--root", "--resources", "--data", "--cache", "--state", "--tool", "--inventory", "--min-size"});
        !bad.empty()) {
        return fail("unknown option " + bad.front());
    }
    // The home folder must be named outright; there is no fallback to the user's own.
    if (!args.has("--home")) return fail("leftovers needs --home DIR");
    const Environment env = args.environment();
    std::int64_t minSize = AppResidualScanner::kContainerMinSize;
    if (auto v = args.value("--min-size")) {
        try {
            // A value that is no number or does not fit the type throws, and both end in the same
            // message.
            minSize = std::stoll(*v);
        } catch (const std::exception&) {
            return fail("--min-size needs a number of bytes");
        }
    }

    // Taken once, so that all entries of a run are given the same time.
    const Date now = std::chrono::system_clock::now();
    std::vector<AppInventoryEntry> installed;
    for (const auto& bundle : installedBundles(env)) {
        // A bundle that yields no entry is passed over and does not count as installed.
        if (auto entry = AppIdentityEvidence::entryForBundle(bundle, now)) {
            installed.push_back(AppIdentityEvidence::enrich(std::move(*entry), bundle));
        }
    }
    installed = AppResidualScanner::recordPaths(env.home, std::move(installed));
    std::cerr << "leftovers: " << installed.size() << " installed apps\n";

    // Read only: the tool never rewrites the inventory.
    const fs::path inventoryFile = args.value("--inventory") ? fs::path(*args.value("--inventory"))
                                                             : env.dataHome / "Tessary" / "app_inventory.json";
    const auto previous = AppInventoryStore::load(inventoryFile);
    std::cerr << "leftovers: " << previous.size() << " apps in the previous inventory\n";

    const auto pack = RuleLoader::load(RuleLoader::resourcePath(env));
    // Without a rule pack both lists are empty and the scan goes on with the rules from the other
    // sources.
    const std::vector<AppContainerRule> packRules = pack ? pack->containerRules() : std::vector<AppContainerRule>{};
    const std::vector<IMAppRule> chatRules = pack ? pack->chatApps() : std::vector<IMAppRule>{};
    const auto rules =
        AppResidualScanner::rules(CaskZapStore::load(env.resources / "CaskZap.json"), packRules, previous, chatRules);

    // The size limit applies to this scan alone; the two below take none.
    std::vector<ScanItem> items = AppResidualScanner::containerItems(env.home, installed, rules, minSize);
    // The three results are appended in a fixed order, container, associated, then shared items,
    // with no merging or sorting between them.
    for (auto& item : AppResidualScanner::associatedItems(env.home, installed, rules)) items.push_back(std::move(item));
    for (auto& item : AppResidualScanner::sharedItems(env.home, installed, previous)) items.push_back(std::move(item));

    Json::Value out = Json::Value::object();
    Json::put(out, "installed", installed);
    Json::put(out, "items", items);
    std::cout << Json::dump(out) << "\n";
    return 0;
}

const Registrar kLeftovers{
    Command{"leftovers",
            "leftovers --home DIR [--root DIR] [--resources DIR] [--inventory FILE] [--min-size BYTES]",
            "Finds data that removed app bundles left in the home folder's ~/Library (Preferences, Containers, "
            "Group Containers, web data, saved state; on Linux only where such folders were made) and prints the "
            "findings as JSON. A desktop app's leftovers in ~/.config, ~/.local/share, ~/.cache, ~/.var/app and "
            "~/snap are found by uninstall-scan --desktop.",
            {},
            runLeftovers,
            false}};

}  // namespace
}  // namespace tessary::cli
