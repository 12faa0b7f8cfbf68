/*
 * Checks which files and folders the rule stages offer for cleaning, and with what size, name,
 * detail and preselection. Each test lays out a small home, and where needed a system root, in a
 * temporary folder, builds a context from a handmade rule pack or the shipped one, and calls a
 * collector such as ruleGroupItems or systemCacheItems. Handmade packs isolate single fields of a
 * rule entry; the shipped pack shows that its real paths reach the intended folders. Files that
 * must not be offered are made large, so that a wrong match shows up in the sizes or in the list
 * of paths.
 */
#include "core/scan/RuleItems.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "ScanFixture.h"
#include "core/apps/RunningGuards.h"
#include "core/clean/AdminCleaner.h"
#include "core/i18n/Localization.h"
#include "core/rules/RuleLoader.h"
#include "core/scan/ItemHelpers.h"
#include "core/scan/ScanStages.h"
#include "support/MountNamespace.h"

namespace tessary::ScanEngine {
namespace RuleItemsTest {

namespace fs = std::filesystem;
using namespace tessary::test;

// Records progress messages so that a test can check which folders were announced and how often.
struct Lines {
    std::mutex m;
    std::vector<std::string> all;
    Progress callback() {
        // The callback holds a pointer to this object, so the object must outlive the call it is
        // passed to. The lock lets messages arrive from several threads; the tests read `all`
        // without it, once the collector has returned.
        return [this](const std::string& s) {
            std::lock_guard g(m);
            all.push_back(s);
        };
    }
};

// A minimal rule that ruleGroupItems will run. With no level set it stands for the path itself,
// not for its children. Tests of the stages that treat entries in their own way reset `generic`
// afterwards.
RuleEntry entry(std::string id, std::string path) {
    RuleEntry e;
    e.id = std::move(id);
    e.path = std::move(path);
    e.generic = true;
    return e;
}

// If two items share a name the later one replaces the earlier, so the number of items has to be
// checked on the list and not on this map.
std::map<std::string, ScanItem> byName(const std::vector<ScanItem>& items) {
    std::map<std::string, ScanItem> out;
    for (const auto& i : items) out[i.name] = i;
    return out;
}

// The rule contexts report no program running.
class RuleItems : public ::testing::Test {};

TEST_F(RuleItems, ChildrenLevelAppliesFloorExclusionsAndHiddenNames) {
    TempDir t;
    // `exact` meets the 10 MB floor to the byte and `less` misses it by 4 KiB, at 10481664 against
    // 10485760 bytes. .DS_Store and skipme are well above it, so their absence can only come from
    // the hidden name and the exclusion.
    allocate(t, "home/c/exact/f", 10 * kMiB);
    allocate(t, "home/c/less/f", 10 * kMiB - 4 * kKiB);
    allocate(t, "home/c/.DS_Store", 20 * kMiB);
    allocate(t, "home/c/skipme/f", 20 * kMiB);
    allocate(t, "home/c/file.bin", 12 * kMiB);
    RulePack pack;
    // Exclusions are defined once in the pack and switched on per rule by their id, here "ex". A
    // pack exclusion is not enough by itself: the entry has to name it.
    pack.excludes = {RuleExclude{"ex", RuleExclude::Column::filename, RuleExclude::Relation::exact, "skipme"}};
    RuleEntry e = entry("kids", "~/c");
    e.level = 1;
    e.minSizeMB = 10;
    e.excludes = std::vector<std::string>{"ex"};
    e.detailKey = "item.detail.xcodeCache";
    e.runningGuard = RunningGuard{.apps = std::vector<std::string>{"com.example.App"}};
    pack.groups = {RuleGroup{"trash", {e}}};
    Lines lines;
    auto items = ruleGroupItems(GroupKind::trash, ruleContext(t, pack), lines.callback());
    // An assertion that stops the test, because the lines below index into the list.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "file.bin");  // largest first
    EXPECT_EQ(items[1].name, "exact");
    EXPECT_EQ(items[1].size, 10 * kMiB);
    EXPECT_EQ(items[1].detail, L("item.detail.xcodeCache"));
    EXPECT_TRUE(items[1].recommend);
    // The guard travels with the item, so whoever acts on the item can still ask whether the
    // program is running.
    EXPECT_EQ(items[1].runningGuard, e.runningGuard);
    // One message for the rule's folder, and none for the children measured inside it.
    EXPECT_EQ(lines.all, (std::vector<std::string>{L("scan.step.analyzing", humanize("c"))}));
}

// The Trash holds what the user, and this program's own Photos, folder and
// uninstall roads, put there to be recoverable: offered, never chosen for
// the user.
TEST_F(RuleItems, TheShippedTrashIsOfferedUnticked) {
    TempDir t;
    allocate(t, "home/.local/share/Trash/files/report.pdf", 4 * kMiB);
    allocate(t, "home/.Trash/old.iso", 4 * kMiB);
    // Uses the shipped pack, so a change to its Trash rules is tested here too.
    auto context = ruleContext(t, RuleLoader::shared());
    const auto items = ruleGroupItems(GroupKind::trash, context, {});
    ASSERT_EQ(items.size(), 2u);
    // Both files have 4 MiB, so the checks hold in whichever order the two folders come. The path
    // is printed to show which one failed.
    for (const ScanItem& item : items) {
        EXPECT_EQ(item.size, 4 * kMiB) << item.url.path;
        EXPECT_FALSE(item.selectedByDefault()) << item.url.path;
    }
}

TEST_F(RuleItems, OnlyGenericEntriesRunAndFullDiskAccessGatesSilently) {
    TempDir t;
    allocate(t, "home/Library/Logs/a", 4 * kKiB);
    allocate(t, "root/Library/Logs/b", 8 * kKiB);
    // Its folder exists and holds data, so the missing `generic` flag is the only thing that can
    // keep it out of the result.
    RuleEntry notGeneric = entry("a", "~/Library/Logs");
    notGeneric.generic.reset();
    RuleEntry gated = entry("b", "/Library/Logs");
    gated.requiresFDA = true;
    gated.nameKey = "item.name.adminSystemLogs";
    RulePack pack;
    pack.groups = {RuleGroup{"trash", {notGeneric, gated}}};
    auto ctx = ruleContext(t, pack);
    // Without disk access the gated rule yields no item and no progress message, so the user is
    // not told of a folder that was never looked at.
    ctx.fullDiskAccess = [] { return false; };
    Lines lines;
    EXPECT_TRUE(ruleGroupItems(GroupKind::trash, ctx, lines.callback()).empty());
    EXPECT_TRUE(lines.all.empty());

    ctx.fullDiskAccess = [] { return true; };
    auto items = ruleGroupItems(GroupKind::trash, ctx, lines.callback());
    // One item also shows that the rule without the flag stays out when access is granted.
    ASSERT_EQ(items.size(), 1u);  // level absent: the root itself, below the system root
    EXPECT_EQ(items[0].url.path, t / "root/Library/Logs");
    EXPECT_EQ(items[0].name, L("item.name.adminSystemLogs"));
    EXPECT_EQ(items[0].size, 8 * kKiB);
    EXPECT_EQ(items[0].detail, "");

    // "~" is replaced by the fixture's home, both as a prefix and when it is the whole path, while
    // the absolute path above landed below the fixture's root. No rule reaches the real home this
    // way.
    EXPECT_EQ(resolveRulePath("~/Library/Logs", ctx), t / "home/Library/Logs");
    EXPECT_EQ(resolveRulePath("~", ctx), t / "home");
}

TEST_F(RuleItems, PatternLevelAndSkipMarkers) {
    TempDir t;
    // One match at the top, one in a subfolder and one in a hidden folder. The last must not be
    // found, and the different sizes of the other two fix their order.
    allocate(t, "home/d/x.dmg", 8 * kKiB);
    allocate(t, "home/d/sub/y.dmg", 4 * kKiB);
    allocate(t, "home/d/.h/z.dmg", 4 * kKiB);
    allocate(t, "home/m/marker", 0);
    RuleEntry pattern = entry("p", "~/d");
    // Level -1 looks for names matching `filename` at any depth, and each match becomes an item of
    // its own.
    pattern.level = -1;
    pattern.filename = ".*\\.dmg";
    RuleEntry marked = entry("m", "~/m");
    // The presence of the marker is enough to skip the whole folder; the file is empty.
    marked.skipIfContains = std::vector<std::string>{"marker"};
    RuleEntry missing = entry("x", "~/missing");
    RulePack pack;
    pack.groups = {RuleGroup{"trash", {pattern, marked, missing}}};
    Lines lines;
    auto items = ruleGroupItems(GroupKind::trash, ruleContext(t, pack), lines.callback());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "x.dmg");
    EXPECT_EQ(items[1].name, "y.dmg");
    // Only the pattern rule is announced. The folder with the marker and the missing path are
    // dropped before a message is sent.
    EXPECT_EQ(lines.all.size(), 1u);
}

TEST_F(RuleItems, SystemCacheStageGathersUserCachesLogsAndXcodeInOrder) {
    TempDir t;
    // The names matter more than the sizes here: a reverse-domain name, a plain one, a known tool
    // and a folder that is really a Python environment. They decide what is preselected, what is
    // merely offered and what is left out.
    allocate(t, "home/Library/Caches/com.example.Tool/f", 2 * kMiB);
    allocate(t, "home/Library/Caches/MyTool/f", 3 * kMiB);
    allocate(t, "home/Library/Caches/node-gyp/f", kMiB);
    allocate(t, "home/Library/Caches/venv/lib", 9 * kMiB);
    // pyvenv.cfg is the file that marks a virtual environment. Such a folder is someone's working
    // set-up in spite of where it lies, and at 9 MiB it would be hard to miss if offered.
    t.write("home/Library/Caches/venv/pyvenv.cfg", "home = /usr\n");
    allocate(t, "home/.cache/fontconfig/f", kMiB);
    allocate(t, "home/.cache/pip/f", 4 * kMiB);
    allocate(t, "home/Library/Logs/app.log", 2 * kMiB);
    allocate(t, "home/Library/Logs/Morvanta/ours.log", 5 * kMiB);
    // No rule in this pack names this folder, so the item for it has to come from the stage
    // itself.
    allocate(t, "home/Library/Developer/Xcode/DerivedData/App-abc/f", 10 * kMiB);

    // With `generic` reset, these entries are left to the stage's own handling, which turns the
    // children of the cache folders into separate items but the log folder into one.
    RuleEntry caches = entry("user-caches", "~/Library/Caches");
    caches.generic.reset();
    caches.detailKey = "item.detail.xcodeCache";
    caches.section = "\u5E94\u7528\u7F13\u5B58";
    RuleEntry dot = entry("dot-cache", "~/.cache");
    dot.generic.reset();
    RuleEntry logs = entry("user-logs", "~/Library/Logs");
    logs.generic.reset();
    logs.nameKey = "item.name.adminSystemLogs";
    RulePack pack;
    pack.groups = {RuleGroup{"systemCache", {caches, dot, logs}}};
    auto ctx = ruleContext(t, pack);
    ctx.roots = SystemLocations::Roots::under(t / "root");
    Lines lines;
    auto items = systemCacheItems(ctx, lines.callback());
    auto named = byName(items);

    // Seven are DerivedData, three from Library/Caches, two from .cache and the logs; venv would
    // be the eighth.
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].name, "App");               // DerivedData first
    // Size is not the overall order: pip with 4 MiB comes after MyTool with 3.
    EXPECT_EQ(items[1].name, humanize("MyTool"));  // app-cache section, larger first
    const auto& tool = named.at(humanize("com.example.Tool"));
    EXPECT_TRUE(tool.recommend);
    EXPECT_EQ(tool.detail, L("item.detail.xcodeCache"));
    EXPECT_EQ(tool.keepRoot, true);
    const auto& mine = named.at(humanize("MyTool"));
    // A name the stage does not recognise is still offered, but not preselected, and its detail
    // wraps the rule's own text in a notice saying so.
    EXPECT_FALSE(mine.recommend);
    EXPECT_EQ(mine.detail, L("item.detail.unrecognisedCacheFmt", L("item.detail.xcodeCache")));
    EXPECT_TRUE(named.at(humanize("node-gyp")).recommend);
    EXPECT_FALSE(named.contains(humanize("venv")));
    // Both lie in ~/.cache and get the same kind of name, but fontconfig is preselected and pip is
    // not.
    EXPECT_TRUE(named.at(L("item.name.cacheSuffix", "fontconfig")).recommend);
    EXPECT_FALSE(named.at(L("item.name.cacheSuffix", "pip")).recommend);
    const auto& userLogs = named.at(L("item.name.adminSystemLogs"));
    // The 5 MiB in the kept subfolder are left out of the size, and the subfolder is named in
    // keepChildren. Size and exception have to agree, or the item would promise space that
    // cleaning does not free.
    EXPECT_EQ(userLogs.size, 2 * kMiB);
    EXPECT_EQ(userLogs.keepChildren, std::vector<std::string>{"Morvanta"});
    // The system level is announced once. venv is recognised before its measuring would be
    // announced, so its name never appears in the progress.
    EXPECT_EQ(std::count(lines.all.begin(), lines.all.end(), L("scan.step.systemLevel")), 1);
    EXPECT_EQ(std::count(lines.all.begin(), lines.all.end(), L("scan.step.analyzingCache", "venv")), 0);
}

