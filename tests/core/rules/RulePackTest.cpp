/*
 * Checks the rule pack: its decoding from JSON, the values derived from its records, and its
 * writing back. The helpers start from a small valid pack and add or damage one thing, so a
 * failure points at that thing. Decoding is strict about types and required keys and fails as a
 * whole, but it ignores unknown keys and falls back to defaults for some values. What decodes may
 * still make no sense, and RulePackCheck::faults reports that separately. The last tests build
 * uninstall and media records directly, without JSON.
 */
#include "core/rules/RulePack.h"

#include <gtest/gtest.h>

#include "core/rules/RulePackCheck.h"

namespace tessary {
namespace RulePackTest {

using Json::Value;

// The smallest document these tests decode. It is built anew on each call, so a test may change
// its copy freely.
Value minimalPack() {
    return Value{{"version", "1"}, {"minAppVersion", "0.1"}, {"excludes", Value::array()}, {"groups", Value::array()}};
}

// Puts the entry into a single group, so it is found again at group 0, entry 0, which decodeEntry
// and the round-trip tests rely on.
Value packWithEntry(Value entry) {
    Value pack = minimalPack();
    pack["groups"] = Value::array({Value{{"kind", "devCache"}, {"entries", Value::array({entry})}}});
    return pack;
}

// Decodes one entry by way of a whole pack, since that is how entries are read. The check is an
// EXPECT because ASSERT works only in functions that return void. After a failure the caller goes
// on with a default entry, so its own checks may fail as well.
RuleEntry decodeEntry(Value entry) {
    auto pack = RulePack::decode(packWithEntry(std::move(entry)));
    EXPECT_TRUE(pack.has_value()) << (pack ? "" : pack.error().message);
    return pack ? pack->groups.at(0).entries.at(0) : RuleEntry{};
}

TEST(RuleEntryTest, SizeFloorPrefersKibibytesEvenWhenZero) {
    struct Case {
        Value extra;
        std::int64_t floor;
    };
    // A minKB that is present wins even when it is 0, so the 500 beside it is ignored. Otherwise
    // the units are powers of two: 2 MB is 2 * 1024 * 1024 = 2097152 bytes and 3 KB is 3 * 1024 =
    // 3072. The last case would need about 9.4e21 bytes, while the 64-bit limit is about 9.2e18.
    const Case cases[] = {
        {Value{{"minKB", 0}, {"minSizeMB", 500}}, 0},
        {Value{{"minSizeMB", 2}}, 2'097'152},
        {Value::object(), 0},
        {Value{{"minKB", 3}}, 3072},
        // Beyond the 64-bit range the floor saturates rather than wrapping to
        // a negative number that would let everything through.
        {Value{{"minSizeMB", 9'000'000'000'000'000}}, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) {
        Value entry{{"id", "e"}, {"path", "~/x"}};
        // Lays the keys of the case over an entry that is valid without them.
        entry.update(c.extra);
        EXPECT_EQ(decodeEntry(entry).minBytes(), c.floor) << c.extra.dump();
    }
}

TEST(RuleEntryTest, CostTextsMapExactlyAndDefaultToRebuildable) {
    // An unknown cost text is not a decoding error: "Redownload" with a capital letter reads as
    // rebuildable, just as null does. A misspelled cost in a pack therefore goes unnoticed at this
    // point.
    const std::pair<Value, CostTag> cases[] = {
        {Value("Redownload"), CostTag::rebuildable},  {Value("irrecoverable"), CostTag::irrecoverable},
        {Value("redownload"), CostTag::redownload},   {Value("needsConfirm"), CostTag::needsConfirm},
        {Value("rebuildable"), CostTag::rebuildable}, {Value(nullptr), CostTag::rebuildable},
    };
    for (const auto& [cost, tag] : cases) {
        EXPECT_EQ(decodeEntry(Value{{"id", "e"}, {"path", "/x"}, {"cost", cost}}).costTag(), tag) << cost.dump();
    }
}

TEST(RuleEntryTest, DefaultsOfOptionalKeys) {
    RuleEntry e = decodeEntry(Value{{"id", "e"}, {"path", "/x"}});
    // An entry is recommended unless it says otherwise, while the other flags checked here are off
    // when absent.
    EXPECT_TRUE(e.isRecommended());
    EXPECT_FALSE(e.isGeneric());
    EXPECT_FALSE(e.needsFDA());
    // An absent keepRoot stays absent instead of turning into false, so callers can tell the two
    // apart.
    EXPECT_FALSE(e.keepRoot.has_value());
    EXPECT_FALSE(e.filenamePattern().has_value());
    EXPECT_FALSE(decodeEntry(Value{{"id", "e"}, {"path", "/x"}, {"recommend", false}}).isRecommended());
    // The filename is already a regular expression and is merely anchored. Read as a glob, "a.*"
    // would have its dot escaped and its star translated.
    EXPECT_EQ(decodeEntry(Value{{"id", "e"}, {"path", "/x"}, {"filename", "a.*"}}).filenamePattern(), "^a.*$");
}

TEST(RulePackTest, ExcludesForKeepsPackOrderOnce) {
    Value pack = minimalPack();
    for (const char* id : {"a", "b", "c"})
        pack["excludes"].push_back(Value{{"id", id}, {"column", "filename"}, {"relation", "is"}, {"value", id}});
    auto decoded = RulePack::decode(pack);
    ASSERT_TRUE(decoded);
    // The pack's order decides, not the order of the request. Of the four ids asked for, the
    // repeated "a" counts once and the unknown "zzz" is skipped without an error, which leaves a
    // and b.
    auto found = decoded->excludesFor({"b", "a", "a", "zzz"});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].id, "a");
    EXPECT_EQ(found[1].id, "b");
    // The text "is" in the file stands for the exact relation, so the names in JSON and in the
    // code differ here.
    EXPECT_EQ(found[0].relation, RuleExclude::Relation::exact);
    EXPECT_TRUE(decoded->excludesFor({}).empty());
}

TEST(RulePackTest, GroupLookupTakesFirstExactMatch) {
    Value pack = minimalPack();
    pack["groups"] = Value::array({Value{{"kind", "DevCache"}, {"entries", Value::array()}}});
    // The pack decodes although no group is called "devCache": a group's kind is kept as text and
    // compared with its case, so a misspelling shows up as a failed lookup, not as an error.
    auto onlyWrongCase = RulePack::decode(pack);
    ASSERT_TRUE(onlyWrongCase);
    EXPECT_EQ(onlyWrongCase->group("devCache"), nullptr);

    pack["groups"] = Value::array({
        Value{{"kind", "devCache"}, {"entries", Value::array({Value{{"id", "first"}, {"path", "/a"}}})}},
        Value{{"kind", "devCache"}, {"entries", Value::array({Value{{"id", "second"}, {"path", "/b"}}})}},
    });
    auto two = RulePack::decode(pack);
    ASSERT_TRUE(two);
    ASSERT_NE(two->group("devCache"), nullptr);
    // Groups of the same kind are not merged; the entries of the second one cannot be reached
    // through this lookup.
    EXPECT_EQ(two->group("devCache")->entries.at(0).id, "first");
}

TEST(RulePackTest, MalformedDocumentsFailAsAWhole) {
    // Builds a pack whose exclude is valid except for the relation under test. Unlike a cost, a
    // relation that is not known exactly, including "Is" with a capital letter, is an error.
    auto withExclude = [](Value relation) {
        Value pack = minimalPack();
        pack["excludes"].push_back(Value{{"id", "x"}, {"column", "path"}, {"relation", relation}, {"value", "v"}});
        return pack;
    };
    // A required key may be neither missing nor null, and the next two documents try one each.
    Value noMinVersion = minimalPack();
    noMinVersion.erase("minAppVersion");
    Value nullRequired = minimalPack();
    nullRequired["version"] = nullptr;
    Value badType = packWithEntry(Value{{"id", "e"}, {"path", "/x"}, {"level", "1"}});
    // An integer field refuses 1.5 rather than rounding it.
    Value fractional = packWithEntry(Value{{"id", "e"}, {"path", "/x"}, {"minKB", 1.5}});
    // A chat app must state its neverTouch list. The optional sections test below shows that an
    // empty list is enough.
    Value imWithoutNeverTouch = minimalPack();
    imWithoutNeverTouch["imApps"] = Value::array({Value{{"app", "x"}}});
    // Apart from the role, written with a capital letter, this is meant to be a complete rule, so
    // the rejection comes from the role.
    Value badRole = minimalPack();
    badRole["specialUninstallRules"] = Value::array({Value{
        {"id", "s"},
        {"bundleIDs", Value::array()},
        {"appNames", Value::array()},
        {"paths",
         Value::array({Value{{"path", "~/x"}, {"role", "Game"}, {"selection", "review"}, {"action", "trash"}}})},
    }});
    Value badContainer = minimalPack();
    badContainer["appContainerRules"] = Value::array({Value{{"id", "c"}, {"bundleIDs", Value::array()}}});

    // One bad record is enough to reject the document; it is not skipped while the rest is kept.
    for (const Value& doc : {withExclude("Is"), withExclude("equals"), noMinVersion, nullRequired, badType, fractional,
                             imWithoutNeverTouch, badRole, badContainer}) {
        EXPECT_FALSE(RulePack::decode(doc).has_value()) << doc.dump();
    }
    // A cut-off text comes back from parse as an error value, not as an exception.
    EXPECT_FALSE(RulePack::parse("{\"version\":").has_value());
    EXPECT_FALSE(RulePack::parse("").has_value());
}

TEST(RulePackTest, OptionalSectionsAndUnknownKeys) {
    Value pack = minimalPack();
    // An unknown top-level key is ignored, and null for an optional section means the same as
    // leaving it out.
    pack["somethingNew"] = Value{{"x", 1}};
    pack["imApps"] = nullptr;
    auto decoded = RulePack::decode(pack);
    ASSERT_TRUE(decoded) << decoded.error().message;
    // The accessors turn an absent section into an empty list, so callers can loop without
    // checking first.
    EXPECT_TRUE(decoded->chatApps().empty());
    EXPECT_TRUE(decoded->patches().empty());
    EXPECT_TRUE(decoded->specialRules().empty());
    EXPECT_TRUE(decoded->containerRules().empty());

    pack["imApps"] = Value::array({Value{{"app", "bare"}, {"neverTouch", Value::array()}}});
    pack["appContainerRules"] = Value::array({Value{{"id", "c"},
                                                    {"bundleIDs", Value::array({"com.example.app"})},
                                                    {"appNames", Value::array()},
                                                    {"containerIDs", Value::array()},
                                                    {"readOnly", nullptr}}});
    decoded = RulePack::decode(pack);
    ASSERT_TRUE(decoded) << decoded.error().message;
    ASSERT_EQ(decoded->chatApps().size(), 1u);
    EXPECT_FALSE(decoded->chatApps()[0].cachePaths.has_value());
    // A null readOnly reads as false.
    EXPECT_FALSE(decoded->containerRules().at(0).readOnly);
    // Writing the rule gives five keys, as many as it was read from.
    EXPECT_EQ(toJson(decoded->containerRules().at(0)).size(), 5u);
}

TEST(RulePackTest, RoundTripKeepsAbsentKeysAbsent) {
    Value entry{{"id", "e"},
                {"path", "~/Library/Caches"},
                {"level", 1},
                {"runningGuard", Value{{"apps", Value::array({"com.example.app"})}}},
                {"skipIfContains", Value::array({".keep"})}};
    auto decoded = RulePack::decode(packWithEntry(entry));
    ASSERT_TRUE(decoded);
    Value written = toJson(*decoded);
    // Comparing the whole entry shows that nothing is added on the way: a default such as
    // recommend, which reads as true when absent, must not be written out.
    EXPECT_EQ(written["groups"][0]["entries"][0], entry);
    EXPECT_FALSE(written.contains("imApps"));
}

// The name-pattern level's own keys round-trip, and the check names a kind
// of file the scan does not know, a depth that looks at nothing, a negative
// age, and those keys on an entry of another level, where nothing reads them.
TEST(RulePackTest, NamePatternKeysRoundTripAndAreChecked) {
    // This entry has to pass the check unchanged, so that the single fault in each case below can
    // be put down to the one key it changes.
    Value entry{{"id", "dumps"}, {"path", "~"},         {"level", -1},         {"filename", "core"},
                {"maxDepth", 4}, {"only", "coreDumps"}, {"olderThanHours", 24}};
    auto decoded = RulePack::decode(packWithEntry(entry));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(toJson(*decoded)["groups"][0]["entries"][0], entry);
    EXPECT_TRUE(RulePackCheck::faults(*decoded).empty());

    struct Case {
        Value change;
        std::string fault;
    };
    // The first three cases give one key a bad value. The last moves the entry to another level,
    // where its name-pattern keys together make one fault, not one per key.
    const Case cases[] = {
        {Value{{"only", "folders"}}, "names no kind of file"},
        {Value{{"maxDepth", 0}}, "maxDepth below 1"},
        {Value{{"olderThanHours", -1}}, "negative age"},
        {Value{{"level", 1}}, "apply to level -1"},
    };
    for (const auto& c : cases) {
        Value changed = entry;
        for (const auto& [key, value] : c.change.items()) changed[key] = value;
        auto pack = RulePack::decode(packWithEntry(changed));
        // The changed packs still decode, because the types are right; it is the check that
        // objects to the values.
        ASSERT_TRUE(pack);
        const auto faults = RulePackCheck::faults(*pack);
        // Exactly one fault is required, so a change must not set off a second message.
        ASSERT_EQ(faults.size(), 1u) << c.fault;
        EXPECT_NE(faults[0].find(c.fault), std::string::npos) << faults[0];
    }
}

TEST(UninstallRecordsTest, PathRulesPreferPathsOverReviewPaths) {
    SpecialUninstallPathRule only;
    only.path = "~/a";
    only.role = UninstallDataRole::game;
    // Both lists are filled, and pathRules uses paths alone: one rule comes back, not three.
    SpecialUninstallRule rule;
    rule.reviewPaths = std::vector<std::string>{"~/r1", "~/r2"};
    rule.paths = std::vector<SpecialUninstallPathRule>{only};
    ASSERT_EQ(rule.pathRules().size(), 1u);
    EXPECT_EQ(rule.pathRules()[0].role, UninstallDataRole::game);

    // An empty paths list counts like an absent one, so the review paths are used after all. Each
    // becomes a rule to be reviewed and trashed, in the order given, with the role of associated
    // data.
    rule.paths = std::vector<SpecialUninstallPathRule>{};
    auto review = rule.pathRules();
    ASSERT_EQ(review.size(), 2u);
    EXPECT_EQ(review[1].path, "~/r2");
    EXPECT_EQ(review[1].selection, UninstallSelectionPolicy::review);
    EXPECT_EQ(review[1].action, UninstallRuleAction::trash);
    EXPECT_EQ(review[1].role, UninstallDataRole::associatedData);
    EXPECT_FALSE(review[1].neverTouch.has_value());

    // With neither list set the result is empty, not an error.
    EXPECT_TRUE(SpecialUninstallRule{}.pathRules().empty());
}

TEST(UninstallRecordsTest, EnumerationsAndDerivedValues) {
    EXPECT_EQ(Json::enumCases<UninstallDataRole>().size(), 25u);
    // The count and the last case pin the list of roles, so adding or moving one at the end makes
    // this test fail.
    EXPECT_EQ(Json::enumCases<UninstallDataRole>().back(), UninstallDataRole::installer);
    EXPECT_EQ(titleKey(UninstallDataRole::virtualMachine), "uninstall.role.virtualMachine");
    // Enumeration texts are matched with their case, so "Never" gives no value rather than a
    // default.
    EXPECT_FALSE(Json::enumFromText<UninstallSelectionPolicy>("Never").has_value());
    EXPECT_EQ(Json::enumFromText<UninstallRuleAction>("vendorUninstaller"), UninstallRuleAction::vendorUninstaller);

    // Media are judged more strictly than pack entries. A cost of "rebuildable" is raised to
    // irrecoverable, and a missing cost gives irrecoverable too, where a pack entry would read as
    // rebuildable.
    const std::pair<std::optional<std::string>, CostTag> media[] = {
        {"rebuildable", CostTag::irrecoverable}, {"irrecoverable", CostTag::irrecoverable},
        {"needsConfirm", CostTag::needsConfirm}, {"redownload", CostTag::redownload},
        {std::nullopt, CostTag::irrecoverable},
    };
    for (const auto& [cost, tag] : media) {
        IMMediaRule m;
        m.cost = cost;
        EXPECT_EQ(m.costTag(), tag);
    }
}

}  // namespace RulePackTest
}  // namespace tessary
