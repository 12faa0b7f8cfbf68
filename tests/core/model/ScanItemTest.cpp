/*
 * Covers ScanItem and the types stored with it: FileUrl, ScanGroup, RunningGuard, GroupKind and
 * ProtectedEntry. fullItem() fills in the optional fields and minimalItem() leaves them unset; the
 * JSON tests write one of these, alter a key and read it again. An item's id is part of its
 * equality and its hash but not of its JSON, so a decoded item differs from its source until the
 * id is copied over. A single unreadable value fails the item, and an unreadable item fails the
 * group that holds it.
 */
#include "core/model/ScanItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include "core/model/GroupKind.h"
#include "core/model/ProtectedEntry.h"
#include "core/model/ScanGroup.h"
#include "core/support/Json.h"

namespace tessary {
namespace ScanItemTest {

// The values are chosen to strain the encoding: a size beyond 32 bits, the largest unsigned 64-bit
// inode, which a signed or floating-point step would spoil, and a path whose characters need
// escaping. The date goes through Json::storedDate first because the round trip compares it
// exactly. A new stored field belongs here too, or the round trip compares just its default; the
// key count of 23 below then changes with it.
ScanItem fullItem() {
    return ScanItem{
        .url = FileUrl::directory("/Users/me/Library/Caches/com.example app"),
        .name = "Example",
        .detail = "Cache · 3 days",
        .size = 123456789012,
        .fileCount = 42,
        .extraURLs = {FileUrl::file("/Users/me/Library/Preferences/com.example.plist"),
                      FileUrl::directory("/tmp/ü#%?")},
        .runtimeID = "rt-1",
        .deviceID = "dev-1",
        .section = "Logs",
        .cost = CostTag::redownload,
        .preExcluded = true,
        .recommend = false,
        .readOnly = true,
        .permanentDelete = true,
        .modifiedDate = Json::storedDate(std::chrono::system_clock::now()),
        .evidence = DirEvidence{.extensions = {{".jpg", 3}},
                                .topChildren = {"a", "b"},
                                .markers = {".git"},
                                .namingPattern = "hash",
                                .descendants = {{.path = "x", .sizeBytes = 5, .fileCount = 1}}},
        .leftoverEvidence = AppResidualEvidence{.bundleIDs = {"com.example"},
                                                .appNames = {"Example"},
                                                .paths = {{.relativePath = "Library/Containers/X",
                                                           .device = 16777220,
                                                           .inode = 18446744073709551615ull,
                                                           .containerIdentifier = "com.example"}}},
        .runningGuard = RunningGuard{.apps = std::vector<std::string>{"com.example"}, .processes = std::nullopt},
        .keepRoot = true,
        .keepChildren = std::vector<std::string>{"keep.me"},
        .adminCleanup = AdminCleanupAction::eraseUnifiedLog,
        .launchItemCheck = false,
        .keptURL = FileUrl::file("/Users/me/Downloads/kept copy.mp4"),
    };
}

// The smallest valid item, used as the base for single changes. Each call gives the item a new id,
// so two results are unequal although their contents match.
ScanItem minimalItem() {
    return ScanItem{.url = FileUrl::file("/a/b"), .name = "b", .detail = "", .size = 1, .fileCount = 1};
}

TEST(ScanItem, RoundTripKeepsEveryFieldButTheId) {
    const ScanItem item = fullItem();
    auto back = Json::parse<ScanItem>(Json::encode(item));
    ASSERT_TRUE(back) << back.error().message;
    // The id is not stored, so the decoded item has another one, and that alone makes the two
    // unequal. With the id copied over, the comparison covers all the remaining fields.
    EXPECT_NE(back->id, item.id);
    EXPECT_NE(*back, item);
    ScanItem same = *back;
    same.id = item.id;
    EXPECT_EQ(same, item);
}

TEST(ScanItem, JsonFormHasNoIdAndLeavesAbsentOptionalsOut) {
    const Json::Value j = Json::write(minimalItem());
    EXPECT_FALSE(j.contains("id"));
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    // Sorted so that the check does not depend on the order in which the object lists its keys.
    // These ten are the required keys that the next test erases one by one.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"detail", "extraURLs", "fileCount", "name", "permanentDelete",
                                              "preExcluded", "readOnly", "recommend", "size", "url"}));
    EXPECT_EQ(j["url"], "file:///a/b");

    const Json::Value full = Json::write(fullItem());
    EXPECT_FALSE(full.contains("id"));
    // The ten required keys plus the thirteen optional ones set in fullItem(). launchItemCheck is
    // false there and still counts, since being set is what matters.
    EXPECT_EQ(full.size(), 23u);
    EXPECT_EQ(full["url"], "file:///Users/me/Library/Caches/com.example%20app/");
    // A folder ends in a slash, and the characters with a meaning in a URL are escaped: ü becomes
    // its two UTF-8 bytes %C3%BC, # becomes %23, % becomes %25 and ? becomes %3F.
    EXPECT_EQ(full["extraURLs"][1], "file:///tmp/%C3%BC%23%25%3F/");
    EXPECT_EQ(full["cost"], "redownload");
    EXPECT_EQ(full["adminCleanup"], "eraseUnifiedLog");
    // The rule for absent values holds in nested objects as well: this guard names apps and no
    // processes.
    EXPECT_FALSE(full["runningGuard"].contains("processes"));
    EXPECT_TRUE(full["modifiedDate"].is_number());
}

