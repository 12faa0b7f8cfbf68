/*
 * Exercises the two item-based calls of the insights service, deep analysis and explain, from scan
 * items to the request body and back to the parsed outcome. Payload tests build items with folder
 * and check what is sent: the node budget, the evidence fields and the hiding of home folders.
 * Call tests use either the fixture's loopback server, when the reply or the log matters, or a
 * recording connection, when only the outgoing request does. The temporary directory serves as the
 * home folder, so paths below it are expected to leave as "~".
 */
#include <gtest/gtest.h>

#include "InsightsTestSupport.h"
#include "core/insights/InsightsService.h"
#include "support/Numbered.h"

namespace tessary {
namespace InsightsAnalysisTest {

using test::numbered;
using namespace InsightsService;
using test::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;

// With nodes at 0 the item gets no evidence at all, which is how a test asks for the bare payload.
// The evidence is otherwise the same for each folder except for the number of descendants, named
// "sub/0", "sub/1" and so on.
ScanItem folder(const std::filesystem::path& path, std::size_t nodes, std::string detail = "Unknown folder") {
    ScanItem item;
    item.url = FileUrl::directory(path);
    item.name = path.filename().string();
    item.detail = std::move(detail);
    item.size = 1000;
    item.fileCount = 10;
    if (nodes > 0) {
        DirEvidence e;
        e.extensions = {{".bin", 7}, {".json", 2}};
        e.topChildren = {"a", "b"};
        e.markers = {"package.json"};
        e.namingPattern = "hash";
        for (std::size_t i = 0; i < nodes; ++i) e.descendants.push_back({numbered("sub/", i), 100, 1});
        item.evidence = e;
    }
    return item;
}

// The id belongs to no item that the tests send, so a verdict that comes back with it shows that
// the call does not match verdicts against the request.
const char* kReply = R"({"explanations":[{"id":"NOT-SENT","identity":"A cache","verdict":"cleanable"}],
    "summary":{"headline":"H","assessment":"A","priority":"P","estimatedCleanableBytes":5,"caveat":"C"}})";

class InsightsAnalysis : public ::testing::Test, public test::InsightsFixture {};

TEST_F(InsightsAnalysis, NodeBudgetIsSpentInItemOrderForDeepAnalysisOnly) {
    std::vector<ScanItem> items;
    for (int i = 0; i < 30; ++i) items.push_back(folder(tmp / numbered("f", i), 24));
    auto deep = itemPayloads(items, deepNodeBudget, tmp.path());
    auto explain = itemPayloads(items, std::nullopt, tmp.path());
    std::size_t total = 0;
    for (std::size_t i = 0; i < 30; ++i) {
        // Each folder offers 24 nodes and is cut to 12. The deep budget of 256 covers 21 full
        // folders (21 * 12 = 252), leaves 4 for the next one and nothing for the rest. Without a
        // budget the explain payload keeps 12 for each folder.
        const std::size_t expected = i < 21 ? 12 : (i == 21 ? 4 : 0);
        EXPECT_EQ(deep[i].tree.size(), expected) << "folder " << i + 1;
        EXPECT_EQ(explain[i].tree.size(), 12u) << "folder " << i + 1;
        total += deep[i].tree.size();
    }
    EXPECT_EQ(total, 256u);
    // Nodes are taken from the front in their given order, so index 3 is still "sub/3" after the
    // cut.
    EXPECT_EQ(deep[0].tree[3].path, "sub/3");
}

