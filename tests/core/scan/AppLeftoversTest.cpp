/*
 * Exercises the search for data left behind by apps that are gone, from the folder scan to the
 * cleanup. Each test builds a fake home, system root and data folder in a temporary directory,
 * then passes installed apps and a saved inventory, or a record of desktop apps, to the scan. The
 * scan compares folders with both and rewrites the inventory, so what one call saves is input for
 * the next. Later tests cover launch items whose program is missing and run the cleaner on scanned
 * items after the disk has changed, to show that it checks them again.
 */
#include "core/scan/AppLeftovers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "ScanFixture.h"
#include "core/apps/AppInventoryStore.h"
#include "core/apps/RemovedDesktopApps.h"
#include "core/apps/ResidualFixture.h"
#include "core/clean/CleanServices.h"
#include "core/clean/DiskCleanWorker.h"
#include "core/i18n/Localization.h"
#include "core/rules/RulePack.h"

namespace tessary::ScanEngine {
namespace AppLeftoversTest {

using test::allocate;
using test::kMiB;
using test::TempDir;

// Smallest Application Support folder that is offered. The first test puts one folder exactly on
// this size and one 4096 bytes below it.
constexpr std::int64_t kFloor = 20 * kMiB;

// Builds an inventory entry as last seen now. Without dataDirs it stands for an app whose folders
// are not recorded yet.
AppInventoryEntry app(std::string name, std::optional<std::string> bundleID,
                      std::optional<std::string> displayName = std::nullopt, std::vector<std::string> dataDirs = {}) {
    AppInventoryEntry e;
    e.appName = std::move(name);
    e.bundleID = std::move(bundleID);
    e.displayName = std::move(displayName);
    e.dataDirs = std::move(dataDirs);
    e.lastSeen = std::chrono::system_clock::now();
    return e;
}

// The pointer refers into the given vector, so it is valid only while that vector lives unchanged.
// Null means no item has that name.
const ScanItem* named(const std::vector<ScanItem>& items, std::string_view name) {
    auto it = std::find_if(items.begin(), items.end(), [&](const ScanItem& i) { return i.name == name; });
    return it == items.end() ? nullptr : &*it;
}

class AppLeftoversTest : public ::testing::Test {
protected:
    TempDir t;
    ScanContext c;
    std::filesystem::path inventory;

