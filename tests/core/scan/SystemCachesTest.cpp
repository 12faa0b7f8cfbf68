/*
 * Lays out caches, logs and photo libraries as allocated files in a temporary directory and checks
 * which of them become items, with sizes placed on or just below the floors. Entries that must be
 * left out for their name or for being a link are made larger than the floor, so size cannot be
 * the cause. The last tests cover the sort order and the name lookups.
 */
#include "core/scan/SystemCaches.h"

#include <gtest/gtest.h>

#include <map>

#include "ScanFixture.h"
#include "core/i18n/Localization.h"
#include "core/scan/ItemHelpers.h"

namespace tessary::ScanEngine {
namespace SystemCachesTest {

namespace fs = std::filesystem;
using namespace tessary::test;
using namespace std::chrono_literals;

TEST(SystemCaches, AdministratorItemsHonourNamesLinksAndFloors) {
    TempDir t;
    const auto roots = SystemLocations::Roots::under(t.path());
    const std::string caches = "Library/Caches/";
    // Each of these holds twice the 10 MiB floor, so the name alone keeps it out. The upper-case
    // one shows that case is ignored, and com.apple.Spotlight2 below shows that
    // com.apple.Spotlight is matched whole.
    for (const char* name : {".cache", "Aerial", "COM.APPLE.ICONSERVICES.store", "com.apple.Spotlight"}) {
        allocate(t, caches + name + "/f", 20 * kMiB);
    }
    allocate(t, caches + "com.apple.Spotlight2/f", 10 * kMiB);
    allocate(t, caches + "less/f", 10 * kMiB - 4 * kKiB);
    allocate(t, "elsewhere/big/f", 20 * kMiB);
    fs::create_directory_symlink(t / "elsewhere/big", t / (caches + "link"));
    allocate(t, "Library/Logs/app/x.txt", 5 * kMiB);
    // big.bin is large but has no log name, so just the 4 MiB of system.log count, 1 MiB under the
    // log floor.
    allocate(t, "private/var/log/big.bin", 30 * kMiB);
    allocate(t, "private/var/log/system.log", 4 * kMiB);
    allocate(t, "private/var/db/diagnostics/a", 50 * kMiB - 4 * kKiB);

    auto items = adminSystemItems(roots, 10 * kMiB, 5 * kMiB, 50 * kMiB);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].url.path, t / (caches + "com.apple.Spotlight2"));
    EXPECT_EQ(items[0].name, humanize("com.apple.Spotlight2"));
    EXPECT_EQ(items[0].detail, L("item.detail.adminRequiredFmt", L("item.detail.adminSystemCache")));
    EXPECT_EQ(items[0].adminCleanup, AdminCleanupAction::removeContents);
    EXPECT_FALSE(items[0].recommend);
    EXPECT_EQ(items[1].adminCleanup, AdminCleanupAction::removeFiles);
    EXPECT_EQ(items[1].size, 5 * kMiB);

    // 4 + 1 MiB lifts the logs to their 5 MiB floor, and one 4 KiB block lifts diagnostics to
    // exactly 50 MiB, so two more items follow the first two.
    allocate(t, "private/var/log/kernel_log.1", 1 * kMiB);
    allocate(t, "private/var/db/diagnostics/b", 4 * kKiB);
    items = adminSystemItems(roots, 10 * kMiB, 5 * kMiB, 50 * kMiB);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[2].adminCleanup, AdminCleanupAction::removeLogFiles);
    EXPECT_EQ(items[2].size, 5 * kMiB);
    EXPECT_EQ(items[2].fileCount, 2);
    EXPECT_EQ(items[3].adminCleanup, AdminCleanupAction::eraseUnifiedLog);

    EXPECT_TRUE(adminSystemItems(SystemLocations::Roots::under(t / "none"), 0, 0, 0).empty());
}

TEST(SystemCaches, UserLogsWithoutTheProgramsOwnLogFolder) {
    TempDir t;
    allocate(t, "Logs/a.log", 6 * kMiB);
    allocate(t, "Logs/Morvanta/ours.log", 96 * kMiB);
    // Just the 6 MiB outside the kept subfolder are measured. That is too little for a floor of 7
    // MiB, though the whole tree holds 102 MiB, and enough for the floor of 5 MiB below.
    EXPECT_FALSE(userLogsItem(t / "Logs", "Logs", "d", std::nullopt, CostTag::rebuildable, 7 * kMiB));
    auto item = userLogsItem(t / "Logs", "Logs", "d", "s", CostTag::needsConfirm, 5 * kMiB);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->size, 6 * kMiB);
    EXPECT_EQ(item->fileCount, 1);
    EXPECT_EQ(item->keepRoot, true);
    // The item names the child to spare, in line with its size, which leaves that child out.
    EXPECT_EQ(item->keepChildren, std::vector<std::string>{"Morvanta"});
    EXPECT_EQ(item->cost, CostTag::needsConfirm);
}

