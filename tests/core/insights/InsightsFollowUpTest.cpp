/*
 * Covers the follow-up conversation about a finished deep analysis. The builder tests turn a
 * FollowUpInput into the context that is sent, checking which folders become candidates, how much
 * evidence each carries, and how texts and history are cut and cleaned. The FollowUpCall tests
 * then send such a context through the fixture's connections and check the headers, the time-out,
 * the log lines and the handling of unusable answers. Most tests start from the same Report, whose
 * four folders stand in different relations to the analysis, and change only what they need.
 */
#include <gtest/gtest.h>

#include "InsightsTestSupport.h"
#include "core/insights/InsightsService.h"
#include "support/Numbered.h"

namespace tessary {
namespace InsightsFollowUpTest {

using test::numbered;
using namespace InsightsService;
using test::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;

// The defaults exceed the limits under test, with 24 nodes and 8 extensions, so any cut shows.
// Extension counts fall from 100 by one each, which leaves no ties about which ones are the most
// frequent.
ScanItem folder(const std::string& path, std::size_t nodes = 24, std::size_t extensions = 8) {
    ScanItem item;
    item.url = FileUrl::directory(path);
    item.name = std::filesystem::path(path).filename().string();
    item.detail = "detail text";
    item.size = 5000;
    item.fileCount = 50;
    DirEvidence e;
    for (std::size_t i = 0; i < extensions; ++i) e.extensions[numbered(".e", i)] = 100 - std::int64_t(i);
    e.topChildren = {"x", "y"};
    e.markers = {"Cargo.toml"};
    e.namingPattern = "human";
    for (std::size_t i = 0; i < nodes; ++i) e.descendants.push_back({numbered("n", i), 10, 1});
    item.evidence = e;
    return item;
}

// The identity carries a home path on purpose, so that tests can see it hidden in the assessment.
DeepAnalysisVerdict verdict(DeepVerdictKind kind = DeepVerdictKind::cleanable) {
    return DeepAnalysisVerdict{"Build output of /Users/alice/src", "Rebuilt on the next build", "A rebuild",
                               "Do you still work on it?", kind};
}

// A turn counts as answered because it has a reply; the number in the question lets a test tell
// which turns were kept.
DeepConversationTurn answered(int n, std::string answer = {}) {
    DeepConversationTurn t;
    t.question = numbered("question ", n);
    t.reply = DeepFollowUpReply{answer.empty() ? numbered("answer ", n) : std::move(answer), {}, "m", {}};
    return t;
}

// Has a question but no reply, so it must not take up one of the history places.
DeepConversationTurn failed(int n) {
    DeepConversationTurn t;
    t.question = numbered("failed ", n);
    t.failed = true;
    return t;
}

// Finds a candidate by the item's id and gives nullptr when the folder was not taken up. The
// pointer refers into c.items, so the context must outlive it; do not pass a temporary context and
// keep the result.
const FollowUpContext::Candidate* candidate(const FollowUpContext& c, const ScanItem& item) {
    for (const auto& cand : c.items) {
        if (cand.evidence.id == item.id.text()) return &cand;
    }
    return nullptr;
}

// Two folders have a verdict, discovered has only a parent, and unjudged has neither. The folders
// are members, so their ids stay the same between input() and the later checks on one Report.
struct Report {
    ScanItem analysedA = folder("/home/alice/proj/target");
    ScanItem analysedB = folder("/home/alice/.cache/thing");
    ScanItem unjudged = folder("/home/alice/other");
    ScanItem discovered = folder("/home/alice/proj/target/debug");