    void SetUp() override {
        c.env.home = t / "home";
        c.env.systemRoot = t / "root";
        c.env.dataHome = t / "data";
        // An empty pack keeps the shipped rules out, so ownership depends only on what a test sets
        // up.
        c.pack = std::make_shared<RulePack>();
        // Comes after dataHome is set, because the inventory path is derived from the environment.
        inventory = AppInventoryStore::fileURL(c.env);
    }
    void support(const std::string& name, std::int64_t bytes) {
        allocate(t, "home/Library/Application Support/" + name + "/blob", bytes);
    }
};

TEST_F(AppLeftoversTest, SupportFoldersOfNoInstalledApp) {
    // All of these are above the floor, so their absence from the result comes from their names
    // and not from their size.
    for (const char* hidden : {"com.apple.Foo", ".Hidden", "Google", "Mail"}) support(hidden, 30 * kMiB);
    support("Exact", kFloor);
    support("JustBelow", kFloor - 4096);

    // No installed apps and no inventory file yet: a first run.
    const auto items = appLeftoverItems(c, {}, inventory);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "Exact");
    EXPECT_EQ(items[0].detail, "Application Support");
    // Nothing records which app this folder belonged to, so it is offered for confirmation,
    // without a recommendation and without evidence.
    EXPECT_FALSE(items[0].recommend);
    EXPECT_EQ(items[0].cost, CostTag::needsConfirm);
    EXPECT_FALSE(items[0].leftoverEvidence.has_value());
    // The scan also writes the inventory, even when there was none to read.
    EXPECT_TRUE(std::filesystem::exists(inventory));
}

TEST_F(AppLeftoversTest, RemovedAppsFoldersAreRecommendedOwnedOnesNeverOffered) {
    support("FooData", 40 * kMiB);
    // Its name resembles neither app. Only the dataDirs record below ties it to Foo.
    support("Unnamed", 30 * kMiB);
    support("Barista", 50 * kMiB);
    support("OtherBar", 25 * kMiB);
    // This is the state of an earlier scan. Foo and Solo are in it but not in the installed list
    // passed below, which is what makes them removed.
    ASSERT_TRUE(AppInventoryStore::save({app("Foo", "com.foo.Foo", "Foo Pro", {"FooData", "Unnamed"}),
                                         app("Solo", std::nullopt, std::nullopt, {"OtherBar"})},
                                        inventory));
    // Installed now: Barista owns its folder; "OtherBar" was recorded for Solo,
    // which is gone, and no installed app claims it.
    const auto items = appLeftoverItems(c, {app("Barista", "com.example.Barista")}, inventory);

    // FooData with 40 MiB, Unnamed with 30 and OtherBar with 25. Barista is the largest at 50 MiB
    // but has an installed owner.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].name, "FooData");  // largest first
    EXPECT_TRUE(items[0].recommend);
    // The display name is preferred over the app name. Solo has none, so its own name is used
    // further down.
    EXPECT_EQ(items[0].detail, L("item.detail.uninstalledApp", std::string("Foo Pro")));
    const ScanItem* solo = named(items, "OtherBar");
    ASSERT_NE(solo, nullptr);
    EXPECT_EQ(solo->detail, L("item.detail.uninstalledApp", std::string("Solo")));
    EXPECT_EQ(named(items, "Barista"), nullptr);

    // The new inventory records the installed app with its folder and keeps
    // the removed ones while their data is still there.
    const auto saved = AppInventoryStore::load(inventory);
    // Barista is new, while Foo and Solo are carried over. The installed app comes first.
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0].appName, "Barista");
    EXPECT_EQ(saved[0].dataDirs, std::vector<std::string>{"Barista"});
}

TEST_F(AppLeftoversTest, AFolderTwoAppsOwnIsRecordedByTheFirstOnly) {
    support("Shared", 30 * kMiB);
    // Same name, different bundle identifiers: both match the folder, and the order of the list
    // decides who records it.
    const auto items =
        appLeftoverItems(c, {app("Shared", "com.one.Shared"), app("Shared", "com.two.Shared")}, inventory);
    EXPECT_TRUE(items.empty());
    const auto saved = AppInventoryStore::load(inventory);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].dataDirs, std::vector<std::string>{"Shared"});
    EXPECT_TRUE(saved[1].dataDirs.empty());
}

TEST_F(AppLeftoversTest, AnAliasOfTheContainerRulesMakesAFolderOwned) {
    support("com.othercorp.daemon", 30 * kMiB);
    const std::vector<AppInventoryEntry> installed{app("Suite", "com.vendor.suite")};
    // Without a rule, nothing links the daemon's folder to the installed suite, so it is offered.
    EXPECT_EQ(appLeftoverItems(c, installed, inventory).size(), 1u);

    auto pack = std::make_shared<RulePack>();
    // The rule lists both identifiers as one family. Since com.vendor.suite is installed, a folder
    // named after the other identifier now counts as owned.
    pack->appContainerRules = std::vector<AppContainerRule>{{.id = "suite",
                                                             .bundleIDs = {"com.vendor.suite", "com.othercorp.daemon"},
                                                             .appNames = {"Suite"},
                                                             .containerIDs = {}}};
    c.pack = pack;
    EXPECT_TRUE(appLeftoverItems(c, installed, inventory).empty());
}

