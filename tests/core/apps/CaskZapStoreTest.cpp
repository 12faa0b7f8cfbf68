/*
 * Checks how a JSON table of uninstall rules is decoded, how an app's paths are looked up in it,
 * and which folders count as shared between apps. Most tests write a table into a temporary folder
 * or build entries with withPaths, then hand them to CaskZapStore as an explicit list. Only the
 * last assertions use the entries the store holds itself, which replaceEntries sets and the paths
 * overload without a list reads.
 */
#include "core/apps/CaskZapStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "support/TempDir.h"

namespace tessary {
namespace CaskZapStoreTest {

using Action = CaskPathRule::Action;

// Inserts `entries` as raw JSON without escaping, so callers pass complete objects and can also
// pass deliberately malformed ones.
std::string table(int version, const std::string& entries) {
    return "{\"schemaVersion\":" + std::to_string(version) + ",\"entries\":[" + entries + "]}";
}

// One entry covers several decoding rules at once: an unknown key, a null URL, one path listed
// under two actions, and an rmdir rule.
const std::string kEntry =
    R"({"token":"sky","names":["Sky Notes"],"quitIDs":["org.skyware.notes"],"sourceURL":null,"extra":1,)"
    R"("rules":[{"path":"~/Library/Preferences/org.skyware.notes.plist","action":"trash","section":"zap"},)"
    R"({"path":"~/Library/Application Support/Sky","action":"delete","section":"zap"},)"
    R"({"path":"~/Library/Preferences/org.skyware.notes.plist","action":"delete","section":"zap"},)"
    R"({"path":"~/Library/Application Support/Skyware","action":"rmdir","section":"zap"}]})";

TEST(CaskZapStore, DecodesStrictlyAndOnlyVersionTwo) {
    test::TempDir dir;
    auto good = CaskZapStore::load(dir.write("t.json", table(2, kEntry)));
    ASSERT_EQ(good.size(), 1u);
    EXPECT_EQ(good[0].token, "sky");
    EXPECT_FALSE(good[0].sourceURL);
    EXPECT_EQ(good[0].rules.at(1).action, Action::delete_);
    // Four rules give two paths: the repeated plist appears once, the rmdir folder is left out,
    // and the result is sorted, since the plist comes first in the table.
    EXPECT_EQ(good[0].paths(), (std::vector<std::string>{"~/Library/Application Support/Sky",
                                                         "~/Library/Preferences/org.skyware.notes.plist"}));

    // Apart from the plain text, each is valid JSON with one defect: a version other than 2 or
    // none, an action in the wrong case, a missing quitIDs, or a string where names needs an
    // array.
    const std::vector<std::string> unusable = {
        table(1, kEntry),
        table(3, kEntry),
        R"({"entries":[]})",
        table(2, R"({"token":"a","names":[],"quitIDs":[],"rules":[{"path":"x","action":"Trash","section":"zap"}]})"),
        table(2, R"({"token":"a","names":[],"rules":[]})"),
        table(2, R"({"token":"a","names":"A","quitIDs":[],"rules":[]})"),
        "not json",
    };
    for (const auto& text : unusable) {
        EXPECT_TRUE(CaskZapStore::load(dir.write("bad.json", text)).empty()) << text;
    }
    EXPECT_TRUE(CaskZapStore::load(dir / "missing.json").empty());

    // The rmdir rule is still kept in `rules`; only paths() passes over it.
    auto onlyRmdir = CaskZapEntry::withPaths("x", {}, {}, {});
    onlyRmdir.rules.push_back({"~/Library/Caches/X", Action::rmdir, "zap"});
    EXPECT_TRUE(onlyRmdir.paths().empty());
}

TEST(CaskZapStore, LookupByNameThenUniqueBundleIdentifier) {
    // The name asked for is lowercased before it meets a token: "Sky" finds the token "sky", but
    // "caps" misses "Caps". Display names and bundle identifiers match in any case, as "SKY NOTES"
    // and "com.example.solo" show.
    const std::vector<CaskZapEntry> entries = {
        CaskZapEntry::withPaths("sky", {"Sky Notes"}, {"org.skyware.notes"}, {"~/a"}),
        CaskZapEntry::withPaths("other", {"Sky Notes"}, {"com.example.shared"}, {"~/b"}),
        CaskZapEntry::withPaths("Caps", {}, {"com.example.shared"}, {"~/c"}),
        CaskZapEntry::withPaths("solo", {}, {"COM.Example.Solo"}, {"~/d"}),
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(CaskZapStore::paths(entries, "SKY NOTES", std::nullopt), V{"~/a"});  // first of two name matches
    EXPECT_EQ(CaskZapStore::paths(entries, "Sky", "com.example.solo"), V{"~/a"});  // name wins
    EXPECT_EQ(CaskZapStore::paths(entries, "caps", std::nullopt), V{});            // tokens compare as stored
    EXPECT_EQ(CaskZapStore::paths(entries, "Nothing", "com.example.solo"), V{"~/d"});
    EXPECT_EQ(CaskZapStore::paths(entries, "Nothing", "com.example.shared"), V{});  // two entries quit it
    EXPECT_EQ(CaskZapStore::paths(entries, "Nothing", std::nullopt), V{});
}

TEST(CaskZapStore, SharedParents) {
    const std::filesystem::path home = "/Users/u";
    struct Case {
        const char* path;
        bool shared;
    };
    // Vendor folders count only directly below certain Library folders, in any case and after the
    // path is normalised, so a trailing slash or ".." changes nothing. Google/Chrome is one app's
    // own, and Containers/Adobe is not shared. Below Group Containers depth does not matter, but
    // that folder itself is not shared.
    const std::vector<Case> cases = {
        {"/Users/u/Library/Application Support/Google", true},
        {"/Users/u/Library/Application Support/Google/", true},
        {"/Users/u/Library/Application Support/Google/Chrome", false},
        {"/Users/u/Library/Caches/JetBrains", true},
        {"/Users/u/Library/Logs/MICROSOFT", true},
        {"/Users/u/Library/Preferences/Adobe", true},
        {"/Users/u/Library/Containers/Adobe", false},
        {"/Users/u/Library/Group Containers/group.com.example", true},
        {"/Users/u/Library/Group Containers/x/y/z", true},
        {"/Users/u/Library/Group Containers", false},
        {"/Users/u/Library/Caches/../Caches/Google", true},
    };
    for (const auto& c : cases) EXPECT_EQ(CaskZapStore::isSharedParent(c.path, home), c.shared) << c.path;
}

// The table the product ships.
TEST(CaskZapStore, ShippedTableLoads) {
    // The environment variable takes precedence over the path compiled into the test.
    const char* env = std::getenv("TESSARY_RESOURCES");
    const char* res = env != nullptr ? env : TESSARY_SOURCE_RESOURCES;
    const auto entries = CaskZapStore::load(std::filesystem::path(res) / "CaskZap.json");
    // A failed load returns an empty list, and the loop below would then pass without checking
    // anything.
    ASSERT_GE(entries.size(), 30u);
    std::set<std::string> tokens;
    for (const auto& e : entries) {
        EXPECT_TRUE(tokens.insert(e.token).second) << e.token;
        EXPECT_FALSE(e.names.empty()) << e.token;
        EXPECT_FALSE(e.paths().empty()) << e.token;
        for (const auto& p : e.paths()) EXPECT_TRUE(p.starts_with("~/") || p.starts_with("/")) << p;
    }
    const auto firefox = CaskZapStore::paths(entries, "Firefox", std::nullopt);
    EXPECT_NE(std::find(firefox.begin(), firefox.end(), "~/Library/Preferences/org.mozilla.firefox.plist"),
              firefox.end());
    // Equal results also prove that exactly one shipped entry quits this identifier, as an
    // ambiguous one would give no paths.
    EXPECT_EQ(CaskZapStore::paths(entries, "Unknown Name", "org.mozilla.firefox"), firefox);

    CaskZapStore::replaceEntries({CaskZapEntry::withPaths("t", {"T App"}, {}, {"~/x"})});
    EXPECT_EQ(CaskZapStore::paths("t app", std::nullopt), std::vector<std::string>{"~/x"});
}

}  // namespace CaskZapStoreTest
}  // namespace tessary