    // Builds a fresh copy on each call, so a test can change its input without touching the
    // Report.
    FollowUpInput input() const {
        FollowUpInput in;
        in.items = {analysedA, analysedB, unjudged, discovered};
        in.verdicts = {{analysedA.id, verdict()}, {analysedB.id, verdict(DeepVerdictKind::confirm)}};
        in.parents = {{discovered.id, analysedA.id}};
        in.summary = {"Headline", "Assessment at /Users/alice/x", "Priority", 99, "Caveat"};
        in.question = "What is in /home/alice/proj?";
        in.languageCode = "fr";
        in.home = "/home/alice";
        return in;
    }
};

TEST(FollowUpContextBuilder, WithoutFocusEveryCandidateIsDetailedButSmall) {
    Report r;
    auto c = makeFollowUpContext(r.input());
    ASSERT_EQ(c.items.size(), 3u);  // the folder with neither verdict nor parent is no candidate
    EXPECT_EQ(candidate(c, r.unjudged), nullptr);
    for (const auto& cand : c.items) {
        // Without a focus the evidence is trimmed for all candidates alike: 6 of 8 extensions and
        // 2 of 24 nodes. The hint is emptied although the items have a detail text.
        EXPECT_EQ(cand.evidence.extensions.size(), 6u);
        EXPECT_EQ(cand.evidence.tree.size(), 2u);
        EXPECT_EQ(cand.evidence.hint, "");
        EXPECT_EQ(cand.evidence.topChildren.size(), 2u);
    }
    EXPECT_EQ(c.items[0].evidence.path, "~/proj/target");
    EXPECT_EQ(c.question, "What is in ~/proj?");
    // The four summary texts are joined with line breaks, and the estimated byte count of 99 is
    // not among them.
    EXPECT_EQ(c.summary, "Headline\nAssessment at ~/x\nPriority\nCaveat");
    EXPECT_EQ(c.lang, "fr");
    EXPECT_TRUE(c.focusIDs.empty());
    EXPECT_FALSE(c.inspectionComplete);
    // The flag has three states. Unset, it is left out of the JSON; an explicit false is written,
    // as the focus test shows.
    EXPECT_FALSE(Json::write(c).contains("inspectionComplete"));
}

TEST(FollowUpContextBuilder, FocusGivesDetailToFocusedAndDiscoveredFoldersOnly) {
    Report r;
    auto in = r.input();
    // One known folder and one id that matches no item, to see that the unknown id neither fails
    // the build nor is filtered out.
    in.focusIDs = {r.analysedA.id, Uuid::random()};
    in.measuredBytes = {{r.discovered.id, 777}};
    in.inspectionComplete = false;
    auto c = makeFollowUpContext(in);
    const auto* a = candidate(c, r.analysedA);
    const auto* b = candidate(c, r.analysedB);
    const auto* d = candidate(c, r.discovered);
    ASSERT_TRUE(a && b && d);
    // The focused folder and the one discovered below it get 12 nodes instead of 2, while the
    // extension limit stays at 6.
    EXPECT_EQ(a->evidence.tree.size(), 12u);
    EXPECT_EQ(a->evidence.extensions.size(), 6u);
    EXPECT_EQ(d->evidence.tree.size(), 12u);
    // The measured size replaces the item's own 5000 bytes. The folder has no verdict, so it goes
    // out with a parent id in place of an assessment.
    EXPECT_EQ(d->evidence.sizeBytes, 777);
    EXPECT_EQ(d->parentID, r.analysedA.id.text());
    EXPECT_FALSE(d->assessment);
    // A candidate outside the focus loses its tree and extensions but keeps the short evidence:
    // top children, markers, naming pattern and size.
    EXPECT_TRUE(b->evidence.tree.empty());
    EXPECT_TRUE(b->evidence.extensions.empty());
    EXPECT_EQ(b->evidence.topChildren, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(b->evidence.markers, (std::vector<std::string>{"Cargo.toml"}));
    EXPECT_EQ(b->evidence.namingPattern, "human");
    EXPECT_EQ(b->evidence.sizeBytes, 5000);
    EXPECT_EQ(c.focusIDs.size(), 2u);  // passed on unfiltered
    EXPECT_EQ(Json::write(c)["inspectionComplete"], false);

    ASSERT_TRUE(a->assessment);
    EXPECT_EQ(a->assessment->id, r.analysedA.id.text());
    EXPECT_EQ(a->assessment->identity, "Build output of ~/src");
    EXPECT_EQ(a->assessment->verdict, "cleanable");
    EXPECT_EQ(b->assessment->verdict, "confirm");
}

TEST(FollowUpContextBuilder, ExtensionsKeepTheSixMostFrequentShortKeys) {
    // The two long keys have the highest counts, so the length limit has to apply before the six
    // are picked. With the 31-unit key gone, the order is 1000, 50, 40, 30, 20 and then one of the
    // two keys with 10, which fills the sixth place.
    ScanItem item = folder("/data/x", 0, 0);
    item.evidence->extensions = {{"." + std::string(29, 'l'), 1000},  // 30 units: kept
                                 {"." + std::string(30, 'm'), 2000},  // 31 units: dropped
                                 {".a", 50},
                                 {".b", 40},
                                 {".c", 30},
                                 {".d", 20},
                                 {".f", 10},
                                 {".e", 10},
                                 {".g", 5}};
    FollowUpInput in;
    in.items = {item};
    in.verdicts = {{item.id, verdict()}};
    auto c = makeFollowUpContext(in);
    const auto& ext = c.items.at(0).evidence.extensions;
    EXPECT_EQ(ext.size(), 6u);
    EXPECT_TRUE(ext.contains("." + std::string(29, 'l')));
    EXPECT_FALSE(ext.contains("." + std::string(30, 'm')));
    EXPECT_TRUE(ext.contains(".e"));  // ties at 10: ".e" sorts before ".f"
    EXPECT_FALSE(ext.contains(".f"));
    EXPECT_FALSE(ext.contains(".g"));
}

TEST(FollowUpContextBuilder, SelectableFollowsVerdictAndFlags) {
    // One folder for each reason that can block selection. The orphan has no verdict and becomes a
    // candidate only through its parent, which checks that the read-only flag also counts there.
    ScanItem plain = folder("/d/plain"), notRec = folder("/d/notrec"), readOnly = folder("/d/ro"),
             permanent = folder("/d/perm"), orphanRO = folder("/d/orphan");
    readOnly.readOnly = true;
    notRec.readOnly = false;
    permanent.permanentDelete = true;
    orphanRO.readOnly = true;
    FollowUpInput in;
    in.items = {plain, notRec, readOnly, permanent, orphanRO};
    in.verdicts = {{plain.id, verdict()},
                   {notRec.id, verdict(DeepVerdictKind::notRecommended)},
                   {readOnly.id, verdict()},
                   {permanent.id, verdict()}};
    in.parents = {{orphanRO.id, plain.id}};
    in.selectedIDs = {plain.id};
    auto c = makeFollowUpContext(in);
    EXPECT_TRUE(candidate(c, plain)->selectable);
    EXPECT_TRUE(candidate(c, plain)->selected);
    EXPECT_FALSE(candidate(c, notRec)->selectable);
    // Not in selectedIDs, so it is reported as not selected, independently of being not
    // selectable.
    EXPECT_FALSE(candidate(c, notRec)->selected);
    EXPECT_FALSE(candidate(c, readOnly)->selectable);
    EXPECT_FALSE(candidate(c, permanent)->selectable);
    ASSERT_NE(candidate(c, orphanRO), nullptr);
    EXPECT_FALSE(candidate(c, orphanRO)->selectable);
}

TEST(FollowUpContextBuilder, HistorySendsTheLastSixAnsweredTurnsCutAndCleaned) {
    Report r;
    auto in = r.input();
    // Gives ten turns, eight answered and two failed. The failed ones are dropped before the last
    // six are taken, so questions 3 to 8 remain; counting them first would start the history
    // later.
    for (int i = 1; i <= 8; ++i) {
        in.history.push_back(answered(i));
        if (i == 3 || i == 7) in.history.push_back(failed(i));
    }
    // The last turn: a long answer, focus on a known and an unknown folder,
    // one action naming an unknown folder.
    auto& last = in.history.back();
    last.focusIDs = {r.unjudged.id, Uuid::random()};
    std::string longAnswer = "/Users/alice/x ";             // 15 characters
    for (int i = 0; i < 1485; ++i) longAnswer += "\u00e9";  // two bytes, one character
    last.reply->answer = longAnswer;
    // The second action names one known and one unknown folder and is dropped as a whole. The
    // third names none, so it has no unknown id and is kept.
    last.reply->actions = {
        DeepFollowUpAction{
            DeepFollowUpAction::Kind::reviewCleanup, "Clean /home/alice/proj", "d", {r.analysedA.id.text()}},
        DeepFollowUpAction{DeepFollowUpAction::Kind::reveal, "t", "d", {r.analysedA.id.text(), "UNKNOWN"}},
        DeepFollowUpAction{DeepFollowUpAction::Kind::analyze, "no ids", "d", {}},
    };
    last.question = std::string(1200, 'q');

    auto c = makeFollowUpContext(in);
    ASSERT_EQ(c.history.size(), 6u);
    EXPECT_EQ(c.history.front().question, "question 3");
    EXPECT_EQ(c.history[4].question, "question 7");
    const auto& t = c.history.back();
    EXPECT_EQ(t.question, std::string(1000, 'q'));
    // 1200 characters cut first, then the name piece hidden.
    EXPECT_EQ(t.answer.substr(0, 4), "~/x ");
    // The cut counts characters, not bytes: 15 for the path piece plus 1185 accented letters make
    // 1200. Hiding the name then shortens the piece to 4 bytes, and the letters take two bytes
    // each, which gives 4 + 2370 = 2374. Hiding first would have let more letters through.
    EXPECT_EQ(t.answer.size(), 4 + 2 * (1200 - 15));
    EXPECT_EQ(t.focusIDs, (std::vector<std::string>{r.unjudged.id.text()}));
    ASSERT_EQ(t.actions.size(), 2u);
    EXPECT_EQ(t.actions[0].title, "Clean ~/proj");
    EXPECT_EQ(t.actions[1].kind, DeepFollowUpAction::Kind::analyze);
}

class FollowUpCall : public ::testing::Test, public test::InsightsFixture {};

TEST_F(FollowUpCall, SendsTheTurnHeadersAndPicksTheTimeOut) {
    Report r;
    auto body = makeFollowUpContext(r.input());
    RequestContext context;
    context.deepSessionID = "REPORT";
    context.deepRequestID = "TURN";
    std::vector<HttpClient::Request> sent;
    auto conn = recordingConnection(sent, 200, R"({"answer":" yes \n","actions":[],"model":"m"})");
    auto reply = followUp(body, conn, context);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->answer, " yes \n");  // returned as it came
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].url.ends_with("/api/v1/deep-analysis/follow-up"));
    EXPECT_EQ(sent[0].timeout, followUpFreshLookTimeout);  // the discovered folder has no verdict
    // Looks for the exact pair, so a header with the right name and a wrong value does not count.
    auto has = [&](const char* name, const char* value) {
        return std::find(sent[0].headers.begin(), sent[0].headers.end(), HttpClient::Header{name, value}) !=
               sent[0].headers.end();
    };
    EXPECT_TRUE(has("X-Deep-Session", "REPORT"));
    EXPECT_TRUE(has("X-Deep-Request", "TURN"));
    auto decoded = Json::parse<FollowUpContext>(sent[0].body);
    ASSERT_TRUE(decoded);
    // Comparing the decoded body with the built context also shows that the context survives
    // writing, sending and reading unchanged.
    EXPECT_EQ(*decoded, body);

