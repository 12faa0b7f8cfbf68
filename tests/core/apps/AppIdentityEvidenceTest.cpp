/*
 * Exercises the step that adds identity evidence to an inventory entry from an app bundle on disk:
 * identifiers of nested bundles, app groups taken from signatures, and a flag for whether that
 * evidence is complete. The tests build bundles in a temporary directory, hand a base entry and
 * the app path to enrich, and compare the entry it returns. The last test covers entryForBundle,
 * which makes an entry from the bundle alone and leaves the nested identifiers unset until enrich
 * is run.
 */
#include "core/apps/AppIdentityEvidence.h"

#include <gtest/gtest.h>

#include "MachOFixture.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace tessary {
namespace AppIdentityEvidenceTest {

using test::MachOImage;
using V = std::vector<std::string>;

// An empty list gives an image without entitlements, not entitlements that hold an empty group
// list.
MachOImage signedWith(const V& groups) {
    return MachOImage{.entitlements =
                          groups.empty() ? std::nullopt : std::optional(test::entitlementsWithGroups(groups))};
}
// signedWith({}) has no entitlements either; the difference here is the missing code signature
// command, which is what clears the completeness flag.
const MachOImage kUnsigned{.codeSignatureCommand = false, .entitlements = {}};

// The data folders and residual paths are filled in so that a test can notice if enrich drops or
// changes them.
AppInventoryEntry baseEntry() {
    AppInventoryEntry e;
    e.bundleID = "com.example.app";
    e.appName = "App";
    e.dataDirs = {"App"};
    e.residualPaths = V{"Library/Preferences/com.example.app.plist"};
    return e;
}

TEST(AppIdentityEvidence, SignedAppWithoutNestedBundles) {
    test::TempDir dir;
    // The groups are out of order and one is repeated, so the expected result shows both sorting
    // and removal of duplicates.
    auto app = test::writeBundle(dir, "App.app", "com.example.app", signedWith({"group.b", "group.a", "group.b"}));
    const auto e = AppIdentityEvidence::enrich(baseEntry(), app);
    // An engaged but empty list means that the bundle was searched and nothing was found. An unset
    // optional would compare unequal to V{} and fail here.
    EXPECT_EQ(e.extensionBundleIDs, V{});
    EXPECT_EQ(e.appGroupIDs, (V{"group.a", "group.b"}));
    // The flag is an optional bool, so it is compared with a value; a plain truth test would also
    // pass for an engaged false.
    EXPECT_EQ(e.identityEvidenceComplete, true);
    // Everything else is copied unchanged.
    EXPECT_EQ(e.dataDirs, baseEntry().dataDirs);
    EXPECT_EQ(e.residualPaths, baseEntry().residualPaths);
}

TEST(AppIdentityEvidence, NestedBundlesAndTheirSignatures) {
    test::TempDir dir;
    auto app = test::writeBundle(dir, "App.app", "com.example.app", kUnsigned);
    test::writeBundle(dir, "App.app/Contents/PlugIns/Widget.appex", "com.example.app.widget",
                      signedWith({"group.com.example"}));
    // Same identifier as the app: still listed.
    test::writeBundle(dir, "App.app/Contents/PlugIns/Sub/Again.appex", "com.example.app", signedWith({}));
    test::writeBundle(dir, "App.app/Contents/Library/LoginItems/Login.app", "com.example.login", signedWith({}));
    // Inside a found bundle: packages are not entered.
    test::writeBundle(dir, "App.app/Contents/Library/LoginItems/Login.app/Contents/PlugIns/Deep.appex",
                      "com.example.deep", signedWith({}));
    test::writeBundle(dir, "App.app/Contents/Helpers/Service.xpc", "com.example.service", signedWith({"group.x"}));
    // Capital extension, hidden folder and a link are all ignored.
    test::writeBundle(dir, "App.app/Contents/PlugIns/Caps.APPEX", "com.example.caps", kUnsigned);
    test::writeBundle(dir, "App.app/Contents/PlugIns/.hidden/Hidden.appex", "com.example.hidden", kUnsigned);
    // The link's target is a complete bundle outside the app, so its absence from the result comes
    // from the link and not from a broken target.
    auto outside = test::writeBundle(dir, "Outside.appex", "com.example.linked", kUnsigned);
    std::filesystem::create_directory_symlink(outside, app / "Contents/PlugIns/Linked.appex");

    const auto e = AppIdentityEvidence::enrich(baseEntry(), app);
    // The list is sorted by identifier rather than by folder. Service.xpc lies in
    // Contents/Helpers, which shows that the search reaches beyond PlugIns and LoginItems.
    EXPECT_EQ(e.extensionBundleIDs,
              (V{"com.example.app", "com.example.app.widget", "com.example.login", "com.example.service"}));
    // Groups of nested bundles count for the app, even though the unsigned app supplies none
    // itself.
    EXPECT_EQ(e.appGroupIDs, (V{"group.com.example", "group.x"}));
    EXPECT_EQ(e.identityEvidenceComplete, false);  // the app itself is unsigned

    // Replaced, not accumulated.
    const auto again = AppIdentityEvidence::enrich(e, app);
    // The input already holds the identifiers and groups found before, so appending to them
    // instead of replacing them would make the entries differ.
    EXPECT_EQ(again, e);
}

TEST(AppIdentityEvidence, AnyUnreadableSignatureClearsTheFlag) {
    // The app itself is signed in each case, so a cleared flag can come only from the nested
    // bundle that extra adds.
    struct Case {
        const char* name;
        std::function<void(const test::TempDir&)> extra;
    };
    const std::vector<Case> cases = {
        {"unsigned extension",
         [](const test::TempDir& d) {
             test::writeBundle(d, "App.app/Contents/PlugIns/W.appex", "com.example.w", kUnsigned);
         }},
        {"extension without executable",
         [](const test::TempDir& d) {
             test::writeBundle(d, "App.app/Contents/PlugIns/W.appex", "com.example.w", std::nullopt);
         }},
        {"executable escaping the bundle",
         [](const test::TempDir& d) {
             // The image is a signed one; the executable name climbing through ".." is what makes
             // the signature count as unreadable.
             test::writeBundle(d, "App.app/Contents/PlugIns/W.appex", "com.example.w", signedWith({}), "../../x");
         }},
        {"garbage executable",
         [](const test::TempDir& d) {
             test::writeBundle(d, "App.app/Contents/PlugIns/W.appex", "com.example.w", std::nullopt);
             // The file exists and can be opened but is not a Mach-O image, unlike the case above
             // where there is no executable.
             d.write("App.app/Contents/PlugIns/W.appex/Contents/MacOS/main", "garbage");
         }},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        auto app = test::writeBundle(dir, "App.app", "com.example.app", signedWith({}));
        c.extra(dir);
        const auto e = AppIdentityEvidence::enrich(baseEntry(), app);
        EXPECT_EQ(e.identityEvidenceComplete, false) << c.name;
        // The identifier is listed although the signature failed, so a bad signature costs
        // completeness but not the nested bundle's entry.
        EXPECT_EQ(e.extensionBundleIDs, V{"com.example.w"}) << c.name;
    }
}

TEST(AppIdentityEvidence, UnlistableNestedFolderClearsTheFlag) {
    test::TempDir dir;
    auto app = test::writeBundle(dir, "App.app", "com.example.app", signedWith({}));
    dir.mkdir("App.app/Contents/PlugIns/Locked");
    std::filesystem::permissions(app / "Contents/PlugIns/Locked", std::filesystem::perms::none);
    // Root ignores permission bits and could list the locked folder, so the call has to run
    // without privileges. The lambda reports through its int result, with 0 for success.
    const int result = test::runUnprivileged(dir.path(), [&] {
        return AppIdentityEvidence::enrich(baseEntry(), app).identityEvidenceComplete == false ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
}

TEST(AppIdentityEvidence, EntryForBundle) {
    test::TempDir dir;
    // Folder name, identifier and executable all differ, so a value taken from the wrong source
    // shows up below.
    auto app = test::writeBundle(dir, "Sky Notes.app", "org.skyware.notes", signedWith({}), "SkyNotes");
    const auto e = AppIdentityEvidence::entryForBundle(app, Date{});
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->appName, "Sky Notes");
    EXPECT_EQ(e->bundleID, "org.skyware.notes");
    EXPECT_EQ(e->executable, "SkyNotes");
    // This text is not among the arguments above, so the display name comes from the bundle's own
    // contents and not from its folder name.
    EXPECT_EQ(e->displayName, "Bundle");
    EXPECT_FALSE(e->extensionBundleIDs);
    // A path that does not exist and a plain folder without bundle contents both give no entry
    // rather than a partly filled one.
    EXPECT_FALSE(AppIdentityEvidence::entryForBundle(dir / "Missing.app", Date{}));
    EXPECT_FALSE(AppIdentityEvidence::entryForBundle(dir.mkdir("NotAnApp"), Date{}));
}

}  // namespace AppIdentityEvidenceTest
}  // namespace tessary
