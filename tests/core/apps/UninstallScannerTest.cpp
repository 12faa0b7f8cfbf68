/*
 * Tests how UninstallScanner finds app bundles, dates their last use, sorts them and collects what
 * an app leaves behind. Fixture points an Environment at a home and a system root inside a
 * TempDir, makeApp and infoPlist fill these with bundles, and ScanFixture adds leftovers, rules,
 * cask entries and a fake package tool. Files and tools have to be in place before a scanner call,
 * because the scanner reads them from disk through that Environment. The results are reduced by
 * names, order and find to short strings or single entries that can be compared.
 */
#include "core/apps/UninstallScanner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/FileFlags.h"
#include "support/BoundedRun.h"
#include "support/HostilePlist.h"
#include "support/TempDir.h"

namespace tessary {
namespace UninstallScannerTest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

// Builds a property list whose values are strings. Keys come out in the sorted order of the map,
// and an empty map still gives a well-formed list. Keys and values are pasted in unescaped, so
// they must not hold characters such as < or &, which would break the XML.
std::string infoPlist(const std::map<std::string, std::string>& values) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    for (const auto& [k, v] : values) s += "<key>" + k + "</key><string>" + v + "</string>";
    return s + "</dict></plist>\n";
}

// An app bundle with an Info.plist and an executable.
fs::path makeApp(const TempDir& t, const std::string& rel, const std::map<std::string, std::string>& info,
                 std::string_view payload = "x") {
    t.write(rel + "/Contents/Info.plist", infoPlist(info));
    auto exe = info.find("CFBundleExecutable");
    // The bundle gets a program only if info names one; otherwise payload goes unused. Uninstall
    // Broken.app further down relies on this to be a bundle with nothing to run.
    if (exe != info.end()) {
        auto p = t.write(rel + "/Contents/MacOS/" + exe->second, payload);
        fs::permissions(p, fs::perms::owner_all);
    }
    return t / rel;
}

// Holds a fake home and a fake system root side by side in one temporary folder. env carries
// absolute paths for the scanner, while root() and home() return paths relative to t, which is
// what t.write and makeApp take.
struct Fixture {
    TempDir t;
    Environment env;
    Fixture() {
        env.home = t / "home";
        env.systemRoot = t / "root";
        env.resources = t / "resources";
        fs::create_directories(env.home);
        fs::create_directories(env.systemRoot);
    }
    std::string root(std::string_view rel) const { return "root/" + std::string(rel); }
    std::string home(std::string_view rel) const { return "home/" + std::string(rel); }
};

std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.filename().native());
    return out;
}

TEST(UninstallScannerDiscovery, WalkLimitsAndUserFacingTest) {
    Fixture f;
    // Depth is counted from the Applications folder: Five.app is on the fifth level and is found,
    // Six.app is one level deeper and is not. Inner.app lies inside another bundle, which the walk
    // does not enter. The folders node_modules, BUILD and .hidden are passed over, as is a bundle
    // whose own name starts with a dot.
    makeApp(f.t, f.root("Applications/a/b/c/d/Five.app"), {});
    makeApp(f.t, f.root("Applications/a/b/c/d/e/Six.app"), {});
    makeApp(f.t, f.root("Applications/Outer.app/Contents/Helpers/Inner.app"), {});
    makeApp(f.t, f.root("Applications/node_modules/Mod.app"), {});
    makeApp(f.t, f.root("Applications/BUILD/Built.app"), {});
    makeApp(f.t, f.root("Applications/.hidden/Hidden.app"), {});
    makeApp(f.t, f.root("Applications/.Dot.app"), {});
    makeApp(f.t, f.root("Applications/Vendor/Tool.app"), {});
    makeApp(f.t, f.home("Applications/Mine.app"), {});
    // Reached only through a symbolic link: not entered.
    makeApp(f.t, "elsewhere/Linked.app", {});
    fs::create_directory_symlink(f.t / "elsewhere", f.env.systemRoot / "Applications/link");

    const auto roots = UninstallScanner::applicationRoots(f.env);
    EXPECT_TRUE(UninstallScanner::appBundleURLs(roots, 0).empty());
    // The expected order ignores case. By byte value, Outer.app (O is 79) and Vendor (V is 86)
    // would come before the folder a (97), yet Five.app below a/b/c/d is listed ahead of both.
    const auto found = names(UninstallScanner::discoverAppBundles(roots, true, f.env));
    // Path order: the fixture home sorts before the fixture root.
    EXPECT_EQ(found, (std::vector<std::string>{"Mine.app", "Five.app", "Outer.app", "Tool.app"}));

    // The Foo.app paths asked about below were not created, so the two accepted ones show that the
    // answer comes from the form of the path and not from a bundle on disk.
    const auto ok = [&](const std::string& p) { return UninstallScanner::isUserFacingApp(p, f.env); };
    const std::string r = f.env.systemRoot.native();
    const std::string h = f.env.home.native();
    EXPECT_TRUE(ok(r + "/Applications/Foo.app"));
    EXPECT_TRUE(ok(h + "/Applications/Foo.app"));
    EXPECT_FALSE(ok(r + "/System/Applications/Foo.app"));
    EXPECT_FALSE(ok(r + "/Library/Foo.app"));
    EXPECT_FALSE(ok(r + "/Volumes/Ext/Foo.app"));
    EXPECT_FALSE(ok(h + "/Library/Foo.app"));
    EXPECT_FALSE(ok(r + "/Applications/Foo.app/Contents/Bar.app"));
    EXPECT_FALSE(ok(h + "/x/DerivedData/Foo.app"));
}