    auto in = r.input();
    // Without its parent entry the discovered folder is no longer a candidate. Each one left has
    // an assessment, so the ordinary time-out applies, as it does for a context without items.
    in.parents.clear();
    EXPECT_EQ(followUpTimeoutFor(makeFollowUpContext(in)), followUpTimeout);
    EXPECT_EQ(followUpTimeoutFor(FollowUpContext{}), followUpTimeout);
}

TEST_F(FollowUpCall, BlankAnswerGivesNoReplyAndAnEmptyAnswerLine) {
    // The answer mixes ordinary white space with U+3000, the ideographic space, so an ASCII-only
    // trim would not see it as blank.
    server.reply("/api/v1/deep-analysis/follow-up",
                 Reply::with(200, R"({"answer":" \n\t\u3000","actions":[],"model":"m","findings":null})"));
    auto capture = std::make_shared<FailureCapture>();
    RequestContext context;
    context.failureCapture = capture;
    EXPECT_FALSE(followUp(makeFollowUpContext(Report{}.input()), connection(), context));
    auto logged = lines();
    // The exchange itself succeeds and writes its usual two lines. The blank answer is found
    // afterwards and adds a third line under a request id of its own.
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0]["event"], "started");
    EXPECT_EQ(logged[1]["event"], "succeeded");
    EXPECT_EQ(logged[2]["event"], "failed");
    EXPECT_EQ(logged[2]["operation"], "follow_up");
    EXPECT_EQ(logged[2]["reason"], "empty_answer");
    EXPECT_NE(logged[2]["requestID"], logged[1]["requestID"]);
    EXPECT_FALSE(capture->failure());  // only logged, never captured
}

TEST_F(FollowUpCall, ReplyWithAnUnknownActionKindIsInvalidJSON) {
    // The first action is valid, so the case shows that a single unknown kind rejects the whole
    // reply instead of being skipped.
    server.reply("/api/v1/deep-analysis/follow-up", Reply::with(200, R"({"answer":"a","model":"m","actions":[
                     {"kind":"reveal","title":"t","detail":"d","itemIDs":[]},
                     {"kind":"delete_all","title":"t","detail":"d","itemIDs":[]}]})"));
    EXPECT_FALSE(followUp(makeFollowUpContext(Report{}.input()), connection(), {}));
    EXPECT_EQ(lines().back()["reason"], "invalid_json");
}

}  // namespace InsightsFollowUpTest
}  // namespace tessary
