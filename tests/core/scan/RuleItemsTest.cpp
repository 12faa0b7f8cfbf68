#include "core/scan/RuleItems.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "ScanFixture.h"
#include "core/apps/RunningGuards.h"
#include "core/i18n/Localization.h"
#include "core/rules/RuleLoader.h"
#include "core/scan/ItemHelpers.h"
#include "support/MountNamespace.h"

namespace tessary::ScanEngine {
namespace {

namespace fs = std::filesystem;
using namespace tessary::test;

struct Lines {
    std::mutex m;
    std::vector<std::string> all;
    Progress callback() {
        return [this](const std::string& s) {
            std::lock_guard g(m);
            all.push_back(s);
        };
    }
};

RuleEntry entry(std::string id, std::string path) {
    RuleEntry e;
    e.id = std::move(id);
    e.path = std::move(path);
    e.generic = true;
    return e;
}

std::map<std::string, ScanItem> byName(const std::vector<ScanItem>& items) {
    std::map<std::string, ScanItem> out;
    for (const auto& i : items) out[i.name] = i;
    return out;
}

// The rule contexts report no program running.
class RuleItems : public ::testing::Test {};

TEST_F(RuleItems, ChildrenLevelAppliesFloorExclusionsAndHiddenNames) {
    TempDir t;
    allocate(t, "home/c/exact/f", 10 * kMiB);
    allocate(t, "home/c/less/f", 10 * kMiB - 4 * kKiB);
    allocate(t, "home/c/.DS_Store", 20 * kMiB);
    allocate(t, "home/c/skipme/f", 20 * kMiB);
    allocate(t, "home/c/file.bin", 12 * kMiB);
    RulePack pack;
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
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "file.bin");  // largest first
    EXPECT_EQ(items[1].name, "exact");
    EXPECT_EQ(items[1].size, 10 * kMiB);
    EXPECT_EQ(items[1].detail, L("item.detail.xcodeCache"));
    EXPECT_TRUE(items[1].recommend);
    EXPECT_EQ(items[1].runningGuard, e.runningGuard);
    EXPECT_EQ(lines.all, (std::vector<std::string>{L("scan.step.analyzing", humanize("c"))}));
}

TEST_F(RuleItems, OnlyGenericEntriesRunAndFullDiskAccessGatesSilently) {
    TempDir t;
    allocate(t, "home/Library/Logs/a", 4 * kKiB);
    allocate(t, "root/Library/Logs/b", 8 * kKiB);
    RuleEntry notGeneric = entry("a", "~/Library/Logs");
    notGeneric.generic.reset();
    RuleEntry gated = entry("b", "/Library/Logs");
    gated.requiresFDA = true;
    gated.nameKey = "item.name.adminSystemLogs";
    RulePack pack;
    pack.groups = {RuleGroup{"trash", {notGeneric, gated}}};
    auto ctx = ruleContext(t, pack);
    ctx.fullDiskAccess = [] { return false; };
    Lines lines;
    EXPECT_TRUE(ruleGroupItems(GroupKind::trash, ctx, lines.callback()).empty());
    EXPECT_TRUE(lines.all.empty());

    ctx.fullDiskAccess = [] { return true; };
    auto items = ruleGroupItems(GroupKind::trash, ctx, lines.callback());
    ASSERT_EQ(items.size(), 1u);  // level absent: the root itself, below the system root
    EXPECT_EQ(items[0].url.path, t / "root/Library/Logs");
    EXPECT_EQ(items[0].name, L("item.name.adminSystemLogs"));
    EXPECT_EQ(items[0].size, 8 * kKiB);
    EXPECT_EQ(items[0].detail, "");

    EXPECT_EQ(resolveRulePath("~/Library/Logs", ctx), t / "home/Library/Logs");
    EXPECT_EQ(resolveRulePath("~", ctx), t / "home");
}

TEST_F(RuleItems, PatternLevelAndSkipMarkers) {
    TempDir t;
    allocate(t, "home/d/x.dmg", 8 * kKiB);
    allocate(t, "home/d/sub/y.dmg", 4 * kKiB);
    allocate(t, "home/d/.h/z.dmg", 4 * kKiB);
    allocate(t, "home/m/marker", 0);
    RuleEntry pattern = entry("p", "~/d");
    pattern.level = -1;
    pattern.filename = ".*\\.dmg";
    RuleEntry marked = entry("m", "~/m");
    marked.skipIfContains = std::vector<std::string>{"marker"};
    RuleEntry missing = entry("x", "~/missing");
    RulePack pack;
    pack.groups = {RuleGroup{"trash", {pattern, marked, missing}}};
    Lines lines;
    auto items = ruleGroupItems(GroupKind::trash, ruleContext(t, pack), lines.callback());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "x.dmg");
    EXPECT_EQ(items[1].name, "y.dmg");
    EXPECT_EQ(lines.all.size(), 1u);
}