TEST(UninstallScannerDiscovery, InstalledAppsListsNamesIdentifiersAndRunningState) {
    Fixture f;
    makeApp(
        f.t, f.root("Applications/Alpha.app"),
        {{"CFBundleIdentifier", "org.alpha"}, {"CFBundleName", "Alpha Name"}, {"CFBundleShortVersionString", "2.1"}});
    // A display name beats CFBundleName, so this app shows as Beta Shown and not as B. Alpha.app
    // has only CFBundleName, while NoInfo.app and Odd.app fall back to the file name without its
    // extension.
    makeApp(f.t, f.root("Applications/Beta.app"), {{"CFBundleDisplayName", "Beta Shown"}, {"CFBundleName", "B"}});
    makeApp(f.t, f.root("Applications/NoInfo.app"), {});
    makeApp(f.t, f.root("Applications/Mail.app"), {{"CFBundleIdentifier", "com.apple.mail"}});
    makeApp(f.t, f.root("Applications/Odd.app"), {{"CFBundleIdentifier", "Com.Apple.odd"}});
    makeApp(f.t, f.root("Applications/Self.app"), {{"CFBundleIdentifier", "com.morvanta.tessary"}});

    UninstallScanner::DiscoveryOptions options;
    options.runningBundleIDs = [] { return std::set<std::string>{"org.alpha"}; };
    options.ownBundleID = "com.morvanta.tessary";
    const auto apps = UninstallScanner::installedApps(f.env, options);
    std::vector<std::string> listed;
    for (const auto& a : apps) listed.push_back(a.name);
    // Same sizes: path order.
    EXPECT_EQ(listed, (std::vector<std::string>{"Alpha Name", "Beta Shown", "NoInfo", "Odd"}));
    ASSERT_EQ(apps.size(), 4u);
    EXPECT_EQ(apps[0].bundleID, "org.alpha");
    EXPECT_EQ(apps[0].version, "2.1");
    EXPECT_TRUE(apps[0].isRunning);
    EXPECT_EQ(apps[0].id, apps[0].url);
    EXPECT_FALSE(apps[2].bundleID.has_value());
    EXPECT_FALSE(apps[2].isRunning);
}

// An app whose Info.plist is nested or shared far beyond any real one is
// listed without its values, quickly and in little memory, instead of
// crashing the listing inside the parser.
TEST(UninstallScannerDiscovery, HostileInfoPlistsAreReadAsEmpty) {
    const std::string hostile[] = {test::HostilePlist::deepXml(200'000), test::HostilePlist::binaryChain(100'000),
                                   test::HostilePlist::sharedReferences()};
    for (const auto& data : hostile) {
        Fixture f;
        f.t.write(f.root("Applications/Odd.app/Contents/Info.plist"), data);
        const auto outcome = test::boundedRun([&] {
            UninstallScanner::DiscoveryOptions options;
            options.runningBundleIDs = [] { return std::set<std::string>{}; };
            const auto apps = UninstallScanner::installedApps(f.env, options);
            // Reports by number: 0 when the app is still listed but has no identifier, 1
            // otherwise. The size is tested first because front() on an empty list is undefined
            // behaviour.
            return apps.size() == 1 && !apps.front().bundleID ? 0 : 1;
        });
        EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << data.size() << ": " << outcome.peakGrowthBytes;
        EXPECT_EQ(outcome.result, 0) << data.size();
    }
}

TEST(UninstallScannerDiscovery, LargerAppsComeFirst) {
    Fixture f;
    makeApp(f.t, f.root("Applications/Small.app"), {});
    makeApp(f.t, f.root("Applications/Big.app"), {});
    f.t.writeSized(f.root("Applications/Big.app/Contents/Resources/blob"), 256 * 1024);
    UninstallScanner::DiscoveryOptions options;
    options.runningBundleIDs = [] { return std::set<std::string>{}; };
    const auto apps = UninstallScanner::installedApps(f.env, options);
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].name, "Big");
    EXPECT_GT(apps[0].size, apps[1].size);
}

TEST(UninstallScannerDiscovery, RunningAppsComeFromExecutablesInBundles) {
    Fixture f;
    // The bundle lies outside the fixture's home and system root, and runningBundleIDs gets only a
    // process folder. It has to follow the exe link of process 42 to the program and find the
    // identifier from there. Process 43 runs /bin/sh, which lies in no bundle and adds nothing.
    const auto app = makeApp(f.t, "Apps/Run.app", {{"CFBundleIdentifier", "org.run"}, {"CFBundleExecutable", "Run"}});
    f.t.mkdir("proc/42");
    fs::create_symlink(app / "Contents/MacOS/Run", f.t / "proc/42/exe");
    f.t.mkdir("proc/43");
    fs::create_symlink("/bin/sh", f.t / "proc/43/exe");
    EXPECT_EQ(UninstallScanner::runningBundleIDs(f.t / "proc"), (std::set<std::string>{"org.run"}));
}