TEST_F(RuleItems, DevCachesAreRuleEntriesAndObsoleteExtensionsLargestFirst) {
    TempDir t;
    // Three rules, one item: npm is offered, gradle has 5 MiB but is stopped by its marker file,
    // and the generic rule on npm's own path adds no second item.
    allocate(t, "home/.npm/_cacache/f", 3 * kMiB);
    allocate(t, "home/.gradle/caches/f", 5 * kMiB);
    allocate(t, "home/.gradle/caches/.keep", 0);
    RuleEntry npm = entry("npm", "~/.npm/_cacache");
    npm.generic.reset();
    npm.nameKey = "item.name.xcodeCache";
    npm.recommend = false;
    RuleEntry gradle = entry("gradle", "~/.gradle/caches");
    gradle.generic.reset();
    gradle.skipIfContains = std::vector<std::string>{".keep"};
    RuleEntry generic = entry("g", "~/.npm/_cacache");
    RulePack pack;
    pack.groups = {RuleGroup{"devCache", {npm, gradle, generic}}};
    auto items = devCacheItems(ruleContext(t, pack), {});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, L("item.name.xcodeCache"));
    // The rule's own `recommend` is carried over to the item; an entry that leaves it unset was
    // preselected in the first test.
    EXPECT_FALSE(items[0].recommend);
    EXPECT_EQ(items[0].keepRoot, true);
    EXPECT_FALSE(items[0].section);
}