TEST_F(AppLeftoversTest, ContainersOfRemovedAppsJoinTheFoldersLargestFirst) {
    allocate(t, "home/Library/Containers/com.example.app/Data/blob", 45 * kMiB);
    // The metadata file states which app the container belongs to.
    t.write("home/Library/Containers/com.example.app/" + std::string(test::kMetadataFile),
            test::containerMetadata("com.example.app"));
    support("Example", 30 * kMiB);
    support("Bigger", 60 * kMiB);
    const std::vector<AppInventoryEntry> previous{app("Example", "com.example.app", std::nullopt, {"Example"})};

    // The cask list is given explicitly as empty, so no cask data from the machine running the
    // test can add evidence.
    const auto containers = appContainerLeftoverItems(c, {}, previous, {.casks = std::vector<CaskZapEntry>{}});
    ASSERT_EQ(containers.size(), 1u);
    EXPECT_TRUE(containers[0].leftoverEvidence.has_value());
    // The container holds about 45 MiB, so raising the minimum to 50 MiB drops it.
    EXPECT_TRUE(appContainerLeftoverItems(c, {}, previous, {.casks = std::vector<CaskZapEntry>{}, .minSize = 50 * kMiB})
                    .empty());

    // Saved only now, since the container search above took the previous entries directly while
    // the full scan reads them from the file.
    ASSERT_TRUE(AppInventoryStore::save(previous, inventory));
    const auto items = appLeftoverItems(c, {}, inventory);
    std::vector<std::string> names;
    for (const auto& i : items) names.push_back(i.name);
    // 60, 45 and 30 MiB: containers are sorted in among the folders, not appended after them. The
    // container carries its identifier as name.
    EXPECT_EQ(names, (std::vector<std::string>{"Bigger", "com.example.app", "Example"}));
}

// A minimal launch item. The label is the same "x" each time, so the item names expected below can
// only come from the file names.
std::string agent(const std::string& program) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Label</key>"
           "<string>x</string><key>Program</key><string>" +
           program + "</string></dict></plist>\n";
}

TEST_F(AppLeftoversTest, BrokenLaunchItemsUserFirstThenSystem) {
    const auto roots = c.adminRoots();
    // The only program that exists, which makes fine.plist an intact item.
    t.write("root/opt/tool/agent", "#!/bin/sh\n");
    t.write("home/Library/LaunchAgents/b.gone.plist", agent("/opt/gone/agent"));
    t.write("home/Library/LaunchAgents/a.gone.plist", agent("/opt/gone/other"));
    t.write("home/Library/LaunchAgents/fine.plist", agent("/opt/tool/agent"));
    // Same content as a broken item, but without the plist extension it must be ignored.
    t.write("home/Library/LaunchAgents/notes.txt", agent("/opt/gone/agent"));
    t.write("root/Library/LaunchDaemons/d.gone.plist", agent("/opt/gone/daemon"));
    t.write("root/Library/LaunchAgents/s.gone.plist", agent("/opt/gone/agent"));

    // Program paths in the plists are absolute. The file access maps them below the fake root,
    // otherwise the real /opt would be consulted.
    const auto items = brokenLaunchItems(c.home(), roots, LaunchItemAudit::FileAccess::underRoot(c.env.systemRoot));
    std::vector<std::string> names;
    for (const auto& i : items) names.push_back(i.name);
    // Sorted by name within the user's folder, although b was written before a. System agents
    // follow, then daemons, so s.gone precedes d.gone.
    EXPECT_EQ(names, (std::vector<std::string>{"a.gone", "b.gone", "s.gone", "d.gone"}));

    // b.gone and s.gone point to the same missing program, so the same text serves for both, once
    // plain and once wrapped in the notice that administrator rights are needed.
    const std::string detail = L("item.detail.brokenLaunchItemFmt", std::string("/opt/gone/agent"));
    EXPECT_EQ(items[1].detail, detail);
    EXPECT_TRUE(items[1].recommend);
    EXPECT_FALSE(items[1].adminCleanup.has_value());
    EXPECT_EQ(items[2].detail, L("item.detail.adminRequiredFmt", detail));
    // A system item needs the administrator action, so it is not recommended, unlike the user's
    // own broken items.
    EXPECT_FALSE(items[2].recommend);
    EXPECT_EQ(items[2].adminCleanup, AdminCleanupAction::removeItem);
    for (const auto& i : items) {
        EXPECT_EQ(i.launchItemCheck, true);
        EXPECT_EQ(i.fileCount, 1);
        EXPECT_EQ(i.section, std::string("启动项"));
        EXPECT_EQ(i.cost, CostTag::rebuildable);
    }
}