TEST(UninstallScannerLastUse, TrustRuleBoundaries) {
    const Date now = Date(std::chrono::seconds(2'000'000'000));
    const Date yearAgo = now - 365 * 24h;
    const auto trusted = [&](std::optional<Date> s, std::optional<Date> a, std::optional<Date> m) {
        return UninstallScanner::recentActivityDate(s, a, m, now);
    };
    EXPECT_EQ(trusted(now - 10 * 24h, now - 2 * 24h, yearAgo), now - 2 * 24h);
    EXPECT_EQ(trusted(now - 100 * 24h, now - 5 * 24h, yearAgo), now - 5 * 24h);
    // The window is 90 days, 90 * 86,400 = 7,776,000 seconds, and its edge belongs to it: that
    // exact age is accepted and one second more is not.
    EXPECT_EQ(trusted(std::nullopt, now - 7'776'000s, yearAgo), now - 7'776'000s);
    EXPECT_EQ(trusted(std::nullopt, now - 7'776'001s, yearAgo), std::nullopt);
    // A date slightly ahead of the clock is tolerated: 4 minutes pass unchanged and 6 are refused,
    // so the limit lies between the two.
    EXPECT_EQ(trusted(std::nullopt, now + 4min, yearAgo), now + 4min);
    EXPECT_EQ(trusted(std::nullopt, now + 6min, yearAgo), std::nullopt);
    const Date modified = now - 24h;
    // An access within an hour of the modification is not taken as use. The gap has to exceed the
    // hour: 1,800 and 3,600 seconds are refused, 3,601 is accepted.
    EXPECT_EQ(trusted(std::nullopt, modified + 30min, modified), std::nullopt);
    EXPECT_EQ(trusted(std::nullopt, modified + 3600s, modified), std::nullopt);
    EXPECT_EQ(trusted(std::nullopt, modified + 3601s, modified), modified + 3601s);
    // This access is older than the modification, so it is refused although 21 days is well inside
    // the window. Without a modification time, as in the next check, that comparison falls away
    // and 80 days ago is accepted.
    EXPECT_EQ(trusted(std::nullopt, now - 21 * 24h, modified), std::nullopt);
    EXPECT_EQ(trusted(std::nullopt, now - 80 * 24h, std::nullopt), now - 80 * 24h);
    EXPECT_EQ(trusted(std::nullopt, std::nullopt, std::nullopt), std::nullopt);
}

TEST(UninstallScannerLastUse, ExecutableAccessTimeIsTheOnlyObservation) {
    Fixture f;
    const auto app = makeApp(f.t, "Apps/Used.app", {{"CFBundleExecutable", "Used"}});
    const Date now = std::chrono::system_clock::now();
    const auto setTimes = [](const fs::path& p, Date access, Date modified) {
        // Keeps whole seconds and sets the nanoseconds to 0, so up to one second of the time is
        // lost. That is why the comparison further down allows a difference of less than 2 seconds
        // instead of asking for equality.
        const auto secs = [](Date d) {
            return timespec{
                static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(d.time_since_epoch()).count()), 0};
        };
        const timespec times[2] = {secs(access), secs(modified)};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    // The times are set after makeApp, whose writes would otherwise change them. The program gets
    // 3 days ago and the bundle folder 200 days ago, so the expected answer can only stem from the
    // program. Its two times are equal, so no gap between them can have counted as use.
    setTimes(app / "Contents/MacOS/Used", now - 3 * 24h, now - 3 * 24h);
    setTimes(app, now - 200 * 24h, now - 200 * 24h);
    const auto info = UninstallScanner::bundleInfo(app);
    const auto used = UninstallScanner::lastUsedDate(app, info, now);
    ASSERT_TRUE(used.has_value());
    EXPECT_LT(std::chrono::abs(*used - (now - 3 * 24h)), 2s);
    EXPECT_FALSE(UninstallScanner::lastUsedDate(app, UninstallScanner::BundleInfo{}, now).has_value());
}

LocalApp sortApp(std::string name, std::string path, std::int64_t size, std::optional<Date> used) {
    LocalApp a;
    a.id = path;
    a.url = path;
    a.name = std::move(name);
    a.size = size;
    a.lastUsed = used;
    return a;
}

// Joins name and path because two of the entries are both called App 2, and the name alone could
// not show which of them came first.
std::vector<std::string> order(UninstallSort sort, const std::vector<LocalApp>& apps) {
    std::vector<std::string> out;
    for (const auto& a : UninstallSorts::sorted(sort, apps)) out.push_back(a.name + "@" + a.url.native());
    return out;
}

TEST(UninstallScannerOrderings, NameOldestLargestAndRecommended) {
    const Date march = Date(std::chrono::seconds(1'709'251'200));
    const Date may = march + 61 * 24h;
    const std::vector<LocalApp> apps = {
        sortApp("App 10", "/A/a10", 300, may),          sortApp("App 2", "/A/a2", 1000, march),
        sortApp("Zed", "/A/z", 300, std::nullopt),      sortApp("Beta", "/B/beta", 50, std::nullopt),
        sortApp("App 2", "/A/a2copy", 5, std::nullopt),
    };
    // Digits compare as numbers, which puts App 2 before App 10; plain text order would do the
    // opposite. The two App 2 entries are then split by path, /A/a2 before /A/a2copy.
    EXPECT_EQ(
        order(UninstallSort::name, apps),
        (std::vector<std::string>{"App 2@/A/a2", "App 2@/A/a2copy", "App 10@/A/a10", "Beta@/B/beta", "Zed@/A/z"}));
    // Known dates come first, March ahead of May. The three entries without a date follow in name
    // order, whatever their size.
    EXPECT_EQ(
        order(UninstallSort::oldest, apps),
        (std::vector<std::string>{"App 2@/A/a2", "App 10@/A/a10", "App 2@/A/a2copy", "Beta@/B/beta", "Zed@/A/z"}));
    // Sizes fall 1000, 300, 300, 50, 5, and the tie at 300 goes to App 10 ahead of Zed.
    EXPECT_EQ(order(UninstallSort::largest, apps), (std::vector<std::string>{"App 2@/A/a2", "App 10@/A/a10", "Zed@/A/z",
                                                                             "Beta@/B/beta", "App 2@/A/a2copy"}));
    // Dated first; undated largest first, however large.
    EXPECT_EQ(
        order(UninstallSort::recommended, apps),
        (std::vector<std::string>{"App 2@/A/a2", "App 10@/A/a10", "Zed@/A/z", "Beta@/B/beta", "App 2@/A/a2copy"}));
}

TEST(UninstallScannerIdentity, TokensNamesAndPathTests) {
    EXPECT_EQ(UninstallScanner::normalizedName("Foo-Bar 2"), "foobar2");
    // General words are left out: Studio, Client and the bare number 2 yield no token, and My App
    // has none at all, so callers must cope with an empty list. Repeated words are kept, as Foo
    // foo shows.
    EXPECT_EQ(UninstallScanner::nameTokens("Foo Studio Client 2"), (std::vector<std::string>{"foo"}));
    EXPECT_TRUE(UninstallScanner::nameTokens("My App").empty());
    EXPECT_EQ(UninstallScanner::nameTokens("Foo foo"), (std::vector<std::string>{"foo", "foo"}));
    // Paths are compared by whole components. A folder contains itself, a trailing slash changes
    // nothing, and Caches is not inside Cache although the text begins the same way.
    EXPECT_TRUE(UninstallScanner::isPath("/Users/a/Library/Caches/X", "/Users/a/Library/Caches"));
    EXPECT_TRUE(UninstallScanner::isPath("/Users/a/Library/Caches", "/Users/a/Library/Caches/"));
    EXPECT_FALSE(UninstallScanner::isPath("/Users/a/Library/Caches/X", "/Users/a/Library/Cache"));
    EXPECT_TRUE(UninstallScanner::pathsOverlap("/a", "/a/b"));

    TempDir t;
    t.mkdir("real/dir");
    fs::create_directory_symlink(t / "real", t / "link");
    // The temporary folder may itself be reached through a link, so its real path is resolved
    // first. Otherwise the checks below could fail because of a link above the fixture.
    const std::string real = fs::canonical(t / "real/dir").native();
    EXPECT_TRUE(UninstallScanner::isPhysicalPath(real));
    EXPECT_FALSE(UninstallScanner::isPhysicalPath(fs::canonical(t.path()).native() + "/link/dir"));
    EXPECT_FALSE(UninstallScanner::isPhysicalPath(real + "/missing"));
}

TEST(UninstallScannerIdentity, OnlyTheUsersOwnTempFoldersAreSearched) {
    TempDir t;
    const auto tmp = t.mkdir("var/T");
    t.mkdir("var/C");
    fs::permissions(t / "var", fs::perms::owner_all);
    fs::permissions(tmp, fs::perms::owner_all);
    EXPECT_EQ(UninstallScanner::userTempDirs(tmp), (std::vector<fs::path>{tmp, t / "var/C"}));
    // Opening T to other users is enough to lose both folders: the answer is empty and not C
    // alone.
    fs::permissions(tmp, fs::perms::owner_all | fs::perms::others_all);
    EXPECT_TRUE(UninstallScanner::userTempDirs(tmp).empty());
    EXPECT_TRUE(UninstallScanner::userTempDirs(fs::path("/tmp")).empty());
}

TEST(UninstallScannerSources, ZapPathsExpandWithinTheirDepth) {
    Fixture f;
    f.t.write(f.home("Library/Caches/com.foo.one/inner/com.foo.deep"), "x");
    f.t.write(f.home("Library/Caches/com.foo.two"), "x");
    f.t.write(f.home("Library/Preferences/com.foo.plist"), "x");
    f.t.write(f.home("Documents/com.foo.plist"), "x");
    f.t.write(f.root("Library/Application Support/Foo/x"), "x");
    const auto expand = [&](std::string_view p) { return names(UninstallScanner::expandZapPath(p, f.env)); };
    // A single star stays within one folder, so com.foo.deep, one level lower, is not among the
    // matches. They are sorted here so that the test does not depend on the order in which the
    // folder is read.
    auto glob = expand("~/Library/Caches/com.foo*");
    std::sort(glob.begin(), glob.end());
    EXPECT_EQ(glob, (std::vector<std::string>{"com.foo.one", "com.foo.two"}));
    EXPECT_EQ(expand("~/Library/Caches/**/com.foo.deep"), (std::vector<std::string>{"com.foo.deep"}));
    EXPECT_EQ(expand("~/Library/Preferences/com.foo.plist"), (std::vector<std::string>{"com.foo.plist"}));
    EXPECT_TRUE(expand("~/Library/Preferences/com.bar.plist").empty());
    // This file exists, so the empty answer comes from its place in Documents and not from a
    // missing file. Compare the absolute path at the end, which is looked up below env.systemRoot
    // and accepted.
    EXPECT_TRUE(expand("~/Documents/com.foo.plist").empty());
    EXPECT_TRUE(expand("~/Missing/*").empty());
    EXPECT_TRUE(expand("~/../../etc").empty());
    EXPECT_EQ(expand("/Library/Application Support/Foo"), (std::vector<std::string>{"Foo"}));
}

TEST(UninstallScannerSources, VendorUninstallersAndUnityHub) {
    Fixture f;
    // Candidates come from the app's own folder and from the Utilities folder passed in. Next to
    // the app, Remove Everything.app counts without naming the app, while Uninstall Broken.app has
    // no executable and is dropped.
    const auto app = makeApp(f.t, f.root("Applications/Acme Suite/Acme Suite.app"), {{"CFBundleExecutable", "A"}});
    makeApp(f.t, f.root("Applications/Acme Suite/Remove Everything.app"), {{"CFBundleExecutable", "R"}});
    makeApp(f.t, f.root("Applications/Acme Suite/Uninstall Broken.app"), {});
    // In Utilities the name has to fit the app: AcmeSuite Uninstaller matches despite the missing
    // space, Other Uninstaller does not. The text file gets no execute right here and is left out
    // too.
    fs::permissions(f.t.write(f.root("Applications/Utilities/AcmeSuite Uninstaller"), "x"), fs::perms::owner_all);
    fs::permissions(f.t.write(f.root("Applications/Utilities/Other Uninstaller"), "x"), fs::perms::owner_all);
    f.t.write(f.root("Applications/Utilities/Acme Suite remove.txt"), "x");
    fs::permissions(f.t.write(f.root("Applications/Utilities/卸载 Acme Suite"), "x"), fs::perms::owner_all);
    const auto found = names(
        UninstallScanner::vendorUninstallers(app, "Acme Suite", f.env.systemRoot / "Applications/Utilities", f.env));
    EXPECT_EQ(found.size(), 3u);
    EXPECT_NE(std::find(found.begin(), found.end(), "Remove Everything.app"), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), "AcmeSuite Uninstaller"), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), "卸载 Acme Suite"), found.end());

    const fs::path editors = f.env.systemRoot / "Applications/Unity/Hub/Editor";
    f.t.write(f.root("Applications/Unity/Hub/Editor/2022.3/Unity.app/Contents/MacOS/Unity"), "x");
    f.t.mkdir(f.root("Applications/Unity/Hub/Editor/empty"));
    f.t.write(f.home("Editors/6000.0/Unity.app/Contents/MacOS/Unity"), "x");
    // The second editor folder is read from this file, whose whole content is one JSON string. The
    // ~ stands for env.home, so ~/Editors leads to the fixture's home/Editors, where 6000.0 lies.
    f.t.write(f.home("Library/Application Support/UnityHub/secondaryInstallPath.json"), "\"~/Editors\"");
    f.t.mkdir(f.home("Library/Caches/unityhub-updater"));
    const auto unity = UninstallScanner::unityHubAssociatedResidues(f.env, editors);
    ASSERT_EQ(unity.size(), 3u);
    EXPECT_EQ(unity[0].url.filename(), "2022.3");
    EXPECT_TRUE(unity[0].reviewRequired);
    EXPECT_EQ(unity[1].url.filename(), "6000.0");
    EXPECT_EQ(unity[2].url.filename(), "unityhub-updater");
    EXPECT_FALSE(unity[2].reviewRequired);
    f.t.write(f.home("Library/Application Support/UnityHub/secondaryInstallPath.json"), "\"~/Documents/E\"");
    EXPECT_EQ(UninstallScanner::unityHubEditorRoots(f.env, editors).size(), 1u);
}