TEST(ScanItem, EveryRequiredKeyIsRequired) {
    for (const char* key : {"url", "name", "detail", "size", "fileCount", "extraURLs", "preExcluded", "recommend",
                            "readOnly", "permanentDelete"}) {
        // The copy is made inside the loop so that each pass lacks exactly one key. The group then
        // pairs a good item with the damaged one, and is refused instead of being read with one
        // item fewer.
        Json::Value j = Json::write(minimalItem());
        j.erase(key);
        EXPECT_FALSE(Json::decode<ScanItem>(j)) << key;
        // ...and a document holding it is unreadable too.
        Json::Value group = {{"kind", "trash"}, {"items", Json::Value::array({Json::write(minimalItem()), j})}};
        EXPECT_FALSE(Json::decode<ScanGroup>(group)) << key;
    }
}

TEST(ScanItem, WrongValuesMakeTheItemUnreadable) {
    // Each row puts one bad value into an otherwise valid item. Several keys are optional, which
    // shows that a malformed optional value is an error and is not read as absent. Texts must
    // match exactly: a capital letter or a trailing space is enough to fail a cost. No conversion
    // is made either, so "1" is not a size, 1 is not a boolean and a date given as text is not a
    // date.
    const std::vector<std::pair<const char*, Json::Value>> cases = {
        {"url", "https://example.com/a"},
        {"url", "/a/b"},
        {"url", "file:///a%2"},
        {"url", 3},
        {"size", "1"},
        {"size", 1.5},
        {"fileCount", nullptr},
        {"extraURLs", "file:///a"},
        {"extraURLs", Json::Value::array({"file:///a", "ftp://b"})},
        {"recommend", 1},
        {"cost", "Rebuildable"},
        {"cost", "irrecoverable "},
        {"adminCleanup", "removeEverything"},
        {"modifiedDate", "2024-01-01T00:00:00Z"},
        {"keepRoot", "true"},
        {"keepChildren", Json::Value::array({1})},
        {"runningGuard", Json::Value::array()},
        {"runningGuard", Json::Value{{"apps", "com.example"}}},
        {"evidence", Json::Value::object()},
        {"leftoverEvidence", Json::Value{{"bundleIDs", Json::Value::array()}, {"appNames", Json::Value::array()}}},
    };
    for (const auto& [key, value] : cases) {
        // Starts again from a valid item, so that a fault from an earlier row cannot cause this
        // refusal.
        Json::Value j = Json::write(minimalItem());
        j[key] = value;
        EXPECT_FALSE(Json::decode<ScanItem>(j)) << key << " = " << value.dump();
    }
}

TEST(ScanItem, AbsentCostReadsAsNoneAndIsSelectedByDefault) {
    Json::Value j = Json::write(minimalItem());
    // An unknown key is ignored, so a document with extra keys stays readable. A null for an
    // optional key reads as absent, whereas null for the required fileCount is refused above.
    j["someFutureKey"] = 1;
    j["section"] = nullptr;
    auto item = Json::decode<ScanItem>(j);
    ASSERT_TRUE(item) << item.error().message;
    EXPECT_FALSE(item->cost);
    EXPECT_FALSE(item->section);
    // Having no cost does not hold an item back; the default selection depends on the other flags,
    // as the table in the next test shows.
    EXPECT_TRUE(item->selectedByDefault());
    EXPECT_EQ(item->url, FileUrl::file("/a/b"));
}

