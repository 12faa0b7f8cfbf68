/*
 * Runs the collectors that look through a home folder for what removed apps left behind, and the
 * validation that re-checks a finding later. A test lays out files in a temporary home, derives
 * rules from the previous inventory, collects items, and passes them to validate with the
 * installed apps as they are then. An item that may be acted on carries evidence naming the app
 * and the identity of each location; read-only items are for display and do not validate. Tests
 * that depend on permission bits run the collector unprivileged, because root would read
 * everything.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "ResidualFixture.h"
#include "core/apps/AppResidualScanner.h"
#include "core/i18n/Localization.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace tessary {
namespace AppResidualCollectorsTest {

namespace S = AppResidualScanner;
namespace fs = std::filesystem;
using V = std::vector<std::string>;

constexpr std::int64_t kMiB = 1024 * 1024;

AppInventoryEntry app(std::string id, std::string name) {
    AppInventoryEntry e;
    e.bundleID = std::move(id);
    e.appName = std::move(name);
    return e;
}

// A home laid out like a Mac's, with the previous inventory naming the
// removed app "Example" (com.example.app).
struct Home {
    test::TempDir dir;
    // An app counts as removed when it is listed here but not in installed, so only "Example" is
    // gone. "Kept" is in both and its files must never turn up.
    std::vector<AppInventoryEntry> previous = {app("com.example.app", "Example"), app("com.kept.app", "Kept")};
    std::vector<AppInventoryEntry> installed = {app("com.kept.app", "Kept")};

    // The rules come from the previous inventory alone; the other sources are left empty so that
    // they cannot add a match.
    std::vector<AppContainerRule> rules() const { return S::rules({}, {}, previous, {}); }
    fs::path path() const { return dir.path(); }
};

TEST(AppResidualCollectors, RemovedAppContainerAboveTheFloor) {
    Home h;
    h.dir.writeSized("Library/Containers/com.example.app/Data/blob", 21 * kMiB);
    h.dir.write("Library/Containers/com.example.app/" + std::string(test::kMetadataFile),
                test::containerMetadata("com.example.app"));
    // Same size as the removed app's container, so it is the installed app and not the floor that
    // keeps it out.
    h.dir.writeSized("Library/Containers/com.kept.app/Data/blob", 21 * kMiB);  // installed
    h.dir.mkdir("Library/Containers/com.apple.Safari");

    const auto items = S::containerItems(h.path(), h.installed, h.rules(), S::kContainerMinSize);
    ASSERT_EQ(items.size(), 1u);
    const ScanItem& item = items[0];
    EXPECT_EQ(item.name, "com.example.app");
    EXPECT_EQ(item.detail, L("uninstall.kind.containers"));
    EXPECT_EQ(item.url, FileUrl::directory(h.dir / "Library/Containers/com.example.app"));
    EXPECT_GE(item.size, 21 * kMiB);
    EXPECT_EQ(item.fileCount, 1);  // the metadata file is not counted
    // The finding can be removed but is neither recommended nor preselected, and it asks for
    // confirmation, so nothing happens to it unless the user chooses it.
    EXPECT_FALSE(item.readOnly);
    EXPECT_FALSE(item.recommend);
    EXPECT_FALSE(item.selectedByDefault());
    EXPECT_EQ(item.cost, CostTag::needsConfirm);
    // The evidence records why the item was attributed and where it lies; validate compares this
    // with the state of the disk and the installed apps.
    ASSERT_TRUE(item.leftoverEvidence.has_value());
    EXPECT_EQ(item.leftoverEvidence->bundleIDs, V{"com.example.app"});
    EXPECT_EQ(item.leftoverEvidence->appNames, V{"Example"});
    ASSERT_EQ(item.leftoverEvidence->paths.size(), 1u);
    EXPECT_EQ(item.leftoverEvidence->paths[0].relativePath, "Library/Containers/com.example.app");
    // The folder name already is the identifier, so none is recorded from the metadata although
    // the file is there. Containers named by a UUID differ, as a later test shows.
    EXPECT_FALSE(item.leftoverEvidence->paths[0].containerIdentifier);
    EXPECT_TRUE(S::validate(item, h.path(), h.installed, {}));

    // Under the floor: nothing.
    EXPECT_TRUE(S::containerItems(h.path(), h.installed, h.rules(), 22 * kMiB).empty());
}

// Each refusal below changes one fact about an item that has just validated, which ties the
// refusal to that fact.
TEST(AppResidualCollectors, ValidationFailsOnceTheProofNoLongerHolds) {
    Home h;
    h.dir.writeSized("Library/Containers/com.example.app/blob", 2 * kMiB);
    const auto items = S::containerItems(h.path(), h.installed, h.rules(), kMiB);
    ASSERT_EQ(items.size(), 1u);
    const ScanItem item = items[0];
    ASSERT_TRUE(S::validate(item, h.path(), h.installed, {}));

    // The app is installed again.
    auto reinstalled = h.installed;
    reinstalled.push_back(app("com.example.app", "Example"));
    EXPECT_FALSE(S::validate(item, h.path(), reinstalled, {}));
    // ... or an app of the same name under another identifier, or a
    // rule-pack rule of an installed app claims the container.
    EXPECT_FALSE(S::validate(item, h.path(), {app("org.other.example", "Example")}, {}));
    // The pattern "com.example.app.*" also covers the bare "com.example.app". The rule counts
    // because its own app, com.kept.app, is installed.
    const AppContainerRule packRule{.id = "pack",
                                    .bundleIDs = {"com.kept.app"},
                                    .appNames = {},
                                    .containerIDs = {"com.example.app.*"},
                                    .readOnly = false};
    EXPECT_FALSE(S::validate(item, h.path(), h.installed, {packRule}));

    // The locations changed.
    ScanItem extra = item;
    // The item now has two locations but evidence for one, so the added path has nothing to vouch
    // for it.
    extra.extraURLs.push_back(FileUrl::file(h.dir / "Library/Preferences/x.plist"));
    EXPECT_FALSE(S::validate(extra, h.path(), h.installed, {}));
    ScanItem readOnly = item;
    readOnly.readOnly = true;
    EXPECT_FALSE(S::validate(readOnly, h.path(), h.installed, {}));
    ScanItem noEvidence = item;
    noEvidence.leftoverEvidence.reset();
    EXPECT_FALSE(S::validate(noEvidence, h.path(), h.installed, {}));

    // The folder is replaced by another with the same name. The old one is
    // kept alive meanwhile so that its inode cannot be reused.
    fs::rename(h.dir / "Library/Containers/com.example.app", h.dir / "old");
    h.dir.writeSized("Library/Containers/com.example.app/blob", 2 * kMiB);
    // The path is the same as before, but the new folder's inode is not the one recorded in the
    // evidence.
    EXPECT_FALSE(S::validate(item, h.path(), h.installed, {}));

    // ... or by a link to the original.
    fs::remove_all(h.dir / "Library/Containers/com.example.app");
    // Following the link would arrive at the recorded inode again, so validation has to look at
    // the link itself and reject it.
    fs::create_directory_symlink(h.dir / "old", h.dir / "Library/Containers/com.example.app");
    EXPECT_FALSE(S::validate(item, h.path(), h.installed, {}));
}

// Matching counts are not enough: every location needs its own identity in the evidence.
TEST(AppResidualCollectors, TwoIdentitiesCannotVouchForOneLocation) {
    Home h;
    h.dir.write("Library/Preferences/com.example.app.plist", "prefs");
    h.dir.mkdir("Library/Saved Application State/com.example.app.savedState");
    h.dir.write("Library/Saved Application State/com.example.app.savedState/data.data", "state");
    auto items = S::associatedItems(h.path(), h.installed, h.rules());
    ASSERT_EQ(items.size(), 1u);
    ScanItem item = items[0];
    ASSERT_TRUE(S::validate(item, h.path(), h.installed, {}));
    // There are still two identities for two locations, and both describe a real file, but the
    // saved state folder is no longer covered by either.
    item.leftoverEvidence->paths[1] = item.leftoverEvidence->paths[0];
    EXPECT_FALSE(S::validate(item, h.path(), h.installed, {}));
}

TEST(AppResidualCollectors, UuidContainersByTheirMetadata) {
    Home h;
    const std::string named = "11111111-2222-3333-4444-555555555555";
    // The folder name says nothing about the owner here; only the metadata file written next ties
    // the container to the removed app.
    h.dir.writeSized("Library/Containers/" + named + "/blob", 2 * kMiB);
    h.dir.write("Library/Containers/" + named + "/" + test::kMetadataFile, test::containerMetadata("com.example.app"));
    // Two containers whose owner cannot be read.
    h.dir.writeSized("Library/Containers/AAAAAAAA-2222-3333-4444-555555555555/blob", 2 * kMiB);
    // The first container has no metadata and this one has metadata that cannot be parsed. It also
    // holds nothing else, so unidentified containers are counted without regard to the size floor.
    h.dir.write("Library/Containers/BBBBBBBB-2222-3333-4444-555555555555/" + std::string(test::kMetadataFile), "??");

    const auto items = S::containerItems(h.path(), h.installed, h.rules(), kMiB);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "com.example.app");
    // The identifier read from the metadata becomes part of the evidence, so that validation can
    // read it again and compare.
    EXPECT_EQ(items[0].leftoverEvidence->paths.at(0).containerIdentifier, "com.example.app");
    EXPECT_TRUE(S::validate(items[0], h.path(), h.installed, {}));

    const ScanItem& summary = items[1];
    EXPECT_EQ(summary.name, L("uninstall.kind.containers"));
    // Both unidentified containers share one summary line, with their number in the text.
    EXPECT_EQ(summary.detail, L("item.detail.unidentifiedContainers", 2));
    // The size stays 0 although one of them holds 2 MiB, so the summary does not promise space
    // that could be freed.
    EXPECT_EQ(summary.size, 0);
    EXPECT_TRUE(summary.readOnly);
    EXPECT_FALSE(summary.leftoverEvidence);
    EXPECT_FALSE(S::validate(summary, h.path(), h.installed, {}));

    // The metadata is relabelled: the finding has changed.
    h.dir.write("Library/Containers/" + named + "/" + test::kMetadataFile, test::containerMetadata("com.other.app"));
    // The folder and its inode are unchanged; the relabelled owner alone is enough to make
    // validation fail.
    EXPECT_FALSE(S::validate(items[0], h.path(), h.installed, {}));
}

TEST(AppResidualCollectors, UnreadableContainers) {
    Home h;
    // One byte is far below the floor, yet the container is still reported below: a size that
    // could not be fully measured must not be used to dismiss it.
    h.dir.write("Library/Containers/com.example.app/Data/small", "x");
    h.dir.mkdir("Library/Containers/com.example.app/Data/Locked");
    fs::permissions(h.dir / "Library/Containers/com.example.app/Data/Locked", fs::perms::none);
    // Each failed expectation sets one bit of the result.
    const int partly = test::runUnprivileged(h.path(), [&] {
        const auto items = S::containerItems(h.path(), h.installed, h.rules(), S::kContainerMinSize);
        // Returns at once, because the checks that follow index the first item.
        if (items.size() != 1) return 1;
        int faults = 0;
        if (!items[0].readOnly) faults |= 2;
        if (items[0].detail != L("item.detail.residualUnreadable")) faults |= 4;
        // The readable file is still counted, so a partial measurement keeps what it managed to
        // see.
        if (items[0].fileCount != 1) faults |= 8;
        if (S::validate(items[0], h.path(), h.installed, {})) faults |= 16;
        return faults;
    });
    EXPECT_EQ(partly, 0);

    // Now the Containers folder itself cannot be listed. The collector answers with one read-only
    // item without evidence, so the result is not mistaken for an empty folder.
    fs::permissions(h.dir / "Library/Containers", fs::perms::none);
    const int locked = test::runUnprivileged(h.path(), [&] {
        const auto items = S::containerItems(h.path(), h.installed, h.rules(), S::kContainerMinSize);
        if (items.size() != 1) return 1;
        return (items[0].detail == L("item.detail.residualUnreadable") && items[0].readOnly &&
                !items[0].leftoverEvidence)
                   ? 0
                   : 2;
    });
    EXPECT_EQ(locked, 0);
}

TEST(AppResidualCollectors, NoContainersFolderNoFindings) {
    Home h;
    // With a floor of 0 the size cannot be what empties the result. A missing folder means no
    // findings, while an unreadable one is reported.
    EXPECT_TRUE(S::containerItems(h.path(), h.installed, h.rules(), 0).empty());
    EXPECT_TRUE(S::associatedItems(h.path(), h.installed, h.rules()).empty());
    EXPECT_TRUE(S::sharedItems(h.path(), h.installed, h.previous).empty());
}

TEST(AppResidualCollectors, AssociatedFilesOfOneIdentifierAreOneFinding) {
    Home h;
    h.dir.write("Library/Preferences/com.example.app.plist", "prefs");
    h.dir.mkdir("Library/Saved Application State/com.example.app.savedState");
    h.dir.write("Library/Saved Application State/com.example.app.savedState/windows.plist", "state");
    h.dir.write("Library/Preferences/com.kept.app.plist", "installed");
    // No inventory entry names this identifier, so no rule covers it and the file is not presented
    // as a leftover.
    h.dir.write("Library/Preferences/com.unattributed.app.plist", "nobody");

    const auto items = S::associatedItems(h.path(), h.installed, h.rules());
    ASSERT_EQ(items.size(), 1u);
    const ScanItem& item = items[0];
    EXPECT_EQ(item.name, "com.example.app");
    EXPECT_EQ(item.url, FileUrl::file(h.dir / "Library/Preferences/com.example.app.plist"));
    // The preferences file is the item's main location and the saved state folder follows as an
    // extra one. Evidence paths keep that order, which the index 1 below relies on.
    EXPECT_EQ(
        item.extraURLs,
        std::vector<FileUrl>{FileUrl::directory(h.dir / "Library/Saved Application State/com.example.app.savedState")});
    EXPECT_EQ(item.detail, L("item.detail.associatedResiduals"));
    // Files are counted, not locations: the plist and the one file inside the saved state folder.
    EXPECT_EQ(item.fileCount, 2);
    EXPECT_FALSE(item.readOnly);
    EXPECT_EQ(item.cost, CostTag::needsConfirm);
    ASSERT_EQ(item.leftoverEvidence->paths.size(), 2u);
    EXPECT_EQ(item.leftoverEvidence->paths[1].relativePath,
              "Library/Saved Application State/com.example.app.savedState");
    EXPECT_TRUE(S::validate(item, h.path(), h.installed, {}));

    // An empty, readable file is no finding.
    test::TempDir other;
    // The rules are the same and would match this file, so it is the zero size that leaves it out.
    other.write("Library/Preferences/com.example.app.plist", "");
    EXPECT_TRUE(S::associatedItems(other.path(), h.installed, h.rules()).empty());
}

TEST(AppResidualCollectors, GroupContainersAreShownNeverCleaned) {
    Home h;
    auto gone = app("com.example.app", "Example");
    // Of these three groups only the first may be shown. The second carries an Apple identifier
    // behind its prefix, and the third is also used by the installed app.
    gone.appGroupIDs = V{"group.com.example", "ABCDE.com.apple.shared", "group.com.shared"};
    gone.identityEvidenceComplete = true;
    auto unsure = app("com.unsure.app", "Unsure");
    // The completeness flag is left unset here, so this app's group list is not relied on and its
    // group container is not shown.
    unsure.appGroupIDs = V{"group.com.unsure"};
    auto kept = app("com.kept.app", "Kept");
    // The matching entry in h.installed has no groups, so the claim on the shared group has to be
    // found through this previous inventory.
    kept.appGroupIDs = V{"group.com.shared"};
    const std::vector<AppInventoryEntry> previous = {gone, unsure, kept};
    for (const char* g : {"group.com.example", "ABCDE.com.apple.shared", "group.com.shared", "group.com.unsure"}) {
        h.dir.write(std::string("Library/Group Containers/") + g + "/data", "data");
    }
    const auto items = S::sharedItems(h.path(), h.installed, previous);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "group.com.example");
    EXPECT_EQ(items[0].detail, L("uninstall.neverTouch"));
    // Even the group container that passes all these conditions is for display: it is read-only,
    // has no evidence and so cannot validate.
    EXPECT_TRUE(items[0].readOnly);
    EXPECT_FALSE(items[0].leftoverEvidence);
    EXPECT_FALSE(S::validate(items[0], h.path(), h.installed, {}));
}

TEST(AppResidualCollectors, MeasureNeverFollowsLinks) {
    test::TempDir dir;
    dir.writeSized("c/a", 8192);
    dir.write("c/" + std::string(test::kMetadataFile), "meta");
    dir.write("c/sub/" + std::string(test::kMetadataFile), "deeper");
    fs::create_symlink(dir / "c/a", dir / "c/link");
    fs::create_directory_symlink(dir / "c", dir / "linkdir");
    dir.mkdir("empty");

    // The names to leave out apply directly under the measured folder and not deeper, so a
    // same-named file in a subfolder still counts as data.
    const auto m = S::measure(dir / "c", {test::kMetadataFile});
    EXPECT_TRUE(m.complete);
    EXPECT_EQ(m.count, 2);  // "a" and the deeper metadata file
    EXPECT_GE(m.size, 8192);
    // A link given as the root and a missing path are both incomplete, whereas an empty folder
    // below is complete with the same zeros. Callers need the flag to tell "nothing there" from
    // "could not look".
    EXPECT_EQ(S::measure(dir / "linkdir", {}), (S::Measurement{0, 0, false}));
    EXPECT_EQ(S::measure(dir / "missing", {}), (S::Measurement{0, 0, false}));
    EXPECT_EQ(S::measure(dir / "empty", {}), (S::Measurement{0, 0, true}));
    // A plain file can be measured directly and counts as one.
    const auto file = S::measure(dir / "c/a", {});
    EXPECT_EQ(file.count, 1);
    EXPECT_TRUE(file.complete);
}

}  // namespace AppResidualCollectorsTest
}  // namespace tessary