// ---- the whole scan ---------------------------------------------------------

// A bundle where the privileged step may remove it, with an identifier.
LocalApp adminApp(const Fixture& f) {
    LocalApp app;
    app.url = makeApp(f.t, f.root("Applications/Tool.app"), {{"CFBundleIdentifier", "com.acme.tool"}});
    app.id = app.url;
    app.name = "Tool";
    app.bundleID = "com.acme.tool";
    return app;
}

// Sets or clears inode flags of a folder; false where the file system or
// the process's privileges do not allow it.
bool changeFlags(const fs::path& folder, std::uint32_t set, std::uint32_t clear) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // The flags read before are changed and not replaced, so the others survive. With 0x80000
        // present, setting 0x80 gives 0x80080, and clearing 0x80 gives 0x80000 back. A bit that is
        // in both set and clear ends up cleared, as clearing comes last.
        flags = static_cast<int>((static_cast<std::uint32_t>(flags) | set) & ~clear);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Immutable and append-only refuse a rename or a removal even to the
// administrator: a bundle carrying one, or whose flags cannot be read, gets
// no target; other flags change nothing.
TEST(UninstallScannerAdminTarget, ABundleThatCannotBeMovedGetsNoTarget) {
    Fixture f;
    const LocalApp app = adminApp(f);
    const auto roots = UninstallScanner::systemAdminRoots(f.env);
    struct Row {
        std::string name;
        std::expected<std::uint32_t, Error> flags;
        bool target;
    };
    const std::vector<Row> rows = {
        {"no flags", 0u, true},
        {"no-atime and extents", 0x80u | 0x80000u, true},
        {"immutable", FileFlags::kImmutable, false},
        {"append-only", FileFlags::kAppendOnly | 0x80000u, false},
        {"unreadable", std::unexpected(Error::fromErrno(EACCES, "open")), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<fs::path> asked;
        const auto target = UninstallScanner::adminTarget(app, roots, TESSARY_BUNDLE_ID, [&](const fs::path& p) {
            asked.push_back(p);
            return row.flags;
        });
        EXPECT_EQ(target.has_value(), row.target);
        // The reader must be asked exactly once, and about the bundle itself, for the rows without
        // a target too.
        EXPECT_EQ(asked, std::vector<fs::path>{app.url});
    }
}

// The same with the real flags, where this file system and the test's
// privileges let it set them (chattr +i needs CAP_LINUX_IMMUTABLE).
TEST(UninstallScannerAdminTarget, AReallyImmutableBundleGetsNoTarget) {
    Fixture f;
    const LocalApp app = adminApp(f);
    const auto roots = UninstallScanner::systemAdminRoots(f.env);
    ASSERT_TRUE(UninstallScanner::adminTarget(app, roots).has_value());
    if (!changeFlags(app.url, FileFlags::kImmutable, 0)) GTEST_SKIP() << "no immutable flag here";
    const auto target = UninstallScanner::adminTarget(app, roots);
    // The flag is cleared before the result is judged. An immutable folder refuses changes to its
    // entries, so leaving it set would keep the temporary folder from being removed.
    ASSERT_TRUE(changeFlags(app.url, 0, FileFlags::kImmutable));
    EXPECT_FALSE(target.has_value());
}

// Adds to Fixture an installed app, its leftovers and the options for a scan. The base part is
// built first, so t and env are ready when this constructor starts to write.
struct ScanFixture : Fixture {
    LocalApp app;
    UninstallScanner::ResidueScanOptions options;

    ScanFixture() {
        app.url = makeApp(t, root("Applications/Foo Bar.app"),
                          {{"CFBundleIdentifier", "com.acme.foobar"}, {"CFBundleExecutable", "FooBar"}});
        app.id = app.url;
        app.name = "Foo Bar";
        app.bundleID = "com.acme.foobar";
        // A second installed app with the com.acme prefix, which gives the folder Acme Shared
        // another owner besides the app being removed.
        makeApp(t, root("Applications/Acme Other.app"), {{"CFBundleIdentifier", "com.acme.other"}});

        t.writeSized(home("Library/Application Support/FooBar/data"), 8192);
        t.write(home("Library/Application Support/foobar.vmdk"), "disk");
        t.write(home("Library/Application Support/Unrelated/x"), "x");
        t.write(home("Library/Caches/com.acme.foobar/c"), "x");
        t.write(home("Library/Caches/Acme/c"), "x");
        t.write(home("Library/Preferences/com.acme.foobar.plist"), "x");
        t.write(home("Library/Preferences/Acme"), "x");
        t.write(home("Library/Application Support/Acme Shared/s"), "x");
        t.write(home("Documents/FooBar/keep"), "x");
        // The folder's name holds neither the app's name nor its full identifier; what ties it to
        // the app is the executable path deep in this list. That path is written from the system's
        // own root, without the fixture's prefix.
        t.write(home("Library/Group Containers/XYZ.acme/Container.plist"),
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                "<key>SandboxProfileDataValidationInfo</key><dict>"
                "<key>SandboxProfileDataValidationParametersKey</key><dict><key>p</key>"
                "<array><string>/Applications/Foo Bar.app/Contents/MacOS/FooBar</string></array></dict>"
                "</dict></dict></plist>\n");
        t.write(root("Library/LaunchDaemons/com.acme.foobar.helper.plist"),
                infoPlist({{"Label", "com.acme.foobar.helper"}}));
        t.mkdir(root("usr/local/bin"));
        t.mkdir(root("usr/local/acmetool"));
        t.mkdir(root("opt/acme"));

        auto pack = std::make_shared<RulePack>();
        // The rule recommends the shared folder but also requires that nobody else owns it. Acme
        // Other.app matches ownerBundlePrefixes, so the requirement is not met, and the scan is
        // expected to lower the selection to never and the action to revealOnly.
        SpecialUninstallRule rule;
        rule.id = "acme";
        rule.bundleIDPrefixes = std::vector<std::string>{"com.acme"};
        rule.ownerBundlePrefixes = std::vector<std::string>{"com.acme"};
        SpecialUninstallPathRule shared;
        shared.path = "~/Library/Application Support/Acme Shared";
        shared.role = UninstallDataRole::sharedVendor;
        shared.selection = UninstallSelectionPolicy::recommended;
        shared.requiresNoOtherOwners = true;
        rule.paths = std::vector<SpecialUninstallPathRule>{shared};
        pack->specialUninstallRules = std::vector<SpecialUninstallRule>{rule};
        // This patch and the cask entry below both point into Documents, one at a folder and one
        // at a file in it. The scan must list neither, whichever source names them.
        pack->uninstallPatches = std::vector<UninstallPatch>{{"com.acme.foobar", {"~/Documents/FooBar"}}};
        options.rules = pack;
        options.casks = std::make_shared<const std::vector<CaskZapEntry>>(std::vector<CaskZapEntry>{
            CaskZapEntry::withPaths("foo-bar", {"Foo Bar"}, {}, {"~/Documents/FooBar/keep"})});
        options.tempDir = t / "no-temp";
        options.toolTimeout = 60s;  // a hang guard: the fake tools answer at once
    }

    void fakePkgutil(const std::string& body) {
        const auto script = t.write("bin/pkgutil", "#!/bin/sh\n" + body);
        fs::permissions(script, fs::perms::owner_all);
        env.tools["pkgutil"] = script;
    }
};

// Returns the first item whose last path component equals name exactly, so Acme and acme are
// different, or null if there is none. The pointer leads into items and is valid only while that
// vector is alive and unchanged.
const ResidueItem* find(const std::vector<ResidueItem>& items, std::string_view name) {
    for (const auto& item : items) {
        if (item.url().filename() == name) return &item;
    }
    return nullptr;
}

TEST(UninstallScannerScan, FindsTheLeftoversWithTheirPoliciesInKindOrder) {
    ScanFixture f;
    // The identifier is the second argument after --pkg-info but the third with --only-dirs. For
    // com.acme.foobar.tools, the location usr/local with bin and acmetool gives /usr/local/bin and
    // /usr/local/acmetool; for com.acme.foobar.opt, opt with acme gives /opt/acme. The .. entry
    // would lead out of the location, and acme/sub names a folder that the fixture does not
    // create.
    f.fakePkgutil(R"(case "$1" in
--pkgs) printf 'com.acme.foobar.tools\ncom.acme.foobarx\ncom.other\ncom.acme.foobar.opt\n' ;;
--pkg-info) if [ "$2" = com.acme.foobar.opt ]; then printf 'volume: /\nlocation: opt\n'; else printf 'volume: /\nlocation: usr/local\n'; fi ;;
--only-dirs) if [ "$3" = com.acme.foobar.opt ]; then printf 'acme\nacme/sub\n'; else printf 'bin\nacmetool\n..\n'; fi ;;
esac
)");
    const auto items = UninstallScanner::scanResidues(f.app, f.env, f.options);

    std::vector<std::string> kinds;
    for (const auto& item : items) kinds.emplace_back(ResidueKinds::rawValue(item.kind()));
    EXPECT_TRUE(std::is_sorted(kinds.begin(), kinds.end()));
    for (const auto& item : items) {
        EXPECT_FALSE(item.url().native().find("/Documents") != std::string::npos) << item.url();
    }

    const auto* bundle = find(items, "Foo Bar.app");
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->kind(), ResidueKind::appBundle);

    const auto* support = find(items, "FooBar");
    ASSERT_NE(support, nullptr);
    EXPECT_EQ(support->kind(), ResidueKind::appSupport);
    EXPECT_TRUE(support->selectedByDefault());
    EXPECT_GE(support->size(), 8192);

    const auto* disk = find(items, "foobar.vmdk");
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->role, UninstallDataRole::virtualDisk);
    EXPECT_EQ(disk->selectionPolicy, UninstallSelectionPolicy::review);
    EXPECT_TRUE(disk->sensitive);

    // Acme is just the vendor part of com.acme.foobar, a weak match, so it is shown but not
    // preselected. Preferences holds an Acme as well, but the items are sorted by kind and caches
    // comes before preferences, so find stops at the cache.
    const auto* company = find(items, "Acme");
    ASSERT_NE(company, nullptr);
    EXPECT_EQ(company->kind(), ResidueKind::caches);
    EXPECT_TRUE(company->weakMatch);
    EXPECT_FALSE(company->selectedByDefault());

    ASSERT_NE(find(items, "com.acme.foobar.plist"), nullptr);
    EXPECT_EQ(find(items, "Unrelated"), nullptr);

    const auto* group = find(items, "XYZ.acme");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->kind(), ResidueKind::groupContainers);
    EXPECT_EQ(group->source(), "container-plist");
    EXPECT_EQ(group->selectionPolicy, UninstallSelectionPolicy::never);
    EXPECT_EQ(group->action, UninstallRuleAction::revealOnly);

    const auto* shared = find(items, "Acme Shared");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->kind(), ResidueKind::associatedComponents);
    EXPECT_EQ(shared->source(), "special-acme");
    EXPECT_TRUE(shared->hasOtherOwner);
    EXPECT_EQ(shared->selectionPolicy, UninstallSelectionPolicy::never);
    EXPECT_EQ(shared->action, UninstallRuleAction::revealOnly);
    EXPECT_TRUE(shared->sensitive);

    const auto* daemon = find(items, "com.acme.foobar.helper.plist");
    ASSERT_NE(daemon, nullptr);
    EXPECT_EQ(daemon->kind(), ResidueKind::systemLaunch);
    EXPECT_TRUE(daemon->needsAdmin);
    EXPECT_FALSE(daemon->weakMatch);
    EXPECT_EQ(daemon->launchLabel, "com.acme.foobar.helper");

    // Receipts: weak; shared system folders only revealed.
    const auto* bin = find(items, "bin");
    ASSERT_NE(bin, nullptr);
    EXPECT_EQ(bin->kind(), ResidueKind::pkgFiles);
    EXPECT_TRUE(bin->weakMatch);
    EXPECT_EQ(bin->selectionPolicy, UninstallSelectionPolicy::never);
    EXPECT_EQ(bin->action, UninstallRuleAction::revealOnly);
    EXPECT_FALSE(bin->canDelete());
    const auto* opt = find(items, "acme");
    ASSERT_NE(opt, nullptr);
    EXPECT_FALSE(opt->canDelete());
    // Unlike bin, this is no shared system folder, so it may be removed. The receipt is still a
    // weak match, which is why it is not preselected.
    const auto* tool = find(items, "acmetool");
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->weakMatch);
    EXPECT_TRUE(tool->canDelete());
    EXPECT_FALSE(tool->selectedByDefault());
    EXPECT_EQ(find(items, "sub"), nullptr);

    std::vector<std::string> expectedKinds = {"appBundle",       "appSupport", "associatedComponents", "caches",
                                              "groupContainers", "pkgFiles",   "preferences",          "systemLaunch"};
    std::vector<std::string> distinct = kinds;
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(distinct, expectedKinds);
}