TEST_F(RuleItems, APatternThatBacktracksWithoutEndFailsItsRuleAndTheScanGoesOn) {
    // Names on which "(a+)+" style patterns need about 2^40 steps to fail.
    const std::string slow = std::string(40, 'a') + "!";
    TempDir t;
    allocate(t, "home/p/" + slow, 2 * kMiB);
    allocate(t, "home/k/" + slow + "/f", 2 * kMiB);
    allocate(t, "home/k/other/f", 2 * kMiB);
    allocate(t, "home/sound/f", 2 * kMiB);
    RulePack pack;
    // The final "$" makes this pattern fail on the "!" at the end of the name, after which it
    // tries the other ways of dividing the 40 letters.
    pack.excludes = {RuleExclude{"slow", RuleExclude::Column::filename, RuleExclude::Relation::regex, "(a+)+$"}};
    // This local variable hides the byName function for the rest of the test.
    RuleEntry byName = entry("by-name", "~/p");
    byName.level = -1;
    // No "$" is needed here, which shows that the pattern is held against the whole name: a mere
    // search would succeed at once on the leading letters.
    byName.filename = "(a+)+";
    RuleEntry kids = entry("kids", "~/k");
    kids.level = 1;
    kids.excludes = std::vector<std::string>{"slow"};
    RuleEntry sound = entry("sound", "~/sound");
    pack.groups = {RuleGroup{"trash", {byName, kids, sound}}};
    auto context = ruleContext(t, pack);
    std::vector<std::string> logged;
    // Writes into a local vector by reference, so `context` must not be used after `logged` is
    // gone.
    context.log = [&](LogLevel, std::string_view, std::string_view line) { logged.emplace_back(line); };

    auto items = ruleGroupItems(GroupKind::trash, context, {});
    // The harmless folder k/other is missing too. A rule that fails yields nothing at all, not the
    // children checked before the failure, while the rule after it still runs.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].url.path, t / "home/sound");
    // One line per failed rule, in the order of the pack, each naming the rule's id so that the
    // pattern at fault can be found.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_TRUE(logged[0].starts_with("rule by-name failed: ")) << logged[0];
    EXPECT_TRUE(logged[1].starts_with("rule kids failed: ")) << logged[1];
    EXPECT_NE(logged[1].find("took too long"), std::string::npos) << logged[1];
}