TEST_F(InsightsAnalysis, PayloadCarriesTheEvidenceWholeOrTheEmptyEvidence) {
    auto five = itemPayload(folder(tmp / "five", 5), nodesPerItem, tmp.path());
    EXPECT_EQ(five.tree.size(), 5u);
    EXPECT_EQ(five.extensions.size(), 2u);
    EXPECT_EQ(five.topChildren, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(five.markers, (std::vector<std::string>{"package.json"}));
    EXPECT_EQ(five.namingPattern, "hash");
    EXPECT_EQ(five.path, "~/five");

    // Without evidence the collections are still written, as an empty object or empty arrays, and
    // the naming pattern becomes "unknown". The path lies outside the home folder and stays as it
    // is.
    auto bare = folder("/data/bare", 0, "");
    auto json = Json::write(itemPayload(bare, nodesPerItem, tmp.path()));
    EXPECT_EQ(json["id"], bare.id.text());
    EXPECT_EQ(json["path"], "/data/bare");
    EXPECT_EQ(json["hint"], "");
    EXPECT_EQ(json["extensions"], Json::Value::object());
    EXPECT_EQ(json["topChildren"], Json::Value::array());
    EXPECT_EQ(json["markers"], Json::Value::array());
    EXPECT_EQ(json["tree"], Json::Value::array());
    EXPECT_EQ(json["namingPattern"], "unknown");
}

TEST_F(InsightsAnalysis, SanitizePathTable) {
    struct Case {
        const char* home;
        const char* path;
        const char* sent;
    };
    // Hiding is not limited to the given home: the first folder below /Users or /home is replaced
    // as well, so another account's name does not go out either. A path such as /Library/Caches/x
    // has no such part and passes unchanged.
    for (const Case& c :
         {Case{"/Users/alice", "/Users/alice/Library/Caches/big", "~/Library/Caches/big"},
          Case{"/Users/alice", "/Users/bob/Movies", "~/Movies"}, Case{"/Users/alice", "/Users/Shared/Data", "~/Data"},
          Case{"/Users/alice", "/Library/Caches/x", "/Library/Caches/x"},
          Case{"/home/alice", "/home/alice/.cache/big", "~/.cache/big"},
          Case{"/home/alice", "/home/bob/Videos", "~/Videos"}}) {
        EXPECT_EQ(sanitizePath(FileUrl::directory(c.path), c.home), c.sent) << c.path;
    }
}

TEST_F(InsightsAnalysis, DeepAnalysisSendsItsBodyAndReturnsTheReplyUnmatched) {
    server.reply("/api/v1/deep-analysis", Reply::with(200, kReply));
    // The home path is placed in the detail text as well as in the path, because the detail is
    // sent as the hint and must be cleaned separately. The second item lies in a different user's
    // home.
    std::vector<ScanItem> items = {folder(tmp / "Caches/big", 3, "Found in " + tmp.path().string() + "/Caches"),
                                   folder("/home/someone/Videos", 0)};
    RequestContext context;
    context.deepSessionID = "REPORT-7";
    auto outcome = analyzeDeepDirectories(items, "de", connection(), context);
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->verdicts.size(), 1u);
    // The unknown id comes back untouched, so callers have to check for themselves that the
    // verdicts fit the folders they sent.
    EXPECT_EQ(outcome->verdicts[0].id, "NOT-SENT");
    EXPECT_TRUE(outcome->fromModel);
    ASSERT_TRUE(outcome->summary);
    EXPECT_EQ(outcome->summary->estimatedCleanableBytes, 5);

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("x-deep-session"), "REPORT-7");
    auto body = Json::parse<DeepRequest>(seen[0].body);
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_EQ(body->lang, "de");
    EXPECT_GT(body->diskTotalBytes, 0);
    EXPECT_GE(body->diskFreeBytes, 0);
    ASSERT_EQ(body->items.size(), 2u);
    EXPECT_EQ(body->items[0].id, items[0].id.text());
    EXPECT_EQ(body->items[0].path, "~/Caches/big");
    EXPECT_EQ(body->items[0].hint, "Found in ~/Caches");
    EXPECT_EQ(body->items[1].path, "~/Videos");
    // Searches the raw body rather than the parsed fields, so the home path would be found
    // wherever it had slipped in.
    EXPECT_EQ(seen[0].body.find(tmp.path().string()), std::string::npos);
}