TEST(ScanItem, SelectedByDefault) {
    struct Case {
        bool readOnly, recommend, preExcluded;
        std::optional<CostTag> cost;
        bool selected;
    };
    // An item is selected when it is recommended, neither read-only nor excluded beforehand, and
    // its cost is not irrecoverable. Each row expecting false differs from the first row in one
    // value, so every condition is shown to be enough by itself to deselect.
    const Case cases[] = {
        {false, true, false, std::nullopt, true},          {false, true, false, CostTag::rebuildable, true},
        {false, true, false, CostTag::needsConfirm, true}, {false, true, false, CostTag::irrecoverable, false},
        {true, true, false, std::nullopt, false},          {false, false, false, std::nullopt, false},
        {false, true, true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        ScanItem item = minimalItem();
        item.readOnly = c.readOnly;
        item.recommend = c.recommend;
        item.preExcluded = c.preExcluded;
        item.cost = c.cost;
        EXPECT_EQ(item.selectedByDefault(), c.selected);
    }
}

TEST(ScanItem, EqualityTakesTheId) {
    ScanItem a = minimalItem();
    ScanItem b = minimalItem();
    // Same contents, separate ids: equality tells two items apart even when they describe the same
    // file.
    EXPECT_NE(a, b);
    b.id = a.id;
    EXPECT_EQ(a, b);
    // Evidence that is present but empty is not equal to no evidence at all.
    b.evidence = DirEvidence{};
    EXPECT_NE(a, b);
}

TEST(FileUrl, ParsesFileUrlsAndKeepsTheFolderMark) {
    auto dir = FileUrl::parse("file:///Users/me/My%20Files/");
    ASSERT_TRUE(dir);
    // The path is held unescaped and without the final slash; the slash survives as isDirectory,
    // and text() uses both to rebuild the original URL.
    EXPECT_EQ(dir->path, "/Users/me/My Files");
    EXPECT_TRUE(dir->isDirectory);
    EXPECT_EQ(dir->text(), "file:///Users/me/My%20Files/");
    // The host localhost is accepted and dropped, so the result equals a URL built from the plain
    // path. Another host is refused in the list below.
    auto file = FileUrl::parse("file://localhost/a/b.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, FileUrl::file("/a/b.txt"));
    // Refused in turn: empty text, a scheme without a path, another scheme, a foreign host, a
    // query, an escaped NUL and a path without a scheme.
    for (const char* bad : {"", "file:", "http://x/a", "file://host/a", "file:///a?b", "file:///a%00b", "a/b"})
        EXPECT_FALSE(FileUrl::parse(bad)) << bad;
}

TEST(ScanGroup, SumsAndJson) {
    const ScanGroup empty{.kind = GroupKind::trash, .items = {}};
    EXPECT_EQ(empty.totalSize(), 0);
    EXPECT_EQ(empty.fileCount(), 0);

    ScanGroup g{.kind = GroupKind::deepAnalysis, .items = {fullItem(), minimalItem()}};
    // 123456789012 + 1 for the sizes and 42 + 1 for the files; the total has to be held in more
    // than 32 bits.
    EXPECT_EQ(g.totalSize(), 123456789013);
    EXPECT_EQ(g.fileCount(), 43);
    EXPECT_EQ(g.id(), GroupKind::deepAnalysis);

    const Json::Value j = Json::write(g);
    EXPECT_EQ(j["kind"], "deepAnalysis");
    auto back = Json::decode<ScanGroup>(j);
    ASSERT_TRUE(back);
    // The group is compared piece by piece because its items come back with new ids, which would
    // make a comparison of the items fail.
    EXPECT_EQ(back->kind, g.kind);
    ASSERT_EQ(back->items.size(), 2u);
    EXPECT_EQ(back->items[1].name, "b");

    // Both keys are required, and the kind is matched with its exact letter case.
    for (Json::Value bad : {Json::Value{{"kind", "Trash"}, {"items", Json::Value::array()}},
                            Json::Value{{"kind", "trash"}}, Json::Value{{"items", Json::Value::array()}}})
        EXPECT_FALSE(Json::decode<ScanGroup>(bad)) << bad.dump();
}

TEST(RunningGuard, KeysWrittenOnlyWhenPresent) {
    // With neither list set the guard is an empty object, and each list is written independently
    // of the other.
    EXPECT_EQ(Json::encode(RunningGuard{}), "{}");
    const RunningGuard g{.apps = std::nullopt, .processes = std::vector<std::string>{"Xcode", "simctl"}};
    EXPECT_EQ(Json::write(g), (Json::Value{{"processes", {"Xcode", "simctl"}}}));
    auto back = Json::parse<RunningGuard>(Json::encode(g));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, g);
    auto empty = Json::parse<RunningGuard>(R"({"apps": []})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->apps, std::vector<std::string>{});  // present but empty is not absent
}

TEST(GroupKind, RawValuesAreExactAndInOrder) {
    EXPECT_EQ(fromRawValue<GroupKind>("trash"), GroupKind::trash);
    EXPECT_FALSE(fromRawValue<GroupKind>("Trash"));
    const auto all = allCases<GroupKind>();
    // The kinds are numbered from 0 in the order allCases returns them, with systemCache first and
    // deepAnalysis last. A kind that is added or moved has to keep enumerator order and list order
    // in step, and the count here must follow.
    ASSERT_EQ(all.size(), 19u);
    EXPECT_EQ(all.front(), GroupKind::systemCache);
    EXPECT_EQ(all.back(), GroupKind::deepAnalysis);
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(static_cast<std::size_t>(all[i]), i);
    // Each kind must be found again from its own raw value, which would fail if two kinds shared a
    // text.
    for (auto k : all) EXPECT_EQ(fromRawValue<GroupKind>(rawValue(k)), k);
}

TEST(GroupKind, TraitsAndTextKeys) {
    // The text keys are the raw value between a fixed prefix and an ending that names the use:
    // name, sub or plan. Renaming a raw value would therefore also detach its translations.
    EXPECT_EQ(titleKey(GroupKind::trash), "group.trash.name");
    EXPECT_EQ(subtitleKey(GroupKind::imCache), "group.imCache.sub");
    EXPECT_EQ(planSubtitleKey(GroupKind::devCache), "group.devCache.plan");
    EXPECT_EQ(risk(GroupKind::unknownLarge), RiskTag::high);
    EXPECT_EQ(risk(GroupKind::browserCache), RiskTag::safe);
    EXPECT_EQ(risk(GroupKind::trash), RiskTag::caution);
    EXPECT_EQ(icon(GroupKind::appData), icon(GroupKind::imCache));
    EXPECT_EQ(icon(GroupKind::deepAnalysis), "sparkles");
    EXPECT_EQ(iconColor(GroupKind::modelCache), ThemeColor::purple2);
    EXPECT_EQ(iconBackground(GroupKind::imCache), ThemeColor::iconBoxBlue);
    EXPECT_EQ(labelKey(RiskTag::caution), "risk.caution");
    // background and labelKey are overloaded for risk and cost tags, so both versions are checked;
    // the highest risk and the irrecoverable cost share the same red.
    EXPECT_EQ(background(RiskTag::high), ThemeColor::redBg);
    EXPECT_EQ(labelKey(CostTag::needsConfirm), "cost.needsConfirm");
    EXPECT_EQ(color(CostTag::rebuildable), ThemeColor::green);
    EXPECT_EQ(background(CostTag::irrecoverable), ThemeColor::redBg);
}

TEST(ProtectedEntry, DefaultsAreBuiltOnce) {
    const auto first = ProtectedEntry::defaults();
    const auto second = ProtectedEntry::defaults();
    // The size is asserted before the entries are indexed, so a shorter list ends the test instead
    // of being read past its end.
    ASSERT_EQ(first.size(), 3u);
    // Two calls must return the same ids, so an entry can be recognised by its id across calls,
    // while entries within one list differ.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(first[i].id, second[i].id);
    EXPECT_NE(first[0].id, first[1].id);
    EXPECT_EQ(first[2].nameKey, "keep.system");
    EXPECT_EQ(first[2].iconBackground, ThemeColor::greenBg2);
    EXPECT_EQ(first[1].detailKey, "keep.docs.desc");
}

}  // namespace ScanItemTest
}  // namespace tessary

namespace tessary {
namespace ScanItemTest {

TEST(ScanItem, HashAgreesWithEquality) {
    const ScanItem a = fullItem();
    ScanItem b = a;
    // The copy keeps the id, so the two are equal and must hash alike. A new id on the same
    // contents then changes the hash, which shows that the id takes part in it.
    EXPECT_EQ(std::hash<ScanItem>{}(a), std::hash<ScanItem>{}(b));
    b.id = Uuid::random();
    EXPECT_NE(std::hash<ScanItem>{}(a), std::hash<ScanItem>{}(b));
    // Three insertions and two elements: the repeated a is dropped, while b stays because its id
    // differs.
    std::unordered_set<ScanItem> set{a, a, b};
    EXPECT_EQ(set.size(), 2u);
    DirEvidence c;
    c.extensions = {{"a", 1}, {"b", 2}};
    DirEvidence d;
    d.extensions = {{"b", 2}, {"a", 1}};
    // These two are equal whatever the insertion order, so their hashes have to agree, or a hashed
    // container could miss an equal value.
    EXPECT_EQ(std::hash<DirEvidence>{}(c), std::hash<DirEvidence>{}(d));
}

}  // namespace ScanItemTest
}  // namespace tessary