TEST_F(AppLeftoversTest, StageRunsWithoutADataFolderWritingNothing) {
    support("Orphan", 30 * kMiB);
    // With no data folder there is no place to keep the inventory. The scan must still work from
    // the disk alone.
    c.env.dataHome.clear();
    const auto items = appLeftoverStageItems(c);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "Orphan");
    // A relative path: an empty data folder joined with the file name would otherwise have created
    // it in the working directory.
    EXPECT_FALSE(std::filesystem::exists("Tessary/app_inventory.json"));
}

// A Flatpak the desktop app record held and that is gone since: its data in
// the XDG folders and ~/.var/app is offered as left behind by it, never
// preselected, each item carrying what the cleaner checks again.
TEST_F(AppLeftoversTest, DataOfARemovedDesktopAppJoinsTheStage) {
    // Points the tools at a file that does not exist, so packages installed on the test machine
    // cannot influence the result.
    for (const char* tool : {"flatpak", "snap", "dpkg-query"}) c.env.tools[tool] = t / "none";
    DesktopApp slack;
    slack.kind = DesktopAppKind::flatpak;
    slack.id = "com.slack.Slack";
    slack.name = "Slack";
    // Recorded but not created. The missing deployment folder is what marks the app as removed.
    slack.deployment = t / "home/.local/share/flatpak/app/com.slack.Slack";
    slack.startupWMClass = "Slack";
    ASSERT_TRUE(RemovedDesktopApps::save({slack}, RemovedDesktopApps::fileURL(c.env)));
    // One MiB each, well below the floor for Application Support folders, yet both must be
    // offered.
    allocate(t, "home/.config/Slack/Cache/data_1", kMiB);
    allocate(t, "home/.var/app/com.slack.Slack/config/x", kMiB);

    const auto items = appLeftoverStageItems(c);
    ASSERT_EQ(items.size(), 2u);
    for (const char* name : {"Slack", "com.slack.Slack"}) {
        const ScanItem* item = named(items, name);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_EQ(item->detail, L("item.detail.uninstalledApp", std::string("Slack")));
        EXPECT_FALSE(item->recommend) << name;
        EXPECT_FALSE(item->selectedByDefault()) << name;
        EXPECT_EQ(item->cost, CostTag::needsConfirm) << name;
        ASSERT_TRUE(item->leftoverEvidence.has_value()) << name;
        // The evidence keeps the kind and identifier of the app, so the cleaner can look for that
        // app again before it touches the data.
        EXPECT_EQ(item->leftoverEvidence->desktopAppKind, std::optional<std::string>("flatpak")) << name;
        EXPECT_EQ(item->leftoverEvidence->bundleIDs, std::vector<std::string>{"com.slack.Slack"}) << name;
        // A lower bound, because disk usage can exceed the bytes written.
        EXPECT_GE(item->size, kMiB) << name;
    }
}

