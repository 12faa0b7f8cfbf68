/*
 * Checks how the deep analysis models are read from and written to JSON: which keys must be there,
 * which may be absent, and which texts a kind accepts. Json::parse starts from text and
 * Json::decode from a Json::Value; both return a result that tests false when the input is
 * refused, so a refusal is checked without looking inside. The larger models come from two
 * builders: context() makes a follow-up request, and fullTurn() puts that request inside a
 * conversation turn. A change to context() therefore reaches the FollowUpContext and the
 * DeepConversationTurn tests alike.
 */
#include <gtest/gtest.h>

#include "core/model/DeepAnalysisVerdict.h"
#include "core/model/DeepConversationTurn.h"
#include "core/model/DeepFollowUpAction.h"
#include "core/model/DeepFollowUpReply.h"
#include "core/model/InsightsWire.h"
#include "core/support/Json.h"

namespace tessary {
namespace DeepAnalysisTest {

using InsightsService::FollowUpContext;
using InsightsService::ItemVerdict;

TEST(DeepAnalysisVerdict, KindsReadByRawValueOnly) {
    // The stored text of a kind is snake case while the enumerator is camel case. The enumerator's
    // own spelling is refused further down, so renaming an enumerator must not change the text
    // that is written.
    auto v = Json::parse<DeepAnalysisVerdict>(
        R"({"identity":"i","regenerable":"r","cost":"c","question":"q","kind":"not_recommended"})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->kind, DeepVerdictKind::notRecommended);
    EXPECT_EQ(Json::write(*v)["kind"], "not_recommended");
    EXPECT_FALSE(Json::parse<DeepAnalysisVerdict>(
        R"({"identity":"i","regenerable":"r","cost":"c","question":"q","kind":"notRecommended"})"));
    // The kind is good here, but the question is missing: in this model that makes the verdict
    // unreadable, whereas an ItemVerdict may lack one.
    EXPECT_FALSE(Json::parse<DeepAnalysisVerdict>(R"({"identity":"i","regenerable":"r","cost":"c","kind":"confirm"})"));
    EXPECT_EQ(titleKey(DeepVerdictKind::notRecommended), "deep.verdict.notRecommended");
}

TEST(DeepFollowUpAction, IdConcatenatesKindIdsTitleAndDetail) {
    const DeepFollowUpAction a{
        .kind = DeepFollowUpAction::Kind::reviewCleanup, .title = "T", .detail = "D", .itemIDs = {"A", "B"}};
    // The parts are joined with no separator except the comma between item ids: "review_cleanup"
    // (14) + "A,B" (3) + "T" (1) + "D" (1) gives the 19 characters checked next.
    EXPECT_EQ(a.id(), "review_cleanupA,BTD");
    EXPECT_EQ(a.id().size(), 19u);
    const DeepFollowUpAction none{.kind = DeepFollowUpAction::Kind::reveal, .title = "t", .detail = "", .itemIDs = {}};
    // An empty id list and an empty detail add nothing, not even a placeholder, so just the kind
    // and the title remain.
    EXPECT_EQ(none.id(), "revealt");
}

TEST(DeepFollowUpReply, FindingsAreOptionalAndKindsStrict) {
    auto r = Json::parse<DeepFollowUpReply>(R"({"answer":"a","actions":[],"model":"m"})");
    ASSERT_TRUE(r);
    // A missing key and an explicit null both read as no findings, while an empty list below reads
    // as findings that are present and empty. Code that uses a reply can tell the two apart.
    EXPECT_FALSE(r->findings);
    r = Json::parse<DeepFollowUpReply>(R"({"answer":"a","actions":[],"model":"m","findings":null})");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->findings);
    r = Json::parse<DeepFollowUpReply>(R"({"answer":"a","actions":[],"model":"m","findings":[]})");
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->findings);
    EXPECT_TRUE(r->findings->empty());

    EXPECT_FALSE(Json::parse<DeepFollowUpReply>(R"({"answer":"a","actions":[]})"));
    // The first action is valid and the second has an unknown kind. The whole reply is refused;
    // the bad action is not dropped to save the good one.
    EXPECT_FALSE(Json::parse<DeepFollowUpReply>(R"({"answer":"a","actions":[
        {"kind":"reveal","title":"t","detail":"d","itemIDs":["X"]},
        {"kind":"delete","title":"t","detail":"d","itemIDs":["X"]}],"model":"m"})"));
    EXPECT_FALSE(Json::parse<DeepFollowUpReply>(
        R"({"answer":"a","actions":[{"kind":"reveal","title":"t","detail":"d"}],"model":"m"})"));
    // Optional findings are still checked once they are there: this one has an id but no identity,
    // and that fails the reply around it.
    EXPECT_FALSE(Json::parse<DeepFollowUpReply>(R"({"answer":"a","actions":[],"model":"m","findings":[{"id":"X"}]})"));
}

TEST(ItemVerdict, OptionalTextsAndFreeVerdictText) {
    auto v = Json::parse<ItemVerdict>(R"({"id":"X","identity":"npm cache"})");
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->regenerable || v->cost || v->verdict || v->question);
    // Absent texts are left out of the written object rather than written as null, so the two keys
    // read are the two keys written.
    EXPECT_EQ(Json::write(*v), (Json::Value{{"id", "X"}, {"identity", "npm cache"}}));
    // Unlike the kind of a DeepAnalysisVerdict, this verdict is plain text: a word outside the
    // known kinds is kept as it came.
    v = Json::parse<ItemVerdict>(R"({"id":"X","identity":"i","verdict":"maybe_later"})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->verdict, "maybe_later");
}

