/*
 * Checks the finders for developer caches: Xcode build folders and compiler caches, agent
 * workspaces, and editor extensions marked as obsolete. Each test writes a small home into a
 * temporary folder, calls one finder and looks at the items it returns. Running programs and, for
 * the workspaces, the current time are passed in, so the results do not depend on what runs on the
 * test machine. Files are sized right at the 10 MiB floor, so a change in how the floor is
 * compared shows up here.
 */
#include "core/scan/DevCaches.h"

#include <gtest/gtest.h>

#include <map>

#include "ScanFixture.h"
#include "core/apps/RunningGuards.h"
#include "core/i18n/Localization.h"
#include "core/scan/ItemHelpers.h"

namespace tessary::ScanEngine {
namespace DevCachesTest {

namespace fs = std::filesystem;
using namespace tessary::test;
using namespace std::chrono_literals;

class DevCaches : public ::testing::Test {
protected:
    // Both callbacks capture their data by value, since they are called after this function has
    // returned. No process set at all stands for a list that could not be read, which differs from
    // an empty one.
    static RunningProbe running(std::map<std::string, std::string> apps,
                                std::optional<std::set<std::string>> processes) {
        return {[apps] { return apps; }, [processes] { return processes; }};
    }
};

// The name is cut at the last dash, so My-App-abc123 keeps its inner dash. Where the cut would
// leave nothing, as in -abc, the name stays whole, and a--b gives a without a dash left at its
// end.
TEST_F(DevCaches, ProjectNamesDropTheHash) {
    EXPECT_EQ(derivedDataProjectName("MyApp-abc123"), "MyApp");
    EXPECT_EQ(derivedDataProjectName("My-App-abc123"), "My-App");
    EXPECT_EQ(derivedDataProjectName("NoHash"), "NoHash");
    EXPECT_EQ(derivedDataProjectName("-abc"), "-abc");
    EXPECT_EQ(derivedDataProjectName("a--b"), "a");
}

TEST_F(DevCaches, XcodeFamilyWithGuardsForARunningCompilerAndEditor) {
    TempDir t;
    const std::string dd = "home/Library/Developer/Xcode/DerivedData/";
    allocate(t, dd + "App-abc123/f", 10 * kMiB);
    // 4 KiB below the floor: it gives no item, but its progress line still appears, as checked
    // below.
    allocate(t, dd + "Small-abc/f", 10 * kMiB - 4 * kKiB);
    allocate(t, dd + "ModuleCache.noindex/f", 10 * kMiB);
    // The special case for ModuleCache.noindex depends on upper and lower case. This spelling
    // counts as a project folder and is listed under its full name.
    allocate(t, dd + "modulecache.noindex/f", 10 * kMiB);
    allocate(t, "home/Library/Caches/com.apple.dt.Xcode/f", 10 * kMiB);
    allocate(t, "home/Library/Developer/CoreSimulator/Caches/f", 11 * kMiB);
    allocate(t, "home/.cache/clang/ModuleCache/f", 12 * kMiB);
    allocate(t, "home/Library/Developer/Xcode/iOS DeviceSupport/17.1/f", 10 * kMiB);
    allocate(t, "home/Library/Developer/Xcode/UserData/Previews/Simulator Devices/d", 10 * kMiB);
    ScanContext ctx;
    ctx.env.home = t / "home";
    ctx.env.cacheHome = t / "home/.cache";

    // The editor runs and so does a compiler.
    ctx.running = running({{"com.apple.dt.Xcode", "Xcode"}}, std::set<std::string>{"clang", "zsh"});
    std::vector<std::string> lines;
    auto items = xcodeCacheItems(ctx, [&](const std::string& s) { lines.push_back(s); });
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_TRUE(std::count(lines.begin(), lines.end(), L("scan.step.derivedData", "Small-abc")));

    std::vector<std::string> names;
    for (const auto& i : items) names.push_back(i.name);
    ASSERT_EQ(items.size(), 8u) << ::testing::PrintToString(names);
    std::map<std::string, ScanItem> byName;
    for (const auto& i : items) byName[i.name] = i;
    // Order: project folders, device support, cache table, compiler caches, previews.
    EXPECT_EQ(items[5].name, L("item.name.xcodeModuleCache"));
    EXPECT_EQ(items[6].name, L("item.name.clangModuleCache"));
    EXPECT_EQ(items[7].name, L("item.name.xcodePreviews"));

    const auto& app = byName.at("App");
    EXPECT_EQ(app.section, "DerivedData");
    EXPECT_FALSE(app.recommend);
    EXPECT_EQ(app.runningGuard, xcodeGuard());
    EXPECT_EQ(app.detail,
              L("item.detail.runningFmt", L("item.detail.buildCacheFmt", modifiedText(app.modifiedDate)), "Xcode"));
    EXPECT_FALSE(app.keepRoot);
    EXPECT_TRUE(byName.contains("modulecache.noindex"));

    const auto& clang = byName.at(L("item.name.clangModuleCache"));
    EXPECT_EQ(clang.runningGuard, compilerGuard());
    // The app and the compiler are both named, while zsh from the process list is not, because it
    // is no compiler.
    EXPECT_EQ(clang.detail, L("item.detail.runningFmt", L("item.detail.clangModuleCache"), "Xcode, clang"));
    EXPECT_EQ(clang.keepRoot, true);

    const auto& xcodeCache = byName.at(L("item.name.xcodeCache"));
    EXPECT_EQ(xcodeCache.keepRoot, true);
    EXPECT_EQ(xcodeCache.section, "Xcode");
    EXPECT_EQ(byName.at(L("item.name.xcodePreviews")).deviceID, "previews");
    EXPECT_EQ(byName.at(L("item.name.simCache")).runningGuard, simulatorGuard());
    EXPECT_EQ(byName.at("iOS 17.1").runningGuard, deviceSupportGuard());

    // Only a compiler runs: the compiler caches are marked, the build folders not.
    ctx.running = running({}, std::set<std::string>{"clang"});
    items = xcodeCacheItems(ctx, {});
    byName.clear();
    for (const auto& i : items) byName[i.name] = i;
    EXPECT_TRUE(byName.at("App").recommend);
    EXPECT_FALSE(byName.at(L("item.name.clangModuleCache")).recommend);
    EXPECT_EQ(byName.at(L("item.name.clangModuleCache")).detail,
              L("item.detail.runningFmt", L("item.detail.clangModuleCache"), "clang"));

    // A process list that cannot be read: the compiler caches cannot be vouched for.
    ctx.running = running({}, std::nullopt);
    items = xcodeCacheItems(ctx, {});
    byName.clear();
    for (const auto& i : items) byName[i.name] = i;
    // An unknown process list is treated as if a compiler might be running, not as if none were.
    EXPECT_FALSE(byName.at(L("item.name.xcodeModuleCache")).recommend);
    EXPECT_TRUE(byName.at(L("item.name.simCache")).recommend);  // guards apps only
}

TEST_F(DevCaches, AgentWorkspacesAndTheirLocks) {
    TempDir t;
    const Date now = std::chrono::system_clock::now();
    const std::string ws = "Library/Developer/XcodeBuildMCP/workspaces/";
    // Ages count from `now`, the time the checks are given, so that the time
    // the fixture takes to write cannot move an entry across a bound.
    auto age = [&](const fs::path& root, std::chrono::seconds old) {
        // Call this after the last write below root, because creating a file renews the time of
        // its folder. The iterator does not visit root itself, hence the separate call after the
        // loop.
        const auto when = fs::file_time_type::clock::from_sys(now - old);
        for (auto& e : fs::recursive_directory_iterator(root)) fs::last_write_time(e.path(), when);
        fs::last_write_time(root, when);
    };
    allocate(t, ws + "demo-0123456789ab/DerivedData/f", 10 * kMiB);
    // 604800 seconds are seven days. One minute past that the folder is recommended, while the
    // fresh one is listed without a recommendation.
    age(t / (ws + "demo-0123456789ab/DerivedData"), 604'800s + 60s);
    // The capital letters keep this suffix from being taken for a hash, so the name stays whole,
    // while demo loses its suffix.
    allocate(t, ws + "fresh-0123456789AB/DerivedData/f", 10 * kMiB);
    allocate(t, ws + "held/DerivedData/f", 10 * kMiB);
    // This lock expires in an hour. The folder is then aged by 100 hours, so the expiry in the
    // record has to win over the folder's age, and held is not listed at all.
    t.write(ws + "held/locks/filesystem-lifecycle.lock/owner.json",
            "{\"expiresAtMs\": " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::milliseconds>((now + 1h).time_since_epoch()).count()) +
                "}");
    age(t / (ws + "held/locks"), 100h);
    allocate(t, "elsewhere/f", 10 * kMiB);
    t.mkdir(ws + "linked");
    // A linked build folder is not followed, although its target reaches the floor.
    fs::create_directory_symlink(t / "elsewhere", t / (ws + "linked/DerivedData"));

    auto items = agentDerivedDataItems(t.path(), now, 10 * kMiB);
    std::map<std::string, ScanItem> byName;
    for (const auto& i : items) byName[i.name] = i;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(byName.at("demo").recommend);
    EXPECT_FALSE(byName.at("fresh-0123456789AB").recommend);
    EXPECT_EQ(byName.at("demo").detail,
              L("item.detail.agentDerivedDataFmt", "XcodeBuildMCP", modifiedText(byName.at("demo").modifiedDate, now)));

    // The lock rules one by one.
    const fs::path w = t / "w";
    EXPECT_FALSE(lifecycleLockHeld(w, now));
    t.mkdir("w/locks/filesystem-lifecycle.lock");
    age(t / "w/locks/filesystem-lifecycle.lock", 0s);  // touched just now, no owner record
    EXPECT_TRUE(lifecycleLockHeld(w, now));
    // Without an owner record the age of the lock folder decides: it holds for 600 seconds.
    EXPECT_TRUE(lifecycleLockHeld(w, now + 599s));
    EXPECT_FALSE(lifecycleLockHeld(w, now + 601s));
    // 1000 milliseconds after the epoch, so long past.
    t.write("w/locks/filesystem-lifecycle.lock/owner.json", "{\"expiresAtMs\": 1000}");
    EXPECT_FALSE(lifecycleLockHeld(w, now));  // expired, however fresh
    // A record that cannot be parsed counts as held here, not as expired.
    t.write("w/locks/filesystem-lifecycle.lock/owner.json", "not json");
    EXPECT_TRUE(lifecycleLockHeld(w, now));
}

TEST_F(DevCaches, ObsoleteEditorExtensions) {
    TempDir t;
    const std::string ext = ".vscode/extensions/";
    // Two of the eight entries remain, a-1 and b-1. c-1 is marked false, extensions.json still
    // refers to ref-1 and loc-1, .hidden is left out although its folder exists, and d/x and
    // missing-1 get no folder below.
    t.write(ext + ".obsolete", R"({"a-1": true, "b-1": true, "c-1": false, "ref-1": true, "loc-1": true,
                                  "d/x": true, ".hidden": true, "missing-1": true})");
    t.write(ext + "extensions.json",
            R"([{"relativeLocation": "ref-1"}, {"location": {"fsPath": "/somewhere/loc-1"}}])");
    for (const char* d : {"a-1", "b-1", "c-1", "ref-1", "loc-1", ".hidden"}) {
        allocate(t, ext + d + "/f", 5 * kMiB);
    }
    auto items = obsoleteExtensionItems(t.path(), 10 * kMiB);
    // Each folder holds 5 MiB, half the floor, so the floor applies to their sum. The first
    // becomes the item's url and the other goes into extraURLs.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].url.path, t / (ext + "a-1"));
    ASSERT_EQ(items[0].extraURLs.size(), 1u);
    EXPECT_EQ(items[0].extraURLs[0].path, t / (ext + "b-1"));
    EXPECT_EQ(items[0].name, L("item.name.obsoleteExtensionsFmt", "VS Code"));
    EXPECT_EQ(items[0].detail, LP("item.detail.obsoleteExtensionsFmt", 2));
    EXPECT_EQ(items[0].size, 10 * kMiB);
    EXPECT_TRUE(obsoleteExtensionItems(t.path(), 10 * kMiB + 1).empty());
}

}  // namespace DevCachesTest
}  // namespace tessary::ScanEngine