// Another file system mounted inside the cache folder (the document portal
// at ~/.cache/doc, a disk, a bind mount of the user's own documents) is
// neither measured nor offered.
TEST_F(RuleItems, MountsInsideACacheAreNeverMeasuredNorOffered) {
    TempDir t;
    allocate(t, "home/.cache/app/own", 6 * kMiB);
    allocate(t, "home/Documents/letters", 20 * kMiB);
    // Mount points have to exist before something can be mounted on them.
    for (const char* rel : {"home/.cache/doc", "home/.cache/disk", "home/.cache/app/documents"}) t.mkdir(rel);
    const auto context = ruleContext(t, RuleLoader::shared());
    // The body reports by number: 77 means that mounting was refused, 1 to 4 tell which check
    // failed, and 0 means all held.
    const int rc = inOwnMountNamespace([&] {
        for (const char* at : {"home/.cache/doc", "home/.cache/disk"})
            if (::mount("tessary-test", (t / at).c_str(), "tmpfs", 0, nullptr) != 0) return 77;
        // The bind mount shows a folder of the same file system, so its device number equals that
        // of the cache around it. Comparing device numbers would catch the two tmpfs mounts but
        // not this one.
        if (::mount((t / "home/Documents").c_str(), (t / "home/.cache/app/documents").c_str(), nullptr, MS_BIND,
                    nullptr) != 0)
            return 77;
        // Written after mounting, so the files land on the mounted file systems and not in the
        // folders hidden beneath them.
        for (const char* at : {"home/.cache/doc/by-app/file", "home/.cache/disk/data"}) allocate(t, at, 20 * kMiB);

        // Asked directly for a mount point, the measurement returns an empty result instead of the
        // 20 MiB on it.
        if (directorySize(t / "home/.cache/disk") != Measure{}) return 1;
        // The app's own file has 6 MiB, and with the bound documents the total would be 26. Any
        // limit between the two tells the cases apart, and 20 leaves room for what the folders
        // themselves occupy.
        if (directorySize(t / "home/.cache/app").bytes >= 20 * kMiB) return 2;
        const auto items = systemCacheItems(context, {});
        // doc and disk must not appear even as empty items, so the list holds the app's folder
        // alone.
        if (items.size() != 1 || items[0].url.path != t / "home/.cache/app") return 3;
        if (items[0].size >= 20 * kMiB) return 4;
        return 0;
    });
    if (rc == 77) GTEST_SKIP() << "cannot mount in a namespace of its own";
    EXPECT_EQ(rc, 0);
}