TEST(UninstallScannerScan, AHungOrMissingPackageToolGivesNoReceipts) {
    ScanFixture f;
    // Replaces the fixture's 60 seconds, so a tool that sleeps for 30 is given up after 0.3. The
    // exec in the script makes sleep take over the shell's process, so ending the tool leaves no
    // child behind.
    f.options.toolTimeout = 300ms;
    f.fakePkgutil("exec sleep 30\n");
    auto items = UninstallScanner::scanResidues(f.app, f.env, f.options);
    EXPECT_TRUE(std::none_of(items.begin(), items.end(),
                             [](const ResidueItem& i) { return i.kind() == ResidueKind::pkgFiles; }));
    EXPECT_NE(find(items, "FooBar"), nullptr);

    f.env.tools["pkgutil"] = f.t / "bin/missing";
    items = UninstallScanner::scanResidues(f.app, f.env, f.options);
    EXPECT_TRUE(std::none_of(items.begin(), items.end(),
                             [](const ResidueItem& i) { return i.kind() == ResidueKind::pkgFiles; }));
}

TEST(UninstallScannerScan, FinalOrderIsKindNameThenLargestFirst) {
    ScanFixture f;
    f.env.tools["pkgutil"] = f.t / "bin/missing";
    // Writes 65,536 bytes, against one byte in each of the other two cache folders. By file name
    // Acme would come before FooBar.big, so the first place shows that size decides here.
    f.t.writeSized(f.home("Library/Caches/FooBar.big"), 64 * 1024);
    const auto items = UninstallScanner::scanResidues(f.app, f.env, f.options);
    std::vector<std::string> caches;
    for (const auto& i : items) {
        if (i.kind() == ResidueKind::caches) caches.push_back(i.url().filename().native());
    }
    ASSERT_GE(caches.size(), 2u);
    EXPECT_EQ(caches.front(), "FooBar.big");
}

