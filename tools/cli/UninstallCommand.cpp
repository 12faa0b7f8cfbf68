#include <iostream>

#include "Command.h"
#include "core/apps/UninstallScanner.h"
#include "core/rules/RuleLoader.h"
#include "core/support/Json.h"
#include "platform/Paths.h"

namespace tessary::cli {
namespace {

namespace fs = std::filesystem;

Json::Value appJson(const LocalApp& app) {
    Json::Value j = Json::Value::object();
    j["id"] = Paths::fileUrl(app.id.native(), true);
    j["url"] = Paths::fileUrl(app.url.native(), true);
    j["name"] = app.name;
    if (app.bundleID) j["bundleID"] = *app.bundleID;
    if (app.version) j["version"] = *app.version;
    j["size"] = app.size;
    if (app.lastUsed) j["lastUsed"] = Json::secondsSinceReference(*app.lastUsed);
    j["isRunning"] = app.isRunning;
    return j;
}

Json::Value itemJson(const ResidueItem& item) {
    Json::Value j = Json::Value::object();
    j["id"] = item.id().text();
    j["url"] = Paths::fileUrl(item.url().native(), UninstallScanner::isDirectory(item.url()));
    j["kind"] = std::string(ResidueKinds::rawValue(item.kind()));
    j["size"] = item.size();
    j["fileCount"] = item.fileCount();
    j["source"] = item.source();
    if (item.role) j["role"] = std::string(Json::enumText(*item.role));
    j["selectionPolicy"] = std::string(Json::enumText(item.selectionPolicy));
    j["action"] = std::string(Json::enumText(item.action));
    j["weakMatch"] = item.weakMatch;
    j["sensitive"] = item.sensitive;
    j["hasOtherOwner"] = item.hasOtherOwner;
    j["needsAdmin"] = item.needsAdmin;
    if (item.adminTarget) {
        j["adminTarget"] = Json::Value{{"path", item.adminTarget->path},
                                       {"bundleID", item.adminTarget->bundleID},
                                       {"parentIdentity", item.adminTarget->parentIdentity},
                                       {"bundleIdentity", item.adminTarget->bundleIdentity}};
    }
    if (item.launchLabel) j["launchLabel"] = *item.launchLabel;
    return j;
}

int runApps(const Args& args) {
    if (auto bad = args.unknown({"--home", "--root", "--resources", "--data", "--cache", "--state", "--tool"});
        !bad.empty()) {
        return fail("unknown option " + bad.front());
    }
    if (!args.has("--root")) return fail("apps needs --root DIR");
    const Environment env = args.environment();
    const auto apps = UninstallScanner::installedApps(env);
    std::cerr << "apps: " << apps.size() << " installed apps\n";
    Json::Value out = Json::Value::array();
    for (const auto& app : apps) out.push_back(appJson(app));
    std::cout << Json::dump(out) << "\n";
    return 0;
}

int runScan(const Args& args) {
    if (auto bad = args.unknown(
            {"--home", "--root", "--resources", "--data", "--cache", "--state", "--tool", "--pkgutil", "--tmpdir"});
        !bad.empty()) {
        return fail("unknown option " + bad.front());
    }
    if (args.positional().size() != 1) return fail("uninstall-scan needs one APP_PATH");
    if (!args.has("--home") || !args.has("--root")) return fail("uninstall-scan needs --home DIR and --root DIR");
    const Environment env = args.environment();
    const fs::path bundle = Paths::standardize(fs::absolute(args.positional().front()).native());
    if (!UninstallScanner::isDirectory(bundle)) return fail("no app bundle at " + bundle.native());

    const auto info = UninstallScanner::bundleInfo(bundle);
    LocalApp app;
    app.id = bundle;
    app.url = bundle;
    app.name = info.displayName ? *info.displayName : info.bundleName ? *info.bundleName : Paths::stem(bundle.native());
    app.bundleID = info.bundleID;
    app.version = info.version;
    app.size = UninstallScanner::directorySize(bundle).first;

    UninstallScanner::ResidueScanOptions options;
    auto pack = RuleLoader::load(RuleLoader::resourcePath(env));
    options.rules = std::make_shared<const RulePack>(pack ? std::move(*pack) : RuleLoader::emptyPack());
    options.casks =
        std::make_shared<const std::vector<CaskZapEntry>>(CaskZapStore::load(env.resources / "CaskZap.json"));
    // The developer tool never looks at the real temporary folder unless told.
    options.tempDir = args.value("--tmpdir") ? std::optional<fs::path>(*args.value("--tmpdir"))
                                             : std::optional<fs::path>(fs::path("/nonexistent"));
    const auto items = UninstallScanner::scanResidues(app, env, options, {},
                                                      [](const std::string& text) { std::cerr << text << "\n"; });
    Json::Value out = Json::Value::object();
    out["app"] = appJson(app);
    Json::Value list = Json::Value::array();
    for (const auto& item : items) list.push_back(itemJson(item));
    out["items"] = list;
    std::cout << Json::dump(out) << "\n";
    return 0;
}

const Registrar kApps{Command{"apps",
                              "apps --root DIR [--home DIR]",
                              "Lists the installed apps below the roots as JSON, largest first.",
                              {},
                              runApps,
                              false}};

const Registrar kUninstallScan{Command{"uninstall-scan",
                                       "uninstall-scan APP_PATH --home DIR --root DIR [--pkgutil PATH] [--tmpdir DIR]",
                                       "Finds everything one app left on disk and prints the leftovers as JSON.",
                                       {},
                                       runScan}};

}  // namespace
}  // namespace tessary::cli