// One item with a tree entry and one history turn with an action, so that the nested lists have
// something to encode and the test below can erase keys inside them. inspectionComplete starts
// unset because that test checks the unset form first.
FollowUpContext context() {
    return FollowUpContext{
        .question = "why?",
        .summary = "s",
        .items = {{.evidence = {.id = "A",
                                .path = "~/x",
                                .sizeBytes = 5,
                                .fileCount = 1,
                                .hint = "",
                                .extensions = {{".bin", 1}},
                                .topChildren = {"y"},
                                .markers = {},
                                .namingPattern = "unknown",
                                .tree = {{.path = "y", .sizeBytes = 5, .fileCount = 1}}},
                   .assessment = ItemVerdict{.id = "A", .identity = "i"},
                   .parentID = std::nullopt,
                   .selectable = true,
                   .selected = false}},
        .focusIDs = {"A"},
        .history =
            {{.question = "q0",
              .answer = "a0",
              .focusIDs = {},
              .actions = {{.kind = DeepFollowUpAction::Kind::analyze, .title = "t", .detail = "d", .itemIDs = {"A"}}}}},
        .lang = "de",
        .inspectionComplete = std::nullopt,
    };
}

TEST(FollowUpContext, InspectionCompleteWrittenOnlyWhenSet) {
    FollowUpContext c = context();
    EXPECT_FALSE(Json::write(c).contains("inspectionComplete"));
    // Set to false, not true: the key must depend on whether the optional holds a value, not on
    // the value itself.
    c.inspectionComplete = false;
    EXPECT_EQ(Json::write(c)["inspectionComplete"], false);
    auto back = Json::decode<FollowUpContext>(Json::write(c));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c);
    Json::Value bad = Json::write(c);
    // A key missing two levels down, in a past turn or in an item's evidence, makes the whole
    // context unreadable. The second case starts from a fresh copy so that it holds one fault
    // alone.
    bad["history"][0].erase("actions");
    EXPECT_FALSE(Json::decode<FollowUpContext>(bad));
    bad = Json::write(c);
    bad["items"][0]["evidence"].erase("tree");
    EXPECT_FALSE(Json::decode<FollowUpContext>(bad));
}

// A turn with its optional parts filled in. The focus ids are random, so two calls give unequal
// turns; a test that compares must keep one turn and reuse it. The focus ids are set before the
// reply because its action quotes the first of them.
DeepConversationTurn fullTurn() {
    DeepConversationTurn t{.question = "what is this?", .focusIDs = {Uuid::random(), Uuid::random()}};
    t.reply = DeepFollowUpReply{.answer = "a",
                                .actions = {{.kind = DeepFollowUpAction::Kind::reviewCleanup,
                                             .title = "t",
                                             .detail = "d",
                                             .itemIDs = {t.focusIDs[0].text()}}},
                                .model = "m",
                                .findings = std::vector<ItemVerdict>{{.id = "A", .identity = "i", .cost = "c"}}};
    t.failed = true;
    t.inspectedCount = 3;
    t.inspectedItems = {ScanItem{.url = FileUrl::directory("/x"), .name = "x", .size = 1, .fileCount = 1}};
    t.inspectedTotalBytes = 99;
    t.inspectionComplete = false;
    t.requestContext = context();
    return t;
}

TEST(DeepConversationTurn, RoundTripKeepsTheIdButNotTheInspectedItemIds) {
    const DeepConversationTurn t = fullTurn();
    const Json::Value j = Json::write(t);
    EXPECT_EQ(j["id"], t.id.text());
    EXPECT_EQ(j["focusIDs"][0], t.focusIDs[0].text());
    auto back = Json::decode<DeepConversationTurn>(j);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->id, t.id);
    EXPECT_EQ(back->focusIDs, t.focusIDs);
    ASSERT_EQ(back->inspectedItems.size(), 1u);
    // An inspected item is stored without its id and gets a new one when read. Equality includes
    // that id, so the original is copied into the decoded turn before the two are compared as a
    // whole.
    EXPECT_NE(back->inspectedItems[0].id, t.inspectedItems[0].id);
    DeepConversationTurn same = *back;
    same.inspectedItems[0].id = t.inspectedItems[0].id;
    EXPECT_EQ(same, t);
}

TEST(DeepConversationTurn, OptionalAndRequiredKeys) {
    const DeepConversationTurn fresh{.question = "q", .focusIDs = {}};
    const Json::Value j = Json::write(fresh);
    EXPECT_FALSE(j.contains("reply"));
    EXPECT_FALSE(j.contains("inspectedTotalBytes"));
    EXPECT_FALSE(j.contains("requestContext"));
    // A new turn counts as completely inspected, and that default is written out, unlike the three
    // optional parts above, which leave no key.
    EXPECT_EQ(j["inspectionComplete"], true);
    auto back = Json::decode<DeepConversationTurn>(j);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, fresh);

    for (const char* key :
         {"id", "question", "focusIDs", "failed", "inspectedCount", "inspectedItems", "inspectionComplete"}) {
        // Each pass erases one key from a newly built full turn, so a refusal can be put down to
        // that key. The optional keys are not in the list: the turn just decoded lacked them.
        Json::Value bad = Json::write(fullTurn());
        bad.erase(key);
        EXPECT_FALSE(Json::decode<DeepConversationTurn>(bad)) << key;
    }
    Json::Value badId = j;
    badId["focusIDs"] = Json::Value::array({"not-a-uuid"});
    EXPECT_FALSE(Json::decode<DeepConversationTurn>(badId));
    Json::Value lower = j;
    // Ids are read in either letter case but written in upper case, so a document with lower-case
    // ids changes its text when it is saved again.
    lower["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    auto readLower = Json::decode<DeepConversationTurn>(lower);
    ASSERT_TRUE(readLower);
    EXPECT_EQ(Json::write(*readLower)["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

}  // namespace DeepAnalysisTest
}  // namespace tessary