// The Linux system locations of the rule pack become administrator items,
// each measuring only what its action removes; the journal only with its tool.
TEST_F(RuleItems, LinuxSystemLocationsAreAdministratorItems) {
    TempDir t;
    // The package files add up to 11 + 1 = 12 MiB in two files, the one in partial included.
    // stray.bin is no package and its 30 MiB must not be counted.
    allocate(t, "root/var/cache/apt/archives/big_1.0_amd64.deb", 11 * kMiB);
    allocate(t, "root/var/cache/apt/archives/partial/next_2.0_amd64.deb", kMiB);
    allocate(t, "root/var/cache/apt/archives/stray.bin", 30 * kMiB);
    // Rotated logs count, in subfolders too: 5 + 1 = 6 MiB. The 40 MiB of the current syslog and
    // the journal beside it do not.
    allocate(t, "root/var/log/syslog.2.gz", 5 * kMiB);
    allocate(t, "root/var/log/apt/term.log.1", kMiB);
    allocate(t, "root/var/log/syslog", 40 * kMiB);
    // The name with "@" is an archived journal file and the other is the active one, so 60 of the
    // 120 MiB are reported.
    allocate(t, "root/var/log/journal/mid/system@0001.journal", 60 * kMiB);
    allocate(t, "root/var/log/journal/mid/system.journal", 60 * kMiB);
    auto context = ruleContext(t, RuleLoader::shared());
    context.env.tools["journalctl"] = t / "bin/journalctl";

    std::map<std::string, ScanItem> admin;
    // Keeps the items that carry an administrator action, by path, so that the checks do not
    // depend on the order of the list.
    for (const auto& item : systemCacheItems(context, {}))
        if (item.adminCleanup) admin[item.url.path.string()] = item;
    ASSERT_EQ(admin.size(), 3u);
    const auto& apt = admin.at((t / "root/var/cache/apt/archives").string());
    EXPECT_EQ(apt.adminCleanup, AdminCleanupAction::removePackageDownloads);
    EXPECT_EQ(apt.size, 12 * kMiB);
    EXPECT_EQ(apt.fileCount, 2);
    EXPECT_EQ(apt.name, L("rule.name.aptArchives"));
    EXPECT_EQ(apt.detail, L("item.detail.adminRequiredFmt", L("rule.detail.aptArchives")));
    EXPECT_FALSE(apt.recommend);
    const auto& logs = admin.at((t / "root/var/log").string());
    EXPECT_EQ(logs.adminCleanup, AdminCleanupAction::removeRotatedLogs);
    EXPECT_EQ(logs.size, 6 * kMiB);
    EXPECT_EQ(logs.section, "日志");
    const auto& journal = admin.at((t / "root/var/log/journal").string());
    EXPECT_EQ(journal.adminCleanup, AdminCleanupAction::vacuumJournal);
    EXPECT_EQ(journal.size, 60 * kMiB);
    // The cleaner has its own list of what it accepts. An item the scan offers but the cleaner
    // refuses could be ticked and never removed, so the two have to agree.
    for (const auto& [path, item] : admin) EXPECT_TRUE(AdminCleaner::isAllowed(item, context.adminRoots())) << path;

    // No journal tool, no journal item.
    context.env.tools["journalctl"] = "";
    for (const auto& item : systemCacheItems(context, {}))
        EXPECT_NE(item.adminCleanup, AdminCleanupAction::vacuumJournal);
}