TEST_F(RuleItems, SystemCacheStageGathersUserCachesLogsAndXcodeInOrder) {
    TempDir t;
    allocate(t, "home/Library/Caches/com.example.Tool/f", 2 * kMiB);
    allocate(t, "home/Library/Caches/MyTool/f", 3 * kMiB);
    allocate(t, "home/Library/Caches/node-gyp/f", kMiB);
    allocate(t, "home/Library/Caches/venv/lib", 9 * kMiB);
    t.write("home/Library/Caches/venv/pyvenv.cfg", "home = /usr\n");
    allocate(t, "home/.cache/fontconfig/f", kMiB);
    allocate(t, "home/.cache/pip/f", 4 * kMiB);
    allocate(t, "home/Library/Logs/app.log", 2 * kMiB);
    allocate(t, "home/Library/Logs/Morvanta/ours.log", 5 * kMiB);
    allocate(t, "home/Library/Developer/Xcode/DerivedData/App-abc/f", 10 * kMiB);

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
    ctx.roots = SystemLocations::AdminRoots::under(t / "root");
    Lines lines;
    auto items = systemCacheItems(ctx, lines.callback());
    auto named = byName(items);

    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].name, "App");               // DerivedData first
    EXPECT_EQ(items[1].name, humanize("MyTool"));  // app-cache section, larger first
    const auto& tool = named.at(humanize("com.example.Tool"));
    EXPECT_TRUE(tool.recommend);
    EXPECT_EQ(tool.detail, L("item.detail.xcodeCache"));
    EXPECT_EQ(tool.keepRoot, true);
    const auto& mine = named.at(humanize("MyTool"));
    EXPECT_FALSE(mine.recommend);
    EXPECT_EQ(mine.detail, L("item.detail.unrecognisedCacheFmt", L("item.detail.xcodeCache")));
    EXPECT_TRUE(named.at(humanize("node-gyp")).recommend);
    EXPECT_FALSE(named.contains(humanize("venv")));
    EXPECT_TRUE(named.at(L("item.name.cacheSuffix", "fontconfig")).recommend);
    EXPECT_FALSE(named.at(L("item.name.cacheSuffix", "pip")).recommend);
    const auto& userLogs = named.at(L("item.name.adminSystemLogs"));
    EXPECT_EQ(userLogs.size, 2 * kMiB);
    EXPECT_EQ(userLogs.keepChildren, std::vector<std::string>{"Morvanta"});
    EXPECT_EQ(std::count(lines.all.begin(), lines.all.end(), L("scan.step.systemLevel")), 1);
    EXPECT_EQ(std::count(lines.all.begin(), lines.all.end(), L("scan.step.analyzingCache", "venv")), 0);
}

TEST_F(RuleItems, DevCachesAreRuleEntriesAndObsoleteExtensionsLargestFirst) {
    TempDir t;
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
    EXPECT_FALSE(items[0].recommend);
    EXPECT_EQ(items[0].keepRoot, true);
    EXPECT_FALSE(items[0].section);
}

// Another file system mounted inside the cache folder (the document portal
// at ~/.cache/doc, a disk, a bind mount of the user's own documents) is
// neither measured nor offered.
TEST_F(RuleItems, MountsInsideACacheAreNeverMeasuredNorOffered) {
    TempDir t;
    allocate(t, "home/.cache/app/own", 6 * kMiB);
    allocate(t, "home/Documents/letters", 20 * kMiB);
    for (const char* rel : {"home/.cache/doc", "home/.cache/disk", "home/.cache/app/documents"}) t.mkdir(rel);
    const auto context = ruleContext(t, RuleLoader::shared());
    const int rc = inOwnMountNamespace([&] {
        for (const char* at : {"home/.cache/doc", "home/.cache/disk"})
            if (::mount("tessary-test", (t / at).c_str(), "tmpfs", 0, nullptr) != 0) return 77;
        if (::mount((t / "home/Documents").c_str(), (t / "home/.cache/app/documents").c_str(), nullptr, MS_BIND,
                    nullptr) != 0)
            return 77;
        for (const char* at : {"home/.cache/doc/by-app/file", "home/.cache/disk/data"}) allocate(t, at, 20 * kMiB);

        if (directorySize(t / "home/.cache/disk") != Measure{}) return 1;
        if (directorySize(t / "home/.cache/app").bytes >= 20 * kMiB) return 2;
        const auto items = systemCacheItems(context, {});
        if (items.size() != 1 || items[0].url.path != t / "home/.cache/app") return 3;
        if (items[0].size >= 20 * kMiB) return 4;
        return 0;
    });
    if (rc == 77) GTEST_SKIP() << "cannot mount in a namespace of its own";
    EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace tessary::ScanEngine
