/*
 * Tests the building blocks under the residual scan: checks on path text, resolution that refuses
 * links, and the reading of app identifiers from file names and container metadata. The later
 * tests combine them, recording which paths belong to each installed app and turning cask cleanup
 * paths into rules. Much of the input is made to look almost right, such as existing targets
 * behind links, so that a refusal is due to the rule under test and not to a missing file.
 */
#include "core/apps/AppResidualScanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ResidualFixture.h"
#include "support/TempDir.h"

namespace tessary {
namespace AppResidualScannerTest {

namespace S = AppResidualScanner;
namespace fs = std::filesystem;
using V = std::vector<std::string>;

TEST(AppResidualScannerPaths, SafeComponentsAndRelativePaths) {
    // Just the exact names "." and ".." are special; "..x" and ".hidden" are ordinary names even
    // though they start with dots.
    for (const char* ok : {"com.example.app", "a b", "..x", ".hidden"}) EXPECT_TRUE(S::isSafeComponent(ok)) << ok;
    // The length 3 keeps the NUL inside the string. Without it the constructor would stop at the
    // NUL and test the acceptable name "a".
    for (std::string bad :
         {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string("a\0b", 3)}) {
        EXPECT_FALSE(S::isSafeComponent(bad)) << bad;
    }
    // Each path starts at one of the known Library folders and names something below it. The
    // doubled slash adds no component and is accepted.
    for (const char* ok : {"Library/Preferences/com.example.app.plist", "Library/Preferences/ByHost/x.plist",
                           "Library/Containers/com.example.app/Data", "Library/Group Containers/group.x",
                           "Library/Saved Application State//x.savedState"}) {
        EXPECT_TRUE(S::isSafeRelativePath(ok)) << ok;
    }
    // A known folder by itself is refused, also when slashes follow it, because it names no single
    // app's file. "PreferencesX" shows that the folder must match as a whole component and not as
    // a text prefix. The 22 characters again keep the NUL and the "b" behind it.
    for (std::string bad : {std::string("Library/Preferences/../Documents/x"),
                            std::string("Library/Caches/com.example.app"), std::string("Library/Preferences"),
                            std::string("Library/Preferences/"), std::string("Library/Preferences/ByHost//"),
                            std::string("Library/Group Containers//"), std::string("/Library/Preferences/x"),
                            std::string("Library/Containers/."), std::string("Library/Containers/a/./b"),
                            std::string("Library/Containers/a\0b", 22), std::string("Library/PreferencesX/y")}) {
        EXPECT_FALSE(S::isSafeRelativePath(bad)) << bad;
    }
}

TEST(AppResidualScannerPaths, ResolutionNeverCrossesALink) {
    test::TempDir home;
    home.write("Library/Containers/com.example.app/Data/file", "x");
    home.mkdir("Elsewhere/Data");
    home.write("Elsewhere/Data/file", "y");
    // Both links lead to a folder that really contains Data/file, so the paths through them would
    // resolve if links were followed.
    fs::create_directory_symlink(home / "Elsewhere", home / "Library/Containers/com.linked.app");
    fs::create_directory_symlink(home / "Elsewhere", home / "Library/Containers/com.example.app/Link");

    EXPECT_EQ(S::safeURL(home.path(), "Library/Containers/com.example.app/Data/file"),
              home / "Library/Containers/com.example.app/Data/file");
    // The link is the last component here, the first one under Containers in the next check, and
    // in the middle of the path after that; each position is refused.
    EXPECT_FALSE(S::safeURL(home.path(), "Library/Containers/com.linked.app"));
    EXPECT_FALSE(S::safeURL(home.path(), "Library/Containers/com.linked.app/Data/file"));
    EXPECT_FALSE(S::safeURL(home.path(), "Library/Containers/com.example.app/Link/Data"));
    EXPECT_FALSE(S::safeURL(home.path(), "Library/Containers/com.missing.app"));
    // This would resolve to an existing folder, but the ".." is refused from the text alone.
    EXPECT_FALSE(S::safeURL(home.path(), "Library/Containers/../Containers/com.example.app"));

    // The relative text comes back exactly as given, with the object's numbers.
    const auto id = S::identity(home.path(), "Library/Containers//com.example.app");
    ASSERT_TRUE(id.has_value());
    struct stat st {};
    // lstat describes the object itself and not a link's target, which matches a resolution that
    // refuses links.
    ASSERT_EQ(::lstat((home / "Library/Containers/com.example.app").c_str(), &st), 0);
    EXPECT_EQ(id->relativePath, "Library/Containers//com.example.app");
    EXPECT_EQ(id->device, static_cast<std::uint64_t>(st.st_dev));
    EXPECT_EQ(id->inode, static_cast<std::uint64_t>(st.st_ino));
    EXPECT_FALSE(id->containerIdentifier);
}

TEST(AppResidualScannerPaths, IdentifierFromNames) {
    const std::string uuid = "0A1B2C3D-4E5F-6789-ABCD-EF0123456789";
    // The root is the name of the folder that holds the file. It decides which suffix is required
    // and what is stripped.
    struct Case {
        std::string name, root;
        std::optional<std::string> id;
    };
    // In ByHost the suffix goes first and then a trailing UUID, so "com.example.app.<uuid>.plist"
    // gives "com.example.app", while "host" is not a UUID and stays part of the identifier.
    // Suffixes are case-sensitive, HTTPStorages takes names with or without one, and Apple
    // identifiers and wildcards give nothing.
    const std::vector<Case> cases = {
        {"com.example.app.plist", "Preferences", "com.example.app"},
        {"com.example.app", "Preferences", std::nullopt},
        {"com.example.app.PLIST", "Preferences", std::nullopt},
        {"com.apple.dock.plist", "Preferences", std::nullopt},
        {"loginwindow.plist", "Preferences", std::nullopt},
        {"com.example.app." + uuid + ".plist", "ByHost", "com.example.app"},
        {"com.example.app.plist", "ByHost", "com.example.app"},
        {"com.example.app.host.plist", "ByHost", "com.example.app.host"},
        {"com.example.app.savedState", "Saved Application State", "com.example.app"},
        {"com.example.app", "Saved Application State", std::nullopt},
        {"com.example.app", "HTTPStorages", "com.example.app"},
        {"com.example.app.binarycookies", "HTTPStorages", "com.example.app"},
        {"com.example.app", "WebKit", "com.example.app"},
        {"com.example.*", "WebKit", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(S::identifier(c.name, c.root), c.id) << c.name << " in " << c.root;
}

TEST(AppResidualScannerPaths, ContainerIdentifierFromMetadata) {
    test::TempDir dir;
    dir.write("good/" + std::string(test::kMetadataFile), test::containerMetadata("com.example.app"));
    EXPECT_EQ(S::containerIdentifier(dir / "good"), "com.example.app");

    dir.mkdir("missing");
    dir.write("notplist/" + std::string(test::kMetadataFile), "hello");
    dir.write("nokey/" + std::string(test::kMetadataFile),
              "<plist version=\"1.0\"><dict><key>Other</key><string>x</string></dict></plist>");
    // The right key with a value of the wrong type must not be converted into an identifier.
    dir.write("number/" + std::string(test::kMetadataFile),
              "<plist version=\"1.0\"><dict><key>MCMMetadataIdentifier</key><integer>1</integer></dict></plist>");
    dir.mkdir("link");
    // The target is the valid metadata from above, so reading through the link would wrongly give
    // an identifier.
    fs::create_symlink(dir / "good" / test::kMetadataFile, dir / "link" / test::kMetadataFile);
    dir.mkdir("fifo");
    // Opening a FIFO for reading normally blocks until a writer appears, so a careless open would
    // hang the scan here instead of failing.
    ASSERT_EQ(::mkfifo((dir / "fifo" / test::kMetadataFile).c_str(), 0600), 0);
    for (const char* c : {"missing", "notplist", "nokey", "number", "link", "fifo"}) {
        EXPECT_FALSE(S::containerIdentifier(dir / c)) << c;
    }
}

TEST(AppResidualScannerRecord, RecordsPathsPerInstalledIdentifier) {
    test::TempDir home;
    const std::string uuid = "0A1B2C3D-4E5F-6789-ABCD-EF0123456789";
    home.write("Library/Preferences/com.example.app.plist", "x");
    home.write("Library/Preferences/ByHost/com.example.app." + uuid + ".plist", "x");
    home.mkdir("Library/HTTPStorages/com.example.app");
    home.write("Library/HTTPStorages/com.example.app.binarycookies", "x");
    home.mkdir("Library/WebKit/com.example.app.widget");
    home.mkdir("Library/Saved Application State/com.example.app.savedState");
    home.mkdir("Library/Containers/com.example.app");
    home.write("Library/Containers/" + uuid + "/" + test::kMetadataFile,
               test::containerMetadata("com.example.app.widget"));
    home.mkdir("Library/Group Containers/group.com.example");
    // This identifier belongs to neither entry below, so it must not be recorded for them.
    home.mkdir("Library/Preferences/com.other.app.plist");
    // The name would match the app in ByHost, but links are not recorded, and the target is
    // already listed under its own path.
    fs::create_symlink(home / "Library/Preferences/com.example.app.plist",
                       home / "Library/Preferences/ByHost/com.example.app.plist");

    AppInventoryEntry e;
    // Identifiers are matched without regard to case, while the recorded paths keep the spelling
    // found on disk.
    e.bundleID = "COM.Example.App";
    e.appName = "Example";
    // The widget is listed twice, yet its paths must be recorded once.
    e.extensionBundleIDs = V{"com.example.app.widget", "com.example.app.widget"};
    // One group has no folder on disk and another contains a slash, so it cannot be a single path
    // component. Neither yields a path.
    e.appGroupIDs = V{"group.com.example", "group.missing", "bad/group"};
    AppInventoryEntry nothing;
    nothing.appName = "Nothing";
    const auto out = S::recordPaths(home.path(), {e, nothing});
    ASSERT_EQ(out.size(), 2u);
    // The paths are sorted by character value, which puts the UUID container, starting with a
    // digit, before "com.example.app", and "ByHost" before "com". The UUID container belongs here
    // through its metadata, which names the widget.
    EXPECT_EQ(
        out[0].residualPaths,
        (V{"Library/Containers/" + uuid, "Library/Containers/com.example.app",
           "Library/Group Containers/group.com.example", "Library/HTTPStorages/com.example.app",
           "Library/HTTPStorages/com.example.app.binarycookies",
           "Library/Preferences/ByHost/com.example.app." + uuid + ".plist", "Library/Preferences/com.example.app.plist",
           "Library/Saved Application State/com.example.app.savedState", "Library/WebKit/com.example.app.widget"}));
    // An entry without identifiers gets an empty list rather than an unset one, which marks it as
    // recorded with nothing found.
    EXPECT_EQ(out[1].residualPaths, V{});
    // The unusable groups are skipped during the search but not removed from the entry.
    EXPECT_EQ(out[0].appGroupIDs, e.appGroupIDs);
    EXPECT_TRUE(S::recordPaths(home.path(), {}).empty());
}

TEST(AppResidualScannerRecord, AssociatedCaskRules) {
    // The two casks differ in which paths name an exact identifier in a folder for associated
    // files; Application Support is not such a folder.
    const std::vector<CaskZapEntry> casks = {
        CaskZapEntry::withPaths(
            "example", {"Example"}, {"com.example.app", "com.example.helper"},
            {"~/Library/Preferences/com.example.app.plist", "~/Library/Application Support/com.example.helper"}),
        CaskZapEntry::withPaths(
            "support", {"Support"}, {"com.support.app"},
            {"~/Library/Application Support/com.support.app", "~/Library/Preferences/com.support.*.plist"}),
    };
    const auto rules = S::rules(casks, {}, {}, {});
    // The "support" cask gives no rule: its first path lies in Application Support, and the
    // wildcard in its second does not name one identifier.
    ASSERT_EQ(rules.size(), 1u);
    // The helper stays among the bundle identifiers but not among the container identifiers, since
    // its only path is in Application Support. The app names include the cask's token beside its
    // app name.
    EXPECT_EQ(rules[0], (AppContainerRule{.id = "associated-example",
                                          .bundleIDs = {"com.example.app", "com.example.helper"},
                                          .appNames = {"example", "Example"},
                                          .containerIDs = {"com.example.app"},
                                          .readOnly = false}));
}

}  // namespace AppResidualScannerTest
}  // namespace tessary