// A Chromium-family browser's caches inside its profile are offered, while
// the profile's cookies, logins and site storage are never part of an item.
TEST_F(RuleItems, ChromiumProfileCachesWithoutTheProfilesStores) {
    TempDir t;
    // Each file has 12 MiB, so size cannot explain what is left out. Two stores contain a folder
    // called CacheStorage on purpose: matching that name at any depth would offer site data.
    for (const char* rel :
         {"Default/Code Cache/js/a", "Default/GPUCache/data_1", "Default/Service Worker/CacheStorage/x",
          "ShaderCache/GPUCache/z", "Default/Cookies", "Default/Login Data", "Default/History",
          "Default/Local Storage/leveldb/CacheStorage/x", "Default/IndexedDB/site/CacheStorage/y"})
        allocate(t, std::string("home/.config/google-chrome/") + rel, 12 * kMiB);
    const auto context = ruleContext(t, RuleLoader::shared());
    std::set<std::string> offered;
    for (const auto& item : browserCacheItems(context, {})) {
        const std::string rel = item.url.path.lexically_relative(t / "home/.config/google-chrome").string();
        offered.insert(rel);
        EXPECT_TRUE(item.keepRoot);
        // rfind with position 0 looks at the start of the name only, so this tests for a prefix.
        EXPECT_EQ(item.name.rfind(L("rule.name.chrome"), 0), 0u) << item.name;
        // Installed web apps keep their offline data there: offered, never
        // preselected, and said so.
        const bool offline = rel == "Default/Service Worker/CacheStorage";
        EXPECT_EQ(item.selectedByDefault(), !offline) << rel;
        EXPECT_EQ(item.detail, L(offline ? "rule.detail.serviceWorkerCache" : "rule.detail.browserCache")) << rel;
    }
    // Comparing whole sets catches a missing cache as well as a store offered by mistake.
    // ShaderCache appears as itself and not as the GPUCache inside it.
    EXPECT_EQ(offered, (std::set<std::string>{"Default/Code Cache", "Default/GPUCache",
                                              "Default/Service Worker/CacheStorage", "ShaderCache"}));
}

