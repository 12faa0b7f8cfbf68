/*
 * Checks the stored forms of DirEvidence and AppResidualEvidence by writing a value, reading it
 * back and comparing, then by damaging one key at a time and expecting a refusal. DirEvidence
 * requires all its keys even when they hold nothing, while AppResidualEvidence has optional ones
 * that are left out when unset.
 */
#include "core/model/DirEvidence.h"

#include <gtest/gtest.h>

#include "core/model/AppResidualEvidence.h"
#include "core/support/Json.h"

namespace tessary {
namespace DirEvidenceTest {

TEST(DirEvidence, EmptyEvidenceHasAllFiveKeys) {
    const Json::Value j = Json::write(DirEvidence{});
    // Empty lists and maps are written as such, since leaving them out would make the evidence
    // unreadable under the test below.
    EXPECT_EQ(j, Json::parseText(R"({"extensions":{},"topChildren":[],"markers":[],"namingPattern":"unknown",
                                     "descendants":[]})")
                     .value());
    auto back = Json::decode<DirEvidence>(j);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, DirEvidence{});
}

TEST(DirEvidence, EveryKeyIsRequired) {
    const DirEvidence e{.extensions = {{"png", 2}},
                        .topChildren = {"a"},
                        .markers = {"package.json"},
                        .namingPattern = "human",
                        .descendants = {{.path = "/x/y", .sizeBytes = 10, .fileCount = 2}}};
    auto back = Json::decode<DirEvidence>(Json::write(e));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, e);
    for (const char* key : {"extensions", "topChildren", "markers", "namingPattern", "descendants"}) {
        Json::Value j = Json::write(e);
        j.erase(key);
        EXPECT_FALSE(Json::decode<DirEvidence>(j)) << key;
    }
    // The same rule one level down: a descendant that lacks a key fails the evidence that holds
    // it.
    for (const char* key : {"path", "sizeBytes", "fileCount"}) {
        Json::Value j = Json::write(e);
        j["descendants"][0].erase(key);
        EXPECT_FALSE(Json::decode<DirEvidence>(j)) << key;
    }
    Json::Value j = Json::write(e);
    // A count with a fraction is refused, not cut down to 2.
    j["extensions"]["png"] = 2.5;
    EXPECT_FALSE(Json::decode<DirEvidence>(j));
}

TEST(DirEvidence, ListOrderCountsMapOrderDoesNot) {
    // Lists compare by position, so the same children in another order are different evidence.
    // Extensions compare by content, whichever key was inserted first.
    DirEvidence a{.extensions = {}, .topChildren = {"a", "b"}};
    DirEvidence b{.extensions = {}, .topChildren = {"b", "a"}};
    EXPECT_NE(a, b);
    DirEvidence c;
    c.extensions["jpg"] = 1;
    c.extensions["mov"] = 2;
    DirEvidence d;
    d.extensions["mov"] = 2;
    d.extensions["jpg"] = 1;
    EXPECT_EQ(c, d);
}

TEST(AppResidualEvidence, RoundTripAndOptionalContainerIdentifier) {
    // One path with a container identifier and one without, to show both written forms in a single
    // document.
    AppResidualEvidence e{
        .bundleIDs = {"com.a"},
        .appNames = {"A"},
        .paths = {
            {.relativePath = "Library/Preferences/com.a.plist", .device = 1, .inode = 2},
            {.relativePath = "Library/Containers/0A1B", .device = 1, .inode = 3, .containerIdentifier = "com.a"}}};
    const Json::Value j = Json::write(e);
    EXPECT_FALSE(j["paths"][0].contains("containerIdentifier"));
    EXPECT_EQ(j["paths"][1]["containerIdentifier"], "com.a");
    auto back = Json::decode<AppResidualEvidence>(j);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, e);
    EXPECT_FALSE(back->paths[0].containerIdentifier);

    for (const char* key : {"bundleIDs", "appNames", "paths"}) {
        Json::Value bad = j;
        bad.erase(key);
        EXPECT_FALSE(Json::decode<AppResidualEvidence>(bad)) << key;
    }
    Json::Value negative = j;
    // The inode is unsigned: -1 must be refused, because wrapped around it would become the
    // largest 64-bit number, which is a valid inode value here.
    negative["paths"][0]["inode"] = -1;
    EXPECT_FALSE(Json::decode<AppResidualEvidence>(negative));

    // A desktop app's leftover keeps its kind through a stored scan.
    EXPECT_FALSE(j.contains("desktopAppKind"));
    AppResidualEvidence desktop = e;
    desktop.desktopAppKind = "flatpak";
    const auto stored = Json::decode<AppResidualEvidence>(Json::write(desktop));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->desktopAppKind, std::optional<std::string>("flatpak"));
}

}  // namespace DirEvidenceTest
}  // namespace tessary
