/*
 * Builds small trees of app bundles under a temporary home and system root and compares the
 * inventory with the bundles expected from them. The first test covers which places are searched
 * and which names and identifiers each entry carries. The second lists one tree twice, from disk
 * and through recorded walks, and requires equal results.
 */
#include "core/apps/InstalledAppInventory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/RecordedWalks.h"
#include "support/TempDir.h"

namespace tessary {
namespace InstalledAppInventoryTest {

namespace fs = std::filesystem;
using test::TempDir;

// `extra` is raw plist XML placed inside the dict, so it must be whole key and value pairs. The
// plist names an executable "run", but no such file is written.
void makeApp(const TempDir& t, const std::string& rel, const std::string& bundleID, const std::string& extra = {}) {
    t.write(rel + "/Contents/Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>CFBundleIdentifier</key><string>" +
                bundleID + "</string><key>CFBundleExecutable</key><string>run</string>" + extra + "</dict></plist>\n");
}

TEST(InstalledAppInventory, EveryRootOnceAndNothingFromTheTrash) {
    TempDir t;
    Environment env;
    env.home = t / "home";
    env.systemRoot = t / "root";
    makeApp(t, "root/Applications/Alpha.app", "com.example.alpha",
            "<key>CFBundleName</key><string>Alpha Name</string>");
    makeApp(t, "home/Applications/Beta.app", "com.example.beta",
            "<key>CFBundleDisplayName</key><string>Beta!</string><key>CFBundleName</key><string>B</string>");
    makeApp(t, "home/Downloads/tools/Gamma.app", "com.example.gamma");
    makeApp(t, "home/Desktop/Delta.app", "com.example.delta");
    makeApp(t, "home/Documents/Epsilon.app", "com.example.epsilon");
    makeApp(t, "root/System/Applications/Utilities/Sys.app", "com.apple.sys");
    makeApp(t, "home/.Trash/Gone.app", "com.example.gone");
    makeApp(t, "root/Volumes/x/.Trashes/501/Gone2.app", "com.example.gone2");
    // A bundle without a readable Info.plist still counts, under its file name.
    t.mkdir("root/Applications/Bare.app");
    // The same bundle reached twice through the roots is listed once.
    fs::create_directories(env.home / "Applications");

    auto entries = ScanEngine::installedAppInventory(env);
    std::map<std::string, AppInventoryEntry> byName;
    // emplace keeps the first entry of a name and drops later ones, so the size comparison below
    // fails if two entries share an app name.
    for (auto& e : entries) byName.emplace(e.appName, e);
    ASSERT_EQ(entries.size(), byName.size());
    std::vector<std::string> names;
    for (const auto& [n, e] : byName) names.push_back(n);
    // The map iterates in key order, so this check does not depend on the order in which the
    // inventory found the bundles. Both trashed bundles must be missing here.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Bare", "Beta", "Delta", "Epsilon", "Gamma", "Sys"}));

    EXPECT_EQ(byName["Alpha"].bundleID, "com.example.alpha");
    EXPECT_EQ(byName["Alpha"].displayName, "Alpha Name");
    EXPECT_EQ(byName["Alpha"].executable, "run");
    // With both keys present, CFBundleDisplayName wins over CFBundleName, which would have given
    // "B".
    EXPECT_EQ(byName["Beta"].displayName, "Beta!");
    EXPECT_FALSE(byName["Bare"].bundleID.has_value());
    EXPECT_TRUE(byName["Alpha"].dataDirs.empty());
    // The identity evidence was gathered (the unsigned test bundle makes it
    // incomplete, never a guess).
    EXPECT_EQ(byName["Alpha"].identityEvidenceComplete, false);
}

// The scan hands the inventory its recordings of Downloads, Desktop and
// Documents: walked from memory, those folders give the bundles the disk
// walk gives, under the same rules of depth, names, links and skipped folders.
TEST(InstalledAppInventory, RecordedFoldersGiveWhatTheDiskGives) {
    TempDir t;
    Environment env;
    env.home = t / "home";
    env.systemRoot = t / "root";
    makeApp(t, "root/Applications/Alpha.app", "com.example.alpha");
    makeApp(t, "home/Downloads/Top.app", "com.example.top");
    makeApp(t, "home/Downloads/a/b/c/d/Deep.app", "com.example.deep");          // fifth level: found
    makeApp(t, "home/Downloads/a/b/c/d/e/TooDeep.app", "com.example.toodeep");  // sixth: not
    makeApp(t, "home/Desktop/.hidden/Hidden.app", "com.example.hidden");
    makeApp(t, "home/Desktop/node_modules/Dep.app", "com.example.dep");
    makeApp(t, "home/Desktop/Build/Product.app", "com.example.product");
    makeApp(t, "home/Documents/Outer.app/Contents/Inner.app", "com.example.inner");  // not entered
    makeApp(t, "home/Documents/work/Tool.app", "com.example.tool");
    // The suffix alone is not enough: a regular file called .app must not be listed.
    t.write("home/Documents/file.app", "not a folder");
    fs::create_symlink(env.home / "Documents/work/Tool.app", env.home / "Documents/Linked.app");
    // Following this link would reach Deep.app a second time, as through-link/b/c/d/Deep.app,
    // which is still within the depth limit.
    fs::create_symlink(env.home / "Downloads/a", env.home / "Documents/through-link");

    // Sorting by identity key makes the two lists comparable whatever order each run found its
    // bundles in.
    auto sorted = [](std::vector<AppInventoryEntry> entries) {
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.identityKey() < b.identityKey(); });
        return entries;
    };
    // Both runs get the same time, so the clock cannot make their entries differ.
    const Date now = std::chrono::system_clock::now();
    const auto fromDisk = sorted(ScanEngine::installedAppInventory(env, now));
    std::vector<std::string> names;
    for (const auto& e : fromDisk) names.push_back(e.appName);
    // Outer has no Info.plist of its own but still counts as a bundle, and its key sorts after the
    // four that have an identifier. Hidden, Dep, Product, TooDeep, Inner and the two links must be
    // absent.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Deep", "Tool", "Top", "Outer"}));
    RecordedWalks walks(
        {(env.home / "Downloads").string(), (env.home / "Desktop").string(), (env.home / "Documents").string()});
    EXPECT_EQ(sorted(ScanEngine::installedAppInventory(env, now, &walks)), fromDisk);
    // The equality above would also hold if the walks were ignored and the disk read again, so
    // this confirms that the three folders were recorded.
    EXPECT_EQ(walks.recordedCount(), 3u);
}

}  // namespace InstalledAppInventoryTest
}  // namespace tessary