// The GPU caches newer Chromium builds write under other names are offered
// in every Chromium-family browser's profile like the older ones.
TEST_F(RuleItems, RenamedChromiumGpuCachesAreOfferedInEveryBrowser) {
    const std::vector<std::string> browsers = {
        "google-chrome", "chromium", "microsoft-edge", "BraveSoftware/Brave-Browser", "vivaldi", "opera"};
    const std::vector<std::string> caches = {"DawnGraphiteCache", "DawnWebGPUCache", "GPUPersistentCache"};
    TempDir t;
    std::set<std::string> expected;
    // Six browsers with three caches each give 18 folders. The expected set is filled along with
    // the files, so a new name in either list is tested without further changes.
    for (const std::string& browser : browsers) {
        for (const std::string& cache : caches) {
            allocate(t, "home/.config/" + browser + "/Default/" + cache + "/data_0", 12 * kMiB);
            expected.insert(browser + "/Default/" + cache);
        }
    }
    const auto context = ruleContext(t, RuleLoader::shared());
    std::set<std::string> offered;
    for (const auto& item : browserCacheItems(context, {})) {
        offered.insert(item.url.path.lexically_relative(t / "home/.config").string());
        EXPECT_TRUE(item.selectedByDefault()) << item.url.path;
        EXPECT_EQ(item.detail, L("rule.detail.browserCache")) << item.url.path;
    }
    EXPECT_EQ(offered, expected);
}