TEST_F(InsightsAnalysis, ExplainSendsNoDiskContextAndReadsTheSource) {
    struct Case {
        const char* source;
        bool fromModel;
    };
    // Only the exact text "fallback" marks an outcome as not from the model. A different case,
    // another value or no source at all counts as from the model.
    for (const Case& c : {Case{R"("source":"fallback",)", false}, Case{R"("source":"Fallback",)", true},
                          Case{R"("source":"model",)", true}, Case{"", true}}) {
        std::vector<HttpClient::Request> sent;
        auto conn = recordingConnection(sent, 200, std::string("{") + c.source + R"("explanations":[]})");
        auto outcome = explainItems({folder(tmp / "x", 1)}, "en", conn, {});
        ASSERT_TRUE(outcome) << c.source;
        EXPECT_EQ(outcome->fromModel, c.fromModel) << c.source;
        EXPECT_TRUE(outcome->verdicts.empty());
        EXPECT_FALSE(outcome->summary);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].timeout, explainTimeout);
        EXPECT_TRUE(sent[0].url.ends_with("/api/v1/explain-items"));
        auto body = Json::parseText(sent[0].body);
        ASSERT_TRUE(body);
        EXPECT_FALSE(body->contains("diskTotalBytes"));
        EXPECT_EQ((*body)["lang"], "en");
    }
    // The same recording set-up with the deep call shows that the two calls use different
    // time-outs.
    std::vector<HttpClient::Request> sent;
    auto conn = recordingConnection(sent, 200, R"({"explanations":[]})");
    ASSERT_TRUE(analyzeDeepDirectories({folder(tmp / "x", 1)}, "en", conn, {}));
    EXPECT_EQ(sent.at(0).timeout, deepAnalysisTimeout);
}

// An empty list ends the call before the first log line, so even the log file is not created.
TEST_F(InsightsAnalysis, EmptyListSendsAndLogsNothing) {
    EXPECT_FALSE(analyzeDeepDirectories({}, "en", connection(), {}));
    EXPECT_FALSE(explainItems({}, "en", connection(), {}));
    log.flush();
    EXPECT_FALSE(std::filesystem::exists(log.url()));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(InsightsAnalysis, UnreadableRepliesAreInvalidJSON) {
    struct Case {
        const char* name;
        const char* body;
    };
    // Each body arrives with status 200, so the failure can only come from reading it: a required
    // field is missing or has the wrong type. One bad field rejects the whole reply, even where
    // the explanations are valid.
    for (
        const Case& c : {
            Case{
                "summary without caveat",
                R"({"explanations":[],"summary":{"headline":"H","assessment":"A","priority":"P","estimatedCleanableBytes":1}})"},
            Case{"no explanations", R"({"source":"model"})"},
            Case{"verdict without identity", R"({"explanations":[{"id":"X"}]})"},
            Case{
                "size as text",
                R"({"explanations":[],"summary":{"headline":"H","assessment":"A","priority":"P","estimatedCleanableBytes":"1","caveat":"C"}})"},
        }) {
        // A one-time reply per case keeps the cases apart, although they share one server and one
        // log; the last log line is then the current case's.
        server.replyOnce("/api/v1/deep-analysis", Reply::with(200, c.body));
        auto capture = std::make_shared<FailureCapture>();
        RequestContext context;
        context.failureCapture = capture;
        EXPECT_FALSE(analyzeDeepDirectories({folder(tmp / "x", 1)}, "en", connection(), context)) << c.name;
        EXPECT_EQ(lines().back()["reason"], "invalid_json") << c.name;
        ASSERT_TRUE(capture->failure());
        EXPECT_EQ(capture->failure()->reason, AIDiagnostics::Reason::invalidJSON);
    }
}

// Unknown fields are ignored, and a null summary reads the same as a missing one.
TEST(InsightsWire, ResponseReadsLeniently) {
    auto r = Json::parse<Response>(R"({"explanations":[{"id":"A","identity":"I"}],"future":{"x":1},"summary":null})");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->source);
    EXPECT_FALSE(r->summary);
    EXPECT_FALSE(r->explanations[0].verdict);
    // Only id and identity are written back: an absent verdict is left out, not written as null.
    EXPECT_EQ(Json::write(r->explanations[0]).size(), 2u);
}

}  // namespace InsightsAnalysisTest
}  // namespace tessary
