/*
 * Covers the store that keeps the app inventory as a JSON file and reasons about apps that have
 * since been removed. The first two tests deal with the file: what load salvages from bad content,
 * and how save sets a damaged file aside before replacing it. The others compare a previous
 * inventory with the installed apps, to find the removed ones, to attribute folder names to
 * owners, and to decide which removed apps stay in the next snapshot because their data is still
 * on disk.
 */
#include "core/apps/AppInventoryStore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace tessary {
namespace AppInventoryStoreTest {

namespace Store = AppInventoryStore;
using V = std::vector<std::string>;

AppInventoryEntry app(std::optional<std::string> id, std::string name, V dirs = {}) {
    AppInventoryEntry e;
    e.bundleID = std::move(id);
    e.appName = std::move(name);
    e.dataDirs = std::move(dirs);
    return e;
}

TEST(AppInventoryStore, SaveLoadAndSkipOnlyBadEntries) {
    test::TempDir dir;
    Environment env;
    env.dataHome = dir / "share";
    // Asking for the location also creates the folder; the check two lines below runs before
    // anything has been saved.
    const auto file = Store::fileURL(env);
    EXPECT_EQ(file, dir / "share/Tessary/app_inventory.json");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "share/Tessary"));

    auto a = app("com.example.a", "A", {"A"});
    a.lastSeen = *Json::dateFromReferenceSeconds(700000000.5);
    a.residualPaths = V{"Library/Preferences/com.example.a.plist"};
    // Neither an identifier nor data folders: the sparsest entry made here must also survive the
    // file.
    const auto b = app(std::nullopt, "B");
    ASSERT_TRUE(Store::save({a, b}, file).has_value());
    EXPECT_EQ(Store::load(file), (std::vector<AppInventoryEntry>{a, b}));

    // One malformed entry costs only itself.
    dir.write(
        "share/Tessary/app_inventory.json",
        R"([{"appName":"A","dataDirs":[],"lastSeen":1},{"appName":"Bad","lastSeen":1},)"
        R"({"appName":"C","dataDirs":["C"],"lastSeen":2,"bundleID":5},{"appName":"D","dataDirs":[],"lastSeen":3}])");
    // "Bad" lacks dataDirs and "C" has a number as its identifier, so both are dropped, while "A"
    // and "D" around them load in their original order.
    const auto loaded = Store::load(file);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].appName, "A");
    EXPECT_EQ(loaded[1].appName, "D");

    // Empty text, a wrong top-level type, a cut-off array and a JSON null all load as an empty
    // inventory; load has no separate way to report failure.
    for (const char* bad : {"", "{}", "[1,", "null"}) {
        dir.write("share/Tessary/app_inventory.json", bad);
        EXPECT_TRUE(Store::load(file).empty()) << bad;
    }
    EXPECT_TRUE(Store::load(dir / "missing.json").empty());
}

// The files beside `file` whose names mark them as kept-aside damaged copies.
std::vector<std::filesystem::path> keptAside(const std::filesystem::path& file) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path())) {
        // For app_inventory.json the prefix is "app_inventory-damaged-", because stem() leaves out
        // the extension.
        if (e.path().filename().string().starts_with(file.stem().string() + "-damaged-")) out.push_back(e.path());
    }
    return out;
}

TEST(AppInventoryStore, ASaveOverADamagedFileKeepsItAside) {
    test::TempDir dir;
    const auto file = dir / "app_inventory.json";
    const auto fresh = app("com.example.new", "New", {"New"});
    // This parses as an array, yet load would silently skip its second entry. A save based on what
    // was loaded would lose that text, so the file counts as damaged too.
    const std::string partly =
        R"([{"appName":"Gone","dataDirs":["GoneData"],"lastSeen":1},{"appName":"Bad","lastSeen":1}])";
    for (const std::string& damaged :
         {std::string("[{\"appName\":\"Gone\",\"dataDirs\":[\"Go"), std::string("{}"), partly}) {
        SCOPED_TRACE(damaged);
        // Removes the copy left by the round before, so that the count of one below belongs to
        // this round alone.
        for (const auto& old : keptAside(file)) std::filesystem::remove(old);
        dir.write("app_inventory.json", damaged);
        ASSERT_TRUE(Store::save({fresh}, file).has_value());
        EXPECT_EQ(Store::load(file), std::vector<AppInventoryEntry>{fresh});
        const auto aside = keptAside(file);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0].extension(), ".json");
        // The copy must hold the damaged text unchanged, since it is the one place where the lost
        // entries can still be found.
        EXPECT_EQ(test::readFile(aside[0]), damaged);
    }
    // A sound file is simply replaced.
    for (const auto& old : keptAside(file)) std::filesystem::remove(old);
    // The file now holds the sound result of the last round. Listing the same app twice is
    // accepted and does not make a file damaged.
    ASSERT_TRUE(Store::save({fresh, fresh}, file).has_value());
    EXPECT_TRUE(keptAside(file).empty());

    // When the damaged file cannot be moved, it is not overwritten either.
    dir.write("app_inventory.json", "{}");
    // Without write permission on the folder a rename inside it fails, but the file itself could
    // still be opened and overwritten. That is why its content is checked as well as the failed
    // save.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Root is not bound by permission bits, so the move would succeed and the expectation would
    // not hold.
    if (::geteuid() != 0) {
        EXPECT_FALSE(Store::save({fresh}, file).has_value());
        EXPECT_EQ(test::readFile(file), "{}");
    }
    // Deleting files needs write permission on their folder, so it is given back before the
    // temporary directory is cleaned up.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
}