TEST(SystemCaches, PhotoLibrarySyncCaches) {
    TempDir t;
    allocate(t, "Pictures/Family.photoslibrary/iPod Photo Cache/f", 12 * kMiB);
    allocate(t, "Pictures/Small.photoslibrary/iPod Photo Cache/f", 8 * kMiB);
    // Exactly 10 MiB and an upper-case extension still count, while 8 MiB does not. The linked
    // cache and the folder without a library extension lead to 20 MiB each and are left out all
    // the same.
    allocate(t, "Pictures/Old.APLIBRARY/iPod Photo Cache/f", 10 * kMiB);
    allocate(t, "elsewhere/f", 20 * kMiB);
    t.mkdir("Pictures/Linked.photoslibrary");
    fs::create_directory_symlink(t / "elsewhere", t / "Pictures/Linked.photoslibrary/iPod Photo Cache");
    allocate(t, "Pictures/Other/iPod Photo Cache/f", 20 * kMiB);
    auto items = photoLibrarySyncCacheItems(t / "Pictures");
    std::map<std::string, ScanItem> byName;
    for (const auto& i : items) byName[i.name] = i;
    ASSERT_EQ(items.size(), 2u);
    ASSERT_TRUE(byName.contains(L("item.name.ipodPhotoCacheInLibraryFmt", "Family")));
    ASSERT_TRUE(byName.contains(L("item.name.ipodPhotoCacheInLibraryFmt", "Old")));
    EXPECT_EQ(byName.begin()->second.section, "\u5E94\u7528\u7F13\u5B58");
}

TEST(SystemCaches, SystemCacheOrder) {
    const Date now = std::chrono::system_clock::now();
    auto item = [](std::string name, std::optional<std::string> section, std::int64_t size,
                   std::optional<Date> date = std::nullopt, std::string path = "/p") {
        return ScanItem{.url = FileUrl::directory(path),
                        .name = std::move(name),
                        .size = size,
                        .section = std::move(section),
                        .modifiedDate = date};
    };
    std::vector<ScanItem> items = {
        item("none", std::nullopt, 100 * kMiB),
        item("app", "\u5E94\u7528\u7F13\u5B58", 1),
        item("xcodeSmall", "Xcode", 1, std::nullopt, "/b"),
        item("xcodeSmallA", "Xcode", 1, std::nullopt, "/a"),
        item("xcodeBig", "Xcode", 5),
        item("ddYoung", "DerivedData", 5 * 1024 * kMiB, now - 48h),
        item("ddUndated", "DerivedData", 9 * 1024 * kMiB),
        item("ddOld", "DerivedData", kMiB, now - 40 * 24h),
        item("ddWeek", "DerivedData", kMiB, now - 8 * 24h),
        item("ddFuture", "DerivedData", kMiB, now + 1h),
    };
    // Sections come in the order DerivedData, Xcode, app caches, none, whatever the sizes. Within
    // DerivedData the oldest date leads, and the undated item comes last despite its 9 GiB. Within
    // Xcode the larger size leads and equal sizes fall back to the path, so /a precedes /b.
    sortSystemCacheItems(items, now);
    std::vector<std::string> names;
    for (const auto& i : items) names.push_back(i.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ddOld", "ddWeek", "ddYoung", "ddFuture", "ddUndated", "xcodeBig",
                                               "xcodeSmallA", "xcodeSmall", "app", "none"}));
}

TEST(SystemCaches, NameTables) {
    EXPECT_TRUE(knownDotCaches().contains("fontconfig"));
    EXPECT_FALSE(knownDotCaches().contains("pip"));
    TempDir t;
    t.write("venv/pyvenv.cfg");
    t.mkdir("plain");
    EXPECT_TRUE(isPythonVirtualEnvironment(t / "venv"));
    EXPECT_FALSE(isPythonVirtualEnvironment(t / "plain"));
}

}  // namespace SystemCachesTest
}  // namespace tessary::ScanEngine
