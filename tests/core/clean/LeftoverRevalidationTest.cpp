/*
 * Takes two app containers from the leftover scan, brings one of the apps back, and cleans both
 * with the standard services. The scanner's own items go to DiskCleanWorker::clean unaltered, so
 * the evidence the scan attaches has to be what the later check understands.
 */
#include <gtest/gtest.h>

#include "core/apps/AppResidualScanner.h"
#include "core/clean/CleanServices.h"
#include "core/clean/DiskCleanWorker.h"
#include "support/TempDir.h"

namespace tessary {
namespace LeftoverRevalidationTest {

namespace fs = std::filesystem;
using test::TempDir;

// The standard services re-check a removed app's leftover against the apps
// installed at the moment of deletion, not at scan time.
TEST(LeftoverRevalidation, DeletedOnlyWhileNoInstalledAppOwnsIt) {
    TempDir t;
    Environment env;
    env.home = t / "home";
    env.systemRoot = t / "root";
    fs::create_directories(env.systemRoot / "Applications");
    // Each blob is 2 MiB, twice the 1 MiB (1 << 20) given to containerItems below, and both
    // containers are listed.
    t.writeSized("home/Library/Containers/com.example.app/Data/blob", 2 << 20);
    t.writeSized("home/Library/Containers/com.other.app/Data/blob", 2 << 20);

    AppInventoryEntry previous;
    previous.bundleID = "com.example.app";
    previous.appName = "Example";
    AppInventoryEntry other = previous;
    other.bundleID = "com.other.app";
    other.appName = "Other";
    const auto rules = AppResidualScanner::rules({}, {}, {previous, other}, {});
    const auto items = AppResidualScanner::containerItems(env.home, {}, rules, 1 << 20);
    ASSERT_EQ(items.size(), 2u);
    // The scan's order is not relied on; the items are told apart by name.
    const ScanItem& example = items[0].name == "com.example.app" ? items[0] : items[1];
    const ScanItem& otherItem = items[0].name == "com.example.app" ? items[1] : items[0];

    // The app comes back before the cleanup: its container is kept.
    t.write("root/Applications/Example.app/Contents/Info.plist",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
            "<string>com.example.app</string></dict></plist>");
    const CleanServices services = CleanServices::standard(env);
    auto kept = DiskCleanWorker::clean(example, services);
    ASSERT_TRUE(kept.failure.has_value());
    // The item is as the scan left it. What changed is that an installed bundle now carries the
    // same identifier.
    EXPECT_EQ(kept.failure->reason, CleanFailure::Reason::changed);
    EXPECT_TRUE(fs::exists(env.home / "Library/Containers/com.example.app/Data/blob"));

    // No bundle with this identifier was installed, so the same services let this container go.
    auto removed = DiskCleanWorker::clean(otherItem, services);
    EXPECT_FALSE(removed.failure.has_value());
    EXPECT_FALSE(fs::exists(env.home / "Library/Containers/com.other.app/Data/blob"));
}

}  // namespace LeftoverRevalidationTest
}  // namespace tessary