TEST(AppInventoryStore, UninstalledAndClassify) {
    // "Both" is listed by two removed apps on purpose, to show below which of them a shared folder
    // is credited to.
    const std::vector<AppInventoryEntry> previous = {
        app("com.example.editor", "Editor", {"Editor", "Shared"}),
        app("com.gone.one", "One", {"OneData", "Both"}),
        app(std::nullopt, "Two", {"TwoData", "Both"}),
    };
    auto displayed = previous[1];
    displayed.displayName = "One Display";
    const std::vector<AppInventoryEntry> withDisplay = {previous[0], displayed, previous[2]};
    const std::set<std::string> current = {"com.example.editor"};

    // "Two" has no identifier, so it is looked up by its lower-cased name "two", which the current
    // set does not contain.
    EXPECT_EQ(Store::uninstalled(previous, current), (std::vector<AppInventoryEntry>{previous[1], previous[2]}));
    EXPECT_EQ(Store::uninstalled(previous, {}), previous);
    // The caller must pass lower-case keys. The upper-case one matches nothing, so even the
    // installed editor counts as uninstalled.
    EXPECT_EQ(Store::uninstalled(previous, {"COM.EXAMPLE.EDITOR"}).size(), 3u);  // keys are lower case

    const std::vector<AppCredentials> creds = {
        UninstallMatcher::credentials("Editor", "com.example.editor", std::nullopt, std::nullopt)};
    const auto c = Store::classify({"Shared", "OneData", "Both", "Stray", "Stray", "com.example.editor", "OneData"},
                                   creds, withDisplay, current);
    // The two names are owned for different reasons: "Shared" is a data folder of the installed
    // editor in the previous inventory, while "com.example.editor" appears in no folder list and
    // is claimed through the credentials.
    EXPECT_EQ(c.owned, (std::set<std::string>{"Shared", "com.example.editor"}));
    // The repeated "OneData" folds into one key, and a display name is preferred over the app
    // name. "Both" is listed by One and then by Two, and the later entry wins; Two has no display
    // name, so its app name is used.
    EXPECT_EQ(c.confirmed, (std::map<std::string, std::string>{{"OneData", "One Display"}, {"Both", "Two"}}));
    // Unlike the other two results this is a list, so a repeated name stays repeated.
    EXPECT_EQ(c.unknown, (V{"Stray", "Stray"}));

    // Owned by an installed app beats a removed app listing the same folder.
    const auto both = Store::classify({"Shared"}, {}, {previous[0], app("com.gone.x", "X", {"Shared"})}, current);
    EXPECT_EQ(both.owned, std::set<std::string>{"Shared"});
    EXPECT_TRUE(both.confirmed.empty());

    // No previous inventory: only the matcher can own.
    const auto fresh = Store::classify({"Editor Cache", "Other"}, creds, {}, current);
    EXPECT_EQ(fresh.owned, std::set<std::string>{"Editor Cache"});
    EXPECT_EQ(fresh.unknown, V{"Other"});
}

TEST(AppInventoryStore, MergeKeepsRemovedAppsWhileTheirDataExists) {
    test::TempDir home;
    const auto support = home.mkdir("Library/Application Support");
    const auto containers = home.mkdir("Library/Containers");
    home.mkdir("Library/Application Support/GoneData");
    home.mkdir("Library/Containers/com.container.app");
    home.mkdir("Library/Containers/com.apple.Notes");
    home.write("Library/Preferences/com.prefs.app.plist", "x");
    // This target really exists, so the escaping entry below is dropped for its ".." parts and not
    // because its paths lead nowhere.
    home.write("Documents/escape", "x");

    auto byData = app("com.data.app", "Data", {"GoneData"});
    // It lists no data folders; the container folder named after its identifier is its only
    // remaining trace.
    auto byContainer = app("com.container.app", "Container");
    // Its container exists as well, yet it is left out of the result: a container with an Apple
    // identifier does not keep an entry.
    auto apple = app("com.apple.Notes", "Notes");
    auto byPrefs = app("com.prefs.app", "Prefs");
    byPrefs.residualPaths = V{"Library/Preferences/com.prefs.app.plist"};
    // Seen from Application Support this leads to the home's Documents folder, which exists.
    auto escape = app("com.escape.app", "Escape", {"../../Documents"});
    escape.residualPaths = V{"Library/Preferences/../../Documents/escape"};
    auto nothing = app("com.nothing.app", "Nothing", {"Missing"});
    const std::vector<AppInventoryEntry> gone = {byData, byContainer, apple, byPrefs, escape, nothing};
    const std::vector<AppInventoryEntry> current = {app("com.current.app", "Current")};

    // Installed apps come first, followed by the surviving removed apps in their previous order.
    EXPECT_EQ(Store::mergeSnapshot(current, gone, support, containers),
              (std::vector<AppInventoryEntry>{current[0], byData, byContainer, byPrefs}));
    // A trailing slash leaves the path with an empty last component, which would upset any step
    // that takes the parent folder. The result must be the same as without it.
    EXPECT_EQ(Store::mergeSnapshot(current, gone, support, std::filesystem::path(containers.string() + "/")),
              (std::vector<AppInventoryEntry>{current[0], byData, byContainer, byPrefs}));
    // Without a container root only the data folders count.
    EXPECT_EQ(Store::mergeSnapshot(current, gone, support, std::nullopt),
              (std::vector<AppInventoryEntry>{current[0], byData}));
}

}  // namespace AppInventoryStoreTest
}  // namespace tessary
