/*
 * Checks the inventory entry as a value: the key that identifies an app, the identifiers it
 * answers for, and its JSON form. The JSON test writes entries, reads them back and compares them
 * whole, then feeds in broken objects that must be refused.
 */
#include "core/apps/AppInventoryEntry.h"

#include <gtest/gtest.h>

namespace tessary {
namespace AppInventoryEntryTest {

TEST(AppInventoryEntry, IdentityKeyAndAllBundleIDs) {
    // Without a bundle identifier the key falls back to the app name, lower-cased in the same way
    // as an identifier would be.
    AppInventoryEntry noID{.appName = "Sky NOTES"};
    EXPECT_EQ(noID.identityKey(), "sky notes");
    EXPECT_TRUE(noID.allBundleIDs().empty());

    AppInventoryEntry e{.bundleID = "com.example.App", .appName = "App"};
    e.extensionBundleIDs = std::vector<std::string>{"com.example.App.widget", "com.example.App"};
    EXPECT_EQ(e.identityKey(), "com.example.app");
    // The app's own identifier comes first and duplicates stay, so a caller that needs a set must
    // build one.
    EXPECT_EQ(e.allBundleIDs(),
              (std::vector<std::string>{"com.example.App", "com.example.App.widget", "com.example.App"}));
}

TEST(AppInventoryEntry, JsonRoundTripAndStrictness) {
    AppInventoryEntry bare{.appName = "Tool", .dataDirs = {"Tool"}};
    // The fraction .25 is exact in binary, so the date can be compared for equality after the
    // round trip.
    bare.lastSeen = *Json::dateFromReferenceSeconds(789012345.25);
    const Json::Value j = Json::write(bare);
    EXPECT_EQ(j.size(), 3u);  // optionals left out
    EXPECT_DOUBLE_EQ(j.at("lastSeen").get<double>(), 789012345.25);
    EXPECT_EQ(Json::decode<AppInventoryEntry>(j).value(), bare);

    AppInventoryEntry full = bare;
    full.bundleID = "com.example.tool";
    full.executable = "tool";
    full.displayName = "Tool";
    // An empty list is still a present value: it must be written and read back as empty, not as
    // absent. With it, the seven optionals and three required fields make the ten keys below.
    full.extensionBundleIDs = std::vector<std::string>{};
    full.appGroupIDs = std::vector<std::string>{"group.com.example"};
    full.identityEvidenceComplete = false;
    full.residualPaths = std::vector<std::string>{"Library/Preferences/com.example.tool.plist"};
    EXPECT_EQ(Json::write(full).size(), 10u);
    EXPECT_EQ(Json::parse<AppInventoryEntry>(Json::encode(full)).value(), full);

    // Null optionals read as absent; unknown keys are ignored.
    auto withNull = Json::parse<AppInventoryEntry>(
        R"({"appName":"A","dataDirs":[],"lastSeen":0,"bundleID":null,"appGroupIDs":null,"other":true})");
    ASSERT_TRUE(withNull.has_value());
    EXPECT_FALSE(withNull->bundleID);

    // The first three objects each lack one required key. The others have a value of the wrong
    // type, and the number 1 does not pass for a boolean.
    for (const char* bad :
         {R"({"dataDirs":[],"lastSeen":0})", R"({"appName":"A","lastSeen":0})", R"({"appName":"A","dataDirs":[]})",
          R"({"appName":"A","dataDirs":[1],"lastSeen":0})", R"({"appName":"A","dataDirs":[],"lastSeen":"x"})",
          R"({"appName":"A","dataDirs":[],"lastSeen":0,"identityEvidenceComplete":1})"}) {
        EXPECT_FALSE(Json::parse<AppInventoryEntry>(bad).has_value()) << bad;
    }
}

}  // namespace AppInventoryEntryTest
}  // namespace tessary