// The data of a removed Flatpak and of packages dpkg keeps the settings of
// ("rc"): never preselected, moved to the Trash when chosen, and kept when
// the app came back or the folder is another one since the scan.
TEST_F(AppLeftoversTest, DataOfRemovedDesktopAppsIsTrashedOnlyWhileItIsStillLeftBehind) {
    for (const char* tool : {"flatpak", "snap", "dpkg-query"}) c.env.tools[tool] = t / "none";
    DesktopApp notes;
    notes.kind = DesktopAppKind::flatpak;
    notes.id = "org.example.Notes";
    notes.name = "Notes";
    notes.deployment = t / "home/.local/share/flatpak/app/org.example.Notes";
    std::vector<DesktopApp> recorded = {notes};
    for (const char* package : {"inkscape", "mousepad", "geany"}) {
        DesktopApp app;
        app.kind = DesktopAppKind::debianPackage;
        app.id = package;
        app.name = package;
        // The desktop file is not written here, so the package counts as gone until the test
        // creates it for inkscape.
        app.desktopFile = t / "root/usr/share/applications" / (std::string(package) + ".desktop");
        recorded.push_back(app);
    }
    ASSERT_TRUE(RemovedDesktopApps::save(recorded, RemovedDesktopApps::fileURL(c.env)));
    t.write("home/.var/app/org.example.Notes/data/notes.txt", "the user's notes");
    t.write("home/.config/inkscape/preferences.xml", "inkscape");
    // The folder is capitalized while the package is "mousepad": the match must ignore case, and
    // the item takes the folder's spelling.
    t.write("home/.config/Mousepad/settings", "mousepad");
    // In a cache folder outside the home folder.
    c.env.cacheHome = t / "root/var/cache/user";
    t.write("root/var/cache/user/geany/geany.conf", "geany");

    const auto items = appLeftoverStageItems(c);
    ASSERT_EQ(items.size(), 4u);
    for (const ScanItem& item : items) {
        EXPECT_FALSE(item.selectedByDefault()) << item.name;
        EXPECT_EQ(item.cost, CostTag::needsConfirm) << item.name;
        ASSERT_TRUE(item.leftoverEvidence.has_value()) << item.name;
    }
    // A lambda returning a reference cannot use a fatal assertion. It records the failure and
    // falls back to the first item, which exists because the count was asserted above.
    const auto itemNamed = [&](std::string_view name) -> const ScanItem& {
        const ScanItem* item = named(items, name);
        EXPECT_NE(item, nullptr) << name;
        return item ? *item : items.front();
    };
    const CleanServices services = CleanServices::standard(c.env);
    const auto cleaned = [&](const ScanItem& item) { return DiskCleanWorker::clean(item, services); };
    // Read from the process environment, not from c.env. The variable must be set before the test
    // runs, because a path cannot be built from a null pointer.
    const std::filesystem::path trash = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Trash/files";

    // Installed again between the scan and the cleanup: kept.
    std::filesystem::create_directories(notes.deployment);
    t.write("root/usr/share/applications/inkscape.desktop", "[Desktop Entry]\nName=Inkscape\n");
    for (const char* name : {"org.example.Notes", "inkscape"}) {
        const auto outcome = cleaned(itemNamed(name));
        ASSERT_TRUE(outcome.failure.has_value()) << name;
        // Refused as changed, and the files must be intact afterwards.
        EXPECT_EQ(outcome.failure->reason, CleanFailure::Reason::changed) << name;
    }
    EXPECT_EQ(test::readFile(t / "home/.var/app/org.example.Notes/data/notes.txt"), "the user's notes");
    EXPECT_EQ(test::readFile(t / "home/.config/inkscape/preferences.xml"), "inkscape");

    // Gone again, but its folder is another one now: kept.
    std::filesystem::remove_all(notes.deployment);
    // Renamed rather than deleted: the old folder continues to exist, so the new one at the same
    // path is certainly a different folder.
    std::filesystem::rename(t / "home/.var/app/org.example.Notes", t / "home/.var/app/saved");
    t.write("home/.var/app/org.example.Notes/data/notes.txt", "new notes");
    const auto swapped = cleaned(itemNamed("org.example.Notes"));
    ASSERT_TRUE(swapped.failure.has_value());
    EXPECT_EQ(swapped.failure->reason, CleanFailure::Reason::changed);
    EXPECT_EQ(test::readFile(t / "home/.var/app/org.example.Notes/data/notes.txt"), "new notes");

    // Still left behind: in the Trash, not deleted.
    for (const auto& [name, file, content] :
         {std::tuple{"Mousepad", "Mousepad/settings", "mousepad"}, std::tuple{"geany", "geany/geany.conf", "geany"}}) {
        const auto outcome = cleaned(itemNamed(name));
        ASSERT_TRUE(outcome.record.has_value()) << name << " " << (outcome.failure ? outcome.failure->path : "");
        EXPECT_EQ(outcome.record->method, "trash");
        EXPECT_FALSE(std::filesystem::exists(itemNamed(name).url.path)) << name;
        // The whole folder moves under its own name, so the content is found again below it.
        EXPECT_EQ(test::readFile(trash / file), content) << name;
    }
}

}  // namespace AppLeftoversTest
}  // namespace tessary::ScanEngine
