/*
 * Checks how device support folders are read, ranked and offered for cleaning. Folder names are
 * parsed into an optional model, a version and an optional build, and the ordering of those values
 * decides which copy counts as newest. The last test builds a temporary home and follows the same
 * rules through to the finished scan items.
 */
#include "core/scan/DeviceSupport.h"

#include <gtest/gtest.h>

#include <map>

#include "ScanFixture.h"
#include "core/i18n/Localization.h"
#include "core/scan/ItemHelpers.h"

namespace tessary::ScanEngine {
namespace DeviceSupportTest {

namespace fs = std::filesystem;
using namespace tessary::test;

TEST(DeviceSupport, ParsesFolderNames) {
    struct Case {
        const char* name;
        // An outer nullopt means the name is refused, as with five number parts. "17.2 ()" is
        // accepted, but its empty brackets give no build rather than an empty one.
        std::optional<DeviceSupportVersion> expected;
    } cases[] = {
        {"17.2 (21C62)", DeviceSupportVersion{std::nullopt, "17.2", "21C62"}},
        {"iPhone15,2 17.2.1 (21C66)", DeviceSupportVersion{"iPhone15,2", "17.2.1", "21C66"}},
        {"17.2", DeviceSupportVersion{std::nullopt, "17.2", std::nullopt}},
        {"17", DeviceSupportVersion{std::nullopt, "17", std::nullopt}},
        {"  17.2   (21C62) ", DeviceSupportVersion{std::nullopt, "17.2", "21C62"}},
        {"17.2 ()", DeviceSupportVersion{std::nullopt, "17.2", std::nullopt}},
        {"17.2.1.3.4", std::nullopt},
        {"Simulator Runtime", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDeviceSupportName(c.name), c.expected) << c.name;
}

TEST(DeviceSupport, NewerComparesVersionsNumericallyThenBuilds) {
    // Dereferences without a check, so pass only names that parse.
    auto v = [](const char* n) { return *parseDeviceSupportName(n); };
    EXPECT_TRUE(isNewer(v("17.10"), v("17.9")));
    EXPECT_FALSE(isNewer(v("17.9"), v("17.10")));
    EXPECT_TRUE(isNewer(v("17.10"), v("17.2")));
    EXPECT_TRUE(isNewer(v("17.2 (21C62)"), v("17.2 (21C52)")));
    // With equal versions, a missing build does not outrank a known one.
    EXPECT_FALSE(isNewer(v("17.2"), v("17.2 (21C62)")));
    EXPECT_FALSE(isNewer(v("17.2 (21C62)"), v("17.2 (21C62)")));
}

TEST(DeviceSupport, OffersOlderVersionsAndKeepsTheNewestPerModel) {
    TempDir t;
    const fs::path home = t.path();
    const std::string ios = "Library/Developer/Xcode/iOS DeviceSupport/";
    allocate(t, ios + "17.9 (21A1)/s", 10 * kMiB);
    allocate(t, ios + "17.10 (21B1)/s", 4 * kKiB);  // newest, below the floor
    allocate(t, ios + "17.1 (21B74)/s", 10 * kMiB - 4 * kKiB);
    allocate(t, ios + "iPhone15,2 17.2 (21C62)/s", 10 * kMiB);
    allocate(t, ios + "Symbols/s", 10 * kMiB);
    allocate(t, ios + "Small/s", 4 * kKiB);
    allocate(t, ios + ".hidden 1.0/s", 10 * kMiB);
    allocate(t, ios + "16.0", 10 * kMiB);  // a plain file
    // The link's target reaches the floor, so following it would add a sixth item.
    fs::create_directory_symlink(home / (ios + "17.9 (21A1)"), home / (ios + "15.0"));
    allocate(t, "Library/Developer/Xcode/watchOS DeviceSupport/10.2 (A)/s", 10 * kMiB);
    allocate(t, "Library/Developer/Xcode/watchOS DeviceSupport/10.1 (A)/s", 10 * kMiB);

    auto items = deviceSupportItems(home, 10 * kMiB);
    std::map<std::string, ScanItem> byName;
    for (const auto& i : items) byName[i.name] = i;
    // Counted on the vector because the map would merge equal names; stopping here also guards the
    // indexing below.
    ASSERT_EQ(items.size(), 5u);
    // Platform by platform: plain folders first, then readable ones.
    EXPECT_EQ(items[0].name, "Symbols");
    EXPECT_TRUE(items[3].name.starts_with("watchOS") && items[4].name.starts_with("watchOS"));

    const auto& older = byName.at("iOS 17.9 (21A1)");
    EXPECT_TRUE(older.recommend);
    // 17.10 is too small to be offered, yet it is still the version 17.9 is measured against, so
    // the newest must be picked before the size floor applies.
    EXPECT_EQ(older.detail, L("item.detail.deviceSupportOlderFmt", "iOS 17.10"));
    EXPECT_EQ(older.section, "Xcode");
    EXPECT_EQ(older.cost, CostTag::rebuildable);
    EXPECT_EQ(older.size, 10 * kMiB);

    // 17.2 is older than 17.10 but is the only version for its model, so it counts as the latest
    // there.
    const auto& model = byName.at("iPhone15,2 \u00B7 iOS 17.2 (21C62)");
    EXPECT_FALSE(model.recommend);
    EXPECT_EQ(model.detail, L("item.detail.deviceSupportLatest"));

    const auto& plain = byName.at("Symbols");
    EXPECT_FALSE(plain.recommend);
    EXPECT_EQ(plain.detail, L("item.detail.deviceSymbols"));

    EXPECT_TRUE(byName.at("watchOS 10.1 (A)").recommend);
    EXPECT_FALSE(byName.at("watchOS 10.2 (A)").recommend);
    // A floor of 0 rules out size as the reason for the empty result.
    EXPECT_TRUE(deviceSupportItems(t / "nohome", 0).empty());
}

}  // namespace DeviceSupportTest
}  // namespace tessary::ScanEngine