// Places a Linux home and system keep reclaimable data in, each reached
// through the rule pack, with what the apps keep beside them left alone.
TEST_F(RuleItems, LinuxPlacesOfThePackWithTheirNeighboursLeftOut) {
    TempDir t;
    // Apart from the first, the Flatpak entries are the app's data and settings, one with a folder
    // called cache deeper down. In the editors' folders the logs and the downloaded extension
    // packages are reclaimable, and the User folders are not.
    for (const char* rel :
         {"home/.var/app/org.gimp.GIMP/cache/gegl/tiles",  // offered
          "home/.var/app/org.gimp.GIMP/data/gimp/brushes", "home/.var/app/org.gimp.GIMP/config/gimp/sessionrc",
          "home/.var/app/org.gimp.GIMP/data/plugin/cache/index", "home/.config/Code/CachedExtensionVSIXs/ms-python",
          "home/.config/Code/logs/20240101T101010/main.log", "home/.config/Code/User/globalStorage/state.vscdb",
          "home/.config/VSCodium/logs/20240101T101010/main.log",
          "home/.config/Code - OSS/CachedExtensionVSIXs/rust-analyzer", "home/.config/Code - OSS/User/workspace"})
        allocate(t, rel, 30 * kMiB);
    // Laid out like the first cache above but with 1 MiB instead of 30, and it is not expected in
    // the result.
    allocate(t, "home/.var/app/org.example.Tiny/cache/x", kMiB);
    // The old session log is offered whole, while the current one without the suffix stays.
    allocate(t, "home/.xsession-errors.old", kMiB);
    allocate(t, "home/.xsession-errors", kMiB);
    // Five rotated names with different endings, a date and three compression formats among them,
    // at 2 MiB each make up the 10 MiB checked below. The current kern.log would add 40.
    for (const char* rel : {"root/var/log/kern.log-20240101", "root/var/log/syslog.3.xz", "root/var/log/messages.2.bz2",
                            "root/var/log/auth.log.4.zst", "root/var/log/installer/media-info-20240101"})
        allocate(t, rel, 2 * kMiB);
    allocate(t, "root/var/log/kern.log", 40 * kMiB);
    allocate(t, "root/var/lib/systemd/coredump/core.editor.1000.b1.4242.1700000000000000.zst", 11 * kMiB);
    allocate(t, "xdg-data/Trash/files/old.iso", 2 * kMiB);
    allocate(t, "home/.local/share/Trash/files/elsewhere.iso", 2 * kMiB);
    auto context = ruleContext(t, RuleLoader::shared());
    // Moves the data folder away from ~/.local/share. The Trash there now has to be ignored, and
    // its file has the same size as the other, so the path has to tell them apart.
    context.env.dataHome = t / "xdg-data";

    std::map<std::string, ScanItem> offered;
    // The list needs elements of one type. The unary plus turns the two lambdas into plain
    // function pointers, which gives the collectors with other parameters the same signature as
    // the first three.
    for (auto collect : {systemCacheItems, devCacheItems, browserCacheItems,
                         +[](const ScanContext&c, const Progress&) { return appDataCacheItems(c); },
                         +[](const ScanContext&c, const Progress&p) { return ruleGroupItems(GroupKind::trash, c, p); }})
        for (auto& item : collect(context, {})) offered[item.url.path.lexically_relative(t.path()).string()] = item;

    // Compares the paths alone first, so that a wrong place is reported as such before the details
    // are looked up with at(), which throws on a missing key.
    std::set<std::string> paths;
    for (const auto& [path, item] : offered) paths.insert(path);
    EXPECT_EQ(paths,
              (std::set<std::string>{"home/.var/app/org.gimp.GIMP/cache", "home/.config/Code/CachedExtensionVSIXs",
                                     "home/.config/Code/logs", "home/.config/VSCodium/logs",
                                     "home/.config/Code - OSS/CachedExtensionVSIXs", "home/.xsession-errors.old",
                                     "root/var/log", "root/var/lib/systemd/coredump", "xdg-data/Trash"}));

    const auto& flatpak = offered.at("home/.var/app/org.gimp.GIMP/cache");
    EXPECT_EQ(flatpak.name, L("item.name.appCacheFmt", std::string("org.gimp.GIMP")));
    EXPECT_EQ(flatpak.size, 30 * kMiB);
    // Offered but not preselected, since the cache belongs to an app known only by its folder
    // name.
    EXPECT_FALSE(flatpak.selectedByDefault());
    EXPECT_EQ(offered.at("home/.config/Code/logs").name, L("rule.name.vscodeLogs"));
    EXPECT_TRUE(offered.at("home/.config/Code/logs").keepRoot.value_or(false));
    EXPECT_EQ(offered.at("home/.config/Code - OSS/CachedExtensionVSIXs").name,
              L("rule.name.codeOssExtensionDownloads"));
    EXPECT_EQ(offered.at("home/.xsession-errors.old").size, kMiB);
    const auto& logs = offered.at("root/var/log");
    EXPECT_EQ(logs.adminCleanup, AdminCleanupAction::removeRotatedLogs);
    EXPECT_EQ(logs.size, 10 * kMiB);
    const auto& dumps = offered.at("root/var/lib/systemd/coredump");
    EXPECT_EQ(dumps.adminCleanup, AdminCleanupAction::removeCoreDumps);
    EXPECT_EQ(dumps.size, 11 * kMiB);
    EXPECT_EQ(dumps.name, L("rule.name.coreDumps"));
    // Both items need administrator rights, so the cleaner has to accept them too, as in the test
    // of the system locations.
    for (const auto* admin : {&logs, &dumps}) EXPECT_TRUE(AdminCleaner::isAllowed(*admin, context.adminRoots()));
    EXPECT_EQ(offered.at("xdg-data/Trash").size, 2 * kMiB);
}

}  // namespace RuleItemsTest
}  // namespace tessary::ScanEngine
