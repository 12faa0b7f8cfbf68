/*
 * Lists installed applications, finds what one application leaves on disk, and removes an
 * application with its leftovers. The scan and the removal share targetApp, which turns the
 * arguments into one LocalApp, and scanOptions, so uninstall picks from the same kind of residue
 * list that uninstall-scan prints. The removal then hands the picked items to
 * UninstallExecution::run with one of two sets of callbacks, for a desktop app or for a bundle.
 * JSON results go to standard output, while counts and progress go to standard error.
 */
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "Command.h"
#include "core/apps/DesktopApps.h"
#include "core/apps/UninstallScanner.h"
#include "core/rules/RuleLoader.h"
#include "core/support/Json.h"
#include "core/uninstall/UninstallExecution.h"
#include "platform/Paths.h"

namespace tessary::cli {
namespace {

namespace fs = std::filesystem;

// Optional fields are left out when they have no value, never written as null, so a reader has to
// test for the key. id and url are both written as file URLs of a directory.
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

// Empty texts and paths are omitted like missing optionals. installation appears for flatpak
// alone, and stayingSize is written only together with a non-empty stayingPackages.
Json::Value desktopAppJson(const DesktopApps::App& app) {
    Json::Value j = Json::Value::object();
    j["kind"] = std::string(DesktopApps::rawValue(app.kind));
    j["id"] = app.id;
    j["name"] = app.name;
    if (!app.version.empty()) j["version"] = app.version;
    j["size"] = app.size;
    if (app.desktopFile) j["desktopFile"] = app.desktopFile->native();
    if (!app.deployment.empty()) j["deployment"] = app.deployment.native();
    if (app.kind == DesktopApps::Kind::flatpak) j["installation"] = app.systemInstallation ? "system" : "user";
    if (!app.icon.empty()) j["icon"] = app.icon;
    if (!app.stayingPackages.empty()) {
        j["stayingPackages"] = app.stayingPackages;
        j["stayingSize"] = app.stayingSize;
    }
    return j;
}

Json::Value itemJson(const ResidueItem& item) {
    Json::Value j = Json::Value::object();
    j["id"] = item.id().text();
    // Whether the URL is written as a directory is looked up on disk at this moment, so the item
    // should be printed while its path is still in the state the scan found.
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
        // The list of pairs becomes a JSON object with these four keys; the whole key is missing
        // for an item without an admin target.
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
    // Only --root is demanded. Without --home the environment keeps the machine's own home, which
    // is acceptable here because this command just lists.
    if (!args.has("--root")) return fail("apps needs --root DIR");
    const Environment env = args.environment();
    // The bundles alone here: the desktop's applications follow with their kinds.
    UninstallScanner::DiscoveryOptions bundlesOnly;
    // An empty provider keeps desktop applications out of the first list. They are fetched
    // separately below, and without this override they could show up twice, once in each JSON
    // shape.
    bundlesOnly.desktopApps = [] { return std::vector<LocalApp>{}; };
    const auto apps = UninstallScanner::installedApps(env, bundlesOnly);
    const auto desktopApps = DesktopApps::installedApps(env);
    std::cerr << "apps: " << apps.size() << " installed apps, " << desktopApps.size() << " desktop apps\n";
    Json::Value out = Json::Value::array();
    for (const auto& app : apps) out.push_back(appJson(app));
    // Then the desktop's applications, each with the kind that removes it.
    for (const auto& app : desktopApps) out.push_back(desktopAppJson(app));
    std::cout << Json::dump(out) << "\n";
    return 0;
}

// The app at the bundle path, as the uninstaller lists it.
LocalApp localApp(const fs::path& bundle) {
    // Builds the record by hand from the bundle's own information. The name falls back from the
    // display name to the bundle name and then to the path's stem, so /x/Foo.app without either
    // name is listed as Foo. Fields not set here, such as isRunning and lastUsed, keep their
    // defaults.
    const auto info = UninstallScanner::bundleInfo(bundle);
    LocalApp app;
    app.id = bundle;
    app.url = bundle;
    app.name = info.displayName ? *info.displayName : info.bundleName ? *info.bundleName : Paths::stem(bundle.native());
    app.bundleID = info.bundleID;
    app.version = info.version;
    app.size = UninstallScanner::directorySize(bundle).first;
    return app;
}

// Gathers the inputs of a residue scan that come from resources and flags. Both uninstall commands
// call it, so a change here alters what is shown and what is removed alike.
UninstallScanner::ResidueScanOptions scanOptions(const Environment& env, const Args& args) {
    UninstallScanner::ResidueScanOptions options;
    // An unreadable rule pack is replaced by the empty pack instead of failing the command, so the
    // residue scan then goes on without pack rules.
    auto pack = RuleLoader::load(RuleLoader::resourcePath(env));
    options.rules = std::make_shared<const RulePack>(pack ? std::move(*pack) : RuleLoader::emptyPack());
    options.casks =
        std::make_shared<const std::vector<CaskZapEntry>>(CaskZapStore::load(env.resources / "CaskZap.json"));
    // The developer tool never looks at the real temporary folder unless told.
    options.tempDir = args.value("--tmpdir") ? std::optional<fs::path>(*args.value("--tmpdir"))
                                             : std::optional<fs::path>(fs::path("/nonexistent"));
    return options;
}

// The bundle path given, standardized; empty with a message when unusable.
std::optional<fs::path> bundleArgument(const Args& args, const char* command, std::string& problem) {
    // Exactly one word is accepted: none and two or more give the same message.
    if (args.positional().size() != 1) {
        problem = std::string(command) + " needs one APP_PATH or --desktop ID";
        return std::nullopt;
    }
    // A relative path is resolved against the current folder first and standardized after, so the
    // directory test and all later steps work with one absolute form.
    const fs::path bundle = Paths::standardize(fs::absolute(args.positional().front()).native());
    if (!UninstallScanner::isDirectory(bundle)) {
        problem = "no app bundle at " + bundle.native();
        return std::nullopt;
    }
    return bundle;
}

// The desktop app whose identity `apps` prints as its id, narrowed by --kind
// when a snap and a Debian package, say, go by the same name.
std::optional<LocalApp> desktopArgument(const Args& args, const Environment& env, std::string& problem) {
    // Dereferenced without a test because main refuses a --desktop that has no value before any
    // command runs, and targetApp calls this function only when the flag is present.
    const std::string id = *args.value("--desktop");
    const auto kind = args.value("--kind");
    std::vector<LocalApp> found;
    for (LocalApp& app : UninstallScanner::desktopApps(env)) {
        // Entries without desktop data are skipped, and the id must match exactly. The kind is
        // compared as the raw text that apps prints, and only when --kind was given.
        if (!app.desktopApp || app.desktopApp->id != id) continue;
        if (kind && DesktopApps::rawValue(app.desktopApp->kind) != *kind) continue;
        found.push_back(std::move(app));
    }
    if (found.empty()) {
        problem = "no desktop app " + id + (kind ? " of kind " + *kind : std::string()) + " (see apps)";
        return std::nullopt;
    }
    // More than one match is refused instead of taking the first, since the result may be removed.
    // The message lists the kind of each match, for example "foo names several desktop apps (A,
    // B); choose one with --kind".
    if (found.size() > 1) {
        problem = id + " names several desktop apps (";
        for (std::size_t i = 0; i < found.size(); ++i) {
            problem += (i > 0 ? ", " : "") + std::string(DesktopApps::rawValue(found[i].desktopApp->kind));
        }
        problem += "); choose one with --kind";
        return std::nullopt;
    }
    return std::move(found.front());
}

// The app the command works on: the bundle at APP_PATH or the desktop app of
// --desktop, as the uninstaller lists it.
std::optional<LocalApp> targetApp(const Args& args, const char* command, std::string& problem) {
    if (!args.has("--home") || !args.has("--root")) {
        problem = std::string(command) + " needs --home DIR and --root DIR";
        return std::nullopt;
    }
    if (!args.has("--desktop")) {
        if (args.has("--kind")) {
            problem = "--kind goes with --desktop";
            return std::nullopt;
        }
        const auto bundle = bundleArgument(args, command, problem);
        return bundle ? std::optional<LocalApp>(localApp(*bundle)) : std::nullopt;
    }
    if (!args.positional().empty()) {
        problem = std::string(command) + " takes APP_PATH or --desktop ID, not both";
        return std::nullopt;
    }
    // The Trash that leftovers go to and the formats' tools that read the
    // user's folders follow the fixture home, never the real user's.
    const Environment env = args.environment();
    ::setenv("HOME", env.home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", env.dataHome.c_str(), 1);
    return desktopArgument(args, env, problem);
}

int runScan(const Args& args) {
    if (auto bad = args.unknown({"--home", "--root", "--resources", "--data", "--cache", "--state", "--tool",
                                 "--pkgutil", "--tmpdir", "--desktop", "--kind"});
        !bad.empty()) {
        return fail("unknown option " + bad.front());
    }
    std::string problem;
    const auto app = targetApp(args, "uninstall-scan", problem);
    if (!app) return fail(problem);
    const Environment env = args.environment();
    // The same call as in runUninstall, but with a callback that prints each progress text on
    // standard error, so standard output stays one JSON document.
    const auto items = UninstallScanner::scanResidues(*app, env, scanOptions(env, args), {},
                                                      [](const std::string& text) { std::cerr << text << "\n"; });
    Json::Value out = Json::Value::object();
    // The app is printed in the same shape that apps uses for it, so its id can be matched between
    // the two outputs.
    out["app"] = app->desktopApp ? desktopAppJson(*app->desktopApp) : appJson(*app);
    Json::Value list = Json::Value::array();
    for (const auto& item : items) list.push_back(itemJson(item));
    out["items"] = list;
    std::cout << Json::dump(out) << "\n";
    return 0;
}

// These texts are part of the JSON output, so renaming one changes what readers of notices see.
// The switch has no default, which lets a compiler warn when a new enumerator is not handled; a
// value outside the enumerators gives an empty text.
std::string_view noticeName(UninstallNotice n) {
    switch (n) {
        case UninstallNotice::notAuthorized:
            return "notAuthorized";
        case UninstallNotice::systemNotAuthorized:
            return "systemNotAuthorized";
        case UninstallNotice::appManagementBlocked:
            return "appManagementBlocked";
        case UninstallNotice::appChanged:
            return "appChanged";
        case UninstallNotice::appKept:
            return "appKept";
        case UninstallNotice::protectedDataKept:
            return "protectedDataKept";
        case UninstallNotice::appStranded:
            return "appStranded";
        case UninstallNotice::launchJobsNotStopped:
            return "launchJobsNotStopped";
        case UninstallNotice::historyNotSaved:
            return "historyNotSaved";
    }
    return "";
}

// Shared by both removal paths. Readers have to look at failed, notices and adminResult for the
// outcome, because the exit status is 0 even when items stayed. strandedAt appears only when the
// report has one.
int printReport(const UninstallExecution::Report& report) {
    // What went, which may be more than was picked: an AppImage takes its
    // entry and icons along.
    std::cerr << "uninstall: " << report.items.size() << " items removed or moved to the Trash, " << report.fileCount
              << " files\n";
    Json::Value out = Json::Value::object();
    out["freed"] = report.freed;
    out["fileCount"] = report.fileCount;
    Json::Value items = Json::Value::array();
    for (const auto& i : report.items) items.push_back(toJson(i));
    out["items"] = items;
    out["failed"] = report.failed;
    Json::Value notices = Json::Value::array();
    for (const auto n : report.notices) notices.push_back(std::string(noticeName(n)));
    out["notices"] = notices;
    out["adminResult"] = report.adminResult;
    if (report.strandedAt) out["strandedAt"] = *report.strandedAt;
    std::cout << Json::dump(out) << "\n";
    // What stayed is part of the answer, not a failure of the tool.
    return 0;
}

// Removes the app and its leftovers selected by default, with the real
// engines over the given roots. The privileged step runs only with
// --shell-admin, in this tool's own rights over the fixture roots; without it
// privileged steps are refused, so the tool never raises a password prompt.
int runUninstall(const Args& args) {
    if (auto bad = args.unknown({"--home", "--root", "--resources", "--data", "--cache", "--state", "--tool",
                                 "--pkgutil", "--tmpdir", "--shell-admin", "--desktop", "--kind"});
        !bad.empty()) {
        return fail("unknown option " + bad.front());
    }
    std::string problem;
    const auto target = targetApp(args, "uninstall", problem);
    if (!target) return fail(problem);
    // The references and the lambdas below point into this frame. That holds because deps is used
    // only by the run calls made before the function returns.
    const LocalApp& app = *target;
    const Environment env = args.environment();
    std::vector<ResidueItem> picked;
    for (auto& item : UninstallScanner::scanResidues(app, env, scanOptions(env, args))) {
        // A desktop app the uninstaller may not remove (its package would
        // take others) is still asked for: the outcome then says it stayed,
        // and none of its leftovers goes without it.
        const bool desktopApp = app.desktopApp && item.kind() == ResidueKind::appBundle;
        if (item.selectedByDefault() || desktopApp) picked.push_back(std::move(item));
    }
    std::cerr << "uninstall: " << picked.size() << " items picked\n";

    const auto roots = AdminUninstaller::Roots::of(env);
    const bool shellAdmin = args.has("--shell-admin");
    UninstallExecution::Dependencies deps;
    deps.home = env.home;
    if (app.desktopApp) {
        // As the window removes it: the format's tool, the image and the
        // leftovers to the Trash; nothing is deleted for good here.
        deps.desktopRemover = [&](const DesktopApp& desktopApp) {
            return UninstallExecution::removeDesktopApp(
                desktopApp, env, [&](const std::vector<std::string>& command) -> std::optional<bool> {
                    if (!shellAdmin) return std::nullopt;
                    return UninstallExecution::runPrivileged(command, UnprivilegedShellRunner());
                });
        };
        deps.itemTrasher = [&](const ResidueItem& item) { return UninstallExecution::trashItem(item, env.home); };
        // Returns here, so the bundle callbacks below stay unset for a desktop app, just as
        // desktopRemover and itemTrasher stay unset for a bundle. A callback that both paths need
        // has to be set before this branch.
        return printReport(UninstallExecution::run(picked, app, deps));
    }
    // Both removal callbacks receive the same pair of roots, home and system root, taken from the
    // flags.
    const FileCleaner::Roots removalRoots{env.home, env.systemRoot};
    deps.bundleRemover = [&](const fs::path& p) { return UninstallExecution::removeBundleAsUser(p, removalRoots); };
    deps.itemDeleter = [&](const fs::path& p) { return UninstallExecution::deleteItem(p, removalRoots); };
    deps.admin = [&](const std::vector<AdminUninstaller::Step>& steps, const std::string& name) {
        if (!shellAdmin) {
            // One refused status is returned for each step, so three steps give three statuses and
            // the result lines up with the list as it would after a real run.
            return std::vector<AdminUninstaller::Status>(
                steps.size(), AdminUninstaller::Status::of(AdminUninstaller::Status::Kind::refused));
        }
        // The steps run through UnprivilegedShellRunner with this process's user id, so they have
        // no more rights than the caller has.
        return AdminUninstaller::run(steps, AdminUninstaller::prompt(steps, name), roots, ::getuid(),
                                     UnprivilegedShellRunner());
    };
    deps.userAgentBootout = [&](const fs::path& p) {
        return UninstallExecution::bootoutUserAgent(p, roots.launchctl, ::getuid());
    };
    // Answers yes without asking the system, so a run over fixture folders does not depend on the
    // permissions of the machine.
    deps.fullDiskAccess = [] { return true; };
    // Derived from the same roots value that the bootout callback uses, so the flag and the path
    // it calls cannot disagree.
    deps.launchctlAvailable = !roots.launchctl.empty();
    return printReport(UninstallExecution::run(picked, app, deps));
}

const Registrar kApps{
    Command{"apps",
            "apps --root DIR [--home DIR] [--tool NAME=PATH]",
            "Lists the installed app bundles below the roots as JSON, largest first, then the desktop's applications "
            "with their kinds, by name.",
            {},
            runApps,
            false}};

// --shell-admin has to be in the flag list: otherwise "uninstall --shell-admin /x/Foo.app" would
// read the path as the flag's value and leave no APP_PATH.
const Registrar kUninstall{Command{
    "uninstall",
    "uninstall (APP_PATH | --desktop ID [--kind KIND]) --home DIR --root DIR [--shell-admin] [--tool NAME=PATH] "
    "[--launchctl PATH] [--pkgutil PATH] [--tmpdir DIR]",
    "Removes the app and its leftovers chosen by default and prints what went as JSON: a bundle's leftovers "
    "permanently, a desktop app (ID and KIND as apps prints them) through its format's tool, its leftovers to the "
    "Trash.",
    {"--shell-admin"},
    runUninstall}};

// main also searches this usage text: --tmpdir as the last word is reported as missing its value
// because the text names it. A flag dropped from the text would be called unknown in that case.
const Registrar kUninstallScan{Command{"uninstall-scan",
                                       "uninstall-scan (APP_PATH | --desktop ID [--kind KIND]) --home DIR --root DIR "
                                       "[--tool NAME=PATH] [--pkgutil PATH] [--tmpdir DIR]",
                                       "Finds everything one app (a bundle, or a desktop app by the ID and KIND apps "
                                       "prints) left on disk and prints the leftovers as JSON.",
                                       {},
                                       runScan}};

}  // namespace
}  // namespace tessary::cli