// Removing "a.b.mail" must leave the data of the installed "a.b.mail.beta"
// alone, whichever folder or naming rule finds it; without the beta
// installed, its leftovers are the app's as the name rule says.
TEST(UninstallScannerScan, AnInstalledSiblingIdentifierKeepsItsData) {
    Fixture f;
    UninstallScanner::ResidueScanOptions options;
    options.rules = std::make_shared<RulePack>();
    options.casks = std::make_shared<const std::vector<CaskZapEntry>>();
    // A temporary folder of its own, closed to other users by the next call; the test of
    // userTempDirs shows that an open one is not searched.
    options.tempDir = f.t.mkdir("tmp");
    ::chmod(options.tempDir->c_str(), 0700);
    LocalApp mail;
    mail.url = makeApp(f.t, f.root("Applications/Mail.app"), {{"CFBundleIdentifier", "a.b.mail"}});
    mail.id = mail.url;
    mail.name = "Mail";
    mail.bundleID = "a.b.mail";
    const std::vector<std::string> own = {
        "Library/Caches/a.b.mail",
        "Library/Preferences/a.b.mail.plist",
        "Library/Containers/a.b.mail",
        "Library/Logs/DiagnosticReports/a.b.mail_2024-01-02-030405.crash",
    };
    const std::vector<std::string> sibling = {
        "Library/Caches/a.b.mail.beta",
        "Library/Preferences/a.b.mail.beta.plist",
        "Library/Containers/a.b.mail.beta",
        "Library/Application Support/a.b.mail.beta",
        "Library/Logs/DiagnosticReports/a.b.mail.beta_2024-01-02-030405.crash",
    };
    const auto make = [&](const std::string& rel) {
        const bool file = rel.ends_with(".plist") || rel.ends_with(".crash");
        f.t.write(f.home(rel) + (file ? "" : "/x"), "x");
    };
    std::ranges::for_each(own, make);
    std::ranges::for_each(sibling, make);
    const fs::path temporary = f.t.write("tmp/a.b.mail.beta.tmp", "x");
    const fs::path systemCrash =
        f.t.write(f.root("Library/Logs/DiagnosticReports/a.b.mail.beta-2024-01-02.crash"), "x");
    f.env.tools["pkgutil"] = f.t / "bin/missing";

    const auto found = [&] {
        std::set<std::string> out;
        for (const auto& item : UninstallScanner::scanResidues(mail, f.env, options)) out.insert(item.url().native());
        return out;
    };
    // This scan has to run before the beta's bundle is made. It shows that the naming rules do
    // reach the sibling's paths; without it, their absence later would prove nothing.
    const auto withoutBeta = found();
    for (const auto& rel : sibling) EXPECT_TRUE(withoutBeta.contains((f.env.home / rel).native())) << rel;
    EXPECT_TRUE(withoutBeta.contains(temporary.native()));
    EXPECT_TRUE(withoutBeta.contains(systemCrash.native()));

    // The identifier is spelled with capitals, unlike the file names, so the sibling has to be
    // recognized regardless of case.
    makeApp(f.t, f.root("Applications/Mail Beta.app"), {{"CFBundleIdentifier", "A.B.Mail.Beta"}});
    const auto withBeta = found();
    for (const auto& rel : own) EXPECT_TRUE(withBeta.contains((f.env.home / rel).native())) << rel;
    for (const auto& rel : sibling) EXPECT_FALSE(withBeta.contains((f.env.home / rel).native())) << rel;
    EXPECT_FALSE(withBeta.contains(temporary.native()));
    EXPECT_FALSE(withBeta.contains(systemCrash.native()));
}

}  // namespace UninstallScannerTest
}  // namespace tessary
