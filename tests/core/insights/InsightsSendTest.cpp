/*
 * Tests the layer that carries an AI request: building it, sending it, and turning the result into
 * log lines and a captured failure. Most tests go through the fixture's send, which makes a
 * request from a connection and a context, posts it to a loopback server and parses the reply as
 * PingReply. They then compare three views of the exchange: what the server saw, what the log
 * holds and what the FailureCapture kept. The capture reaches the sender only through the context,
 * so a test that wants it must set it before sending. The last tests need no server and check
 * failure codes, the configured address and the address helpers.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/insights/InsightsService.h"
#include "core/support/SystemLog.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

namespace tessary {

// A reply record for the sender tests: one required text.
struct PingReply {
    std::string answer;
};
Json::Value toJson(const PingReply& r) { return Json::Value{{"answer", r.answer}}; }
// The text is mandatory: the "bad json" case below relies on a body without an answer being
// refused.
void fromJson(const Json::Value& j, PingReply& r) { Json::req(j, "answer", r.answer); }

namespace InsightsSendTest {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;

class InsightsSend : public ::testing::Test {
protected:
    // Must stay declared before log, whose path is built from it; members are initialised in the
    // order of declaration and destroyed in reverse.
    test::TempDir tmp;
    AIDiagnostics log{tmp / "logs/ai-requests.jsonl", AIDiagnostics::defaultMaxBytes, SystemLog::discard()};
    LoopbackHttpServer server;

    // An empty base means the loopback server. The token is 64 letters "a" so that a test can
    // search the log for a run of them. The connection holds only a pointer to log, so it must not
    // outlive the fixture.
    InsightsService::Connection connection(std::string base = {}) {
        InsightsService::Connection c;
        c.baseURL = base.empty() ? server.baseURL() : base;
        c.appHeaders = {{"X-App-Token", std::string(64, 'a')}, {"X-Device-ID", "device-1"}};
        c.diagnostics = &log;
        c.home = tmp.path();
        return c;
    }

    // Builds the request and sends it with the same connection and context, as both steps need
    // them. With turnHeader false, a request id in the context is not sent.
    std::optional<PingReply> send(const InsightsService::RequestContext& context, std::string_view endpoint,
                                  bool turnHeader = false, std::chrono::milliseconds timeout = 5s,
                                  std::string base = {}) {
        auto c = connection(std::move(base));
        auto request = InsightsService::makeRequest(c, context, endpoint, timeout, R"({"q":1})", turnHeader);
        return InsightsService::sendAIRequest<PingReply>(request, c, context);
    }

    // Reads the log back as one JSON value per line, in file order, so back() is the newest entry.
    // It flushes first so that the file can be read right after a send. The result is a temporary,
    // which is why tests copy a line out of it before using it further.
    std::vector<Json::Value> lines() {
        log.flush();
        std::vector<Json::Value> out;
        const std::string text = test::readFile(log.url());
        std::size_t start = 0;
        while (start < text.size()) {
            const auto end = text.find('\n', start);
            out.push_back(Json::Value::parse(text.substr(start, end - start)));
            start = end + 1;
        }
        return out;
    }
};

TEST_F(InsightsSend, SendsTheCommonFormAndLogsTwoLinesWithOneRequestID) {
    // The extra field in the reply shows that unknown fields do not make it unreadable.
    server.reply("/api/v1/deep-analysis/follow-up", Reply::with(200, R"({"answer":"ok","extra":1})"));
    InsightsService::RequestContext context;
    context.deepSessionID = "SESSION-1";
    context.deepRequestID = "TURN-1";
    auto reply = send(context, "api/v1/deep-analysis/follow-up", true);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->answer, "ok");

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/api/v1/deep-analysis/follow-up");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    EXPECT_EQ(seen[0].header("x-app-token"), std::string(64, 'a'));
    EXPECT_EQ(seen[0].header("x-device-id"), "device-1");
    EXPECT_EQ(seen[0].header("x-deep-session"), "SESSION-1");
    EXPECT_EQ(seen[0].header("x-deep-request"), "TURN-1");
    EXPECT_EQ(seen[0].body, R"({"q":1})");

    auto logged = lines();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0]["event"], "started");
    EXPECT_EQ(logged[1]["event"], "succeeded");
    EXPECT_EQ(logged[0]["requestID"], logged[1]["requestID"]);
    // 36 is the length of a UUID in its usual text form with hyphens.
    EXPECT_EQ(logged[0]["requestID"].get<std::string>().size(), 36u);
    for (const auto& l : logged) {
        EXPECT_EQ(l["operation"], "follow_up");
        EXPECT_EQ(l["localBackend"], true);
        EXPECT_TRUE(l.contains("durationMS"));
        EXPECT_FALSE(l.contains("reason"));
    }
    // No status is known yet when the started line is written, so only the second line has one.
    EXPECT_FALSE(logged[0].contains("status"));
    EXPECT_EQ(logged[1]["status"], 200);
    // Nothing of the request's headers or body reaches the log.
    EXPECT_EQ(test::readFile(log.url()).find("aaaa"), std::string::npos);
}

// A body built anywhere (a follow-up body handed in from outside, say) leaves
// with the home folder hidden in every text, nested ones included, and its
// other texts untouched.
TEST_F(InsightsSend, EveryBodyLeavesWithTheHomeFolderHidden) {
    server.reply("/api/v1/deep-analysis/follow-up", Reply::with(200, R"({"answer":"ok"})"));
    auto c = connection();
    c.home = "/srv/people/alice";
    // Holds three kinds of home: the connection's own in the middle of a sentence, and other
    // users' folders below /home and /Users. The last two are hidden although they are not the
    // configured home.
    const Json::Value body = {{"question", "Why is /srv/people/alice/Build so big?"},
                              {"items", {{{"path", "/home/bob/cache"}, {"id", "A-1"}}}},
                              {"tree", {"/Users/carol/x", "/srv/people/alicette"}}};
    auto request = InsightsService::makeRequest(c, {}, "api/v1/deep-analysis/follow-up", 5s, Json::dump(body), true);
    ASSERT_TRUE(InsightsService::sendAIRequest<PingReply>(request, c, {}));

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto sent = Json::Value::parse(seen[0].body);
    EXPECT_EQ(sent["question"], "Why is ~/Build so big?");
    EXPECT_EQ(sent["items"][0]["path"], "~/cache");
    EXPECT_EQ(sent["items"][0]["id"], "A-1");
    EXPECT_EQ(sent["tree"][0], "~/x");
    // Another folder that merely starts with the home's text stays as it is.
    EXPECT_EQ(sent["tree"][1], "/srv/people/alicette");
}

TEST_F(InsightsSend, OutsideAnyBindingNoContextHeaderGoesAndNothingIsCaptured) {
    // The body is HTML, so no server code can be read from it and the log line has no such field,
    // rather than an empty one.
    server.reply("/api/v1/explain-items", Reply::with(500, "<html>oops</html>"));
    InsightsService::RequestContext context;
    context.deepRequestID = "TURN-1";  // the explain call never sends it
    EXPECT_FALSE(send(context, "api/v1/explain-items"));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].header("x-deep-session"));
    EXPECT_FALSE(seen[0].header("x-deep-request"));
    auto logged = lines();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1]["event"], "failed");
    EXPECT_EQ(logged[1]["reason"], "http");
    EXPECT_EQ(logged[1]["status"], 500);
    EXPECT_FALSE(logged[1].contains("serverCode"));
}

TEST_F(InsightsSend, MapsEveryAnswerToItsLogLineAndCapturedFailure) {
    struct Case {
        const char* name;
        Reply reply;
        const char* reason;
        std::optional<int> status;
        std::optional<const char*> serverCode;
    };
    // A 200 that cannot be read is invalid_json, while any other status here is http, including
    // 204 and the redirect. A code from the server is logged by name only if it is known;
    // "bad_input" becomes "unknown", so the server's own text does not reach the log. Without a
    // JSON code the field is absent.
    const std::vector<Case> cases = {
        {"bad json", Reply::with(200, "{\"other\":true}"), "invalid_json", 200, std::nullopt},
        {"not json", Reply::with(200, "<html/>"), "invalid_json", 200, std::nullopt},
        {"no content", Reply::with(204), "http", 204, std::nullopt},
        {"quota", Reply::with(429, R"({"code":"ai_daily_limit"})"), "http", 429, "ai_daily_limit"},
        {"slow model", Reply::with(504, R"({"code":"analysis_timeout"})"), "http", 504, "analysis_timeout"},
        {"other code", Reply::with(400, R"({"code":"bad_input"})"), "http", 400, "unknown"},
        {"html", Reply::with(500, "<html><body>down</body></html>"), "http", 500, std::nullopt},
        {"redirect", Reply::with(302).withHeader("Location", "/elsewhere"), "http", 302, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.replyOnce("/api/v1/deep-analysis", c.reply);
        auto capture = std::make_shared<InsightsService::FailureCapture>();
        InsightsService::RequestContext context;
        context.failureCapture = capture;
        EXPECT_FALSE(send(context, "api/v1/deep-analysis"));
        const auto line = lines().back();
        EXPECT_EQ(line["event"], "failed");
        EXPECT_EQ(line["operation"], "deep_analysis");
        EXPECT_EQ(line["reason"], c.reason);
        // Each row sets a status, so the dereference is sound; a new row without one would need a
        // check first.
        EXPECT_EQ(line["status"], *c.status);
        EXPECT_FALSE(line.contains("networkCode"));
        if (c.serverCode) {
            EXPECT_EQ(line["serverCode"], *c.serverCode);
        } else {
            EXPECT_FALSE(line.contains("serverCode"));
        }
        auto failure = capture->failure();
        ASSERT_TRUE(failure);
        EXPECT_EQ(Json::enumText(failure->reason), c.reason);
        EXPECT_EQ(failure->status, c.status);
        // Compares only whether a code is present; its value is checked through the log line
        // above.
        EXPECT_EQ(failure->serverCode.has_value(), c.serverCode.has_value());
        EXPECT_TRUE(failure->localBackend);
        EXPECT_TRUE(failure->hasCredential);
        if (std::string_view(c.name) == "quota") {
            EXPECT_EQ(failure->messageKey(), "deep.failure.quota");
        }
    }
    EXPECT_EQ(server.requests().size(), cases.size());  // one exchange each, the redirect not followed
}

TEST_F(InsightsSend, ShortTimeOutIsLoggedWithTheTimeOutCode) {
    // The server takes the request and never answers, so only the 100 ms time-out ends the call.
    server.reply("/api/v1/deep-analysis", Reply::hanging());
    auto capture = std::make_shared<InsightsService::FailureCapture>();
    InsightsService::RequestContext context;
    context.failureCapture = capture;
    EXPECT_FALSE(send(context, "api/v1/deep-analysis", false, 100ms));
    const auto line = lines().back();
    EXPECT_EQ(line["event"], "failed");
    EXPECT_EQ(line["reason"], "timeout");
    EXPECT_EQ(line["networkCode"], -1001);
    // No response arrived, so the line has a network code in place of a status.
    EXPECT_FALSE(line.contains("status"));
    ASSERT_TRUE(capture->failure());
    EXPECT_EQ(capture->failure()->reason, AIDiagnostics::Reason::timeout);
}

TEST_F(InsightsSend, AnAnswerTrickledByteByByteEndsAtTheTotalDeadline) {
    // Every request is bounded as a whole, not only by its idle time-out.
    InsightsService::RequestContext context;
    // Here the connection sets no deadline of its own, and a 60 s time-out gives 120 s; further
    // down requestDeadline sets a shorter one.
    EXPECT_EQ(InsightsService::makeRequest(connection(), context, "x", 60s, "{}", false).deadline, 120s);

    // The body has 1013 bytes at 40 ms each, about 40 s in all. The gaps are far below the 5 s
    // idle time-out, so that one never fires, and only the 300 ms deadline can end the call.
    server.reply("/api/v1/explain-items",
                 Reply::with(200, R"({"answer":")" + std::string(1000, 'a') + R"("})").trickling(40ms));
    auto c = connection();
    c.requestDeadline = 300ms;
    auto capture = std::make_shared<InsightsService::FailureCapture>();
    context.failureCapture = capture;
    auto request = InsightsService::makeRequest(c, context, "api/v1/explain-items", 5s, "{}", false);
    EXPECT_FALSE(InsightsService::sendAIRequest<PingReply>(request, c, context));
    const auto line = lines().back();
    EXPECT_EQ(line["event"], "failed");
    EXPECT_EQ(line["reason"], "timeout");
    EXPECT_EQ(line["networkCode"], -1001);
    ASSERT_TRUE(capture->failure());
    EXPECT_EQ(capture->failure()->reason, AIDiagnostics::Reason::timeout);
}

TEST_F(InsightsSend, CancellingKeepsTheCaptureAndLogsACancelledLine) {
    server.reply("/api/v1/deep-analysis", Reply::hanging());
    auto capture = std::make_shared<InsightsService::FailureCapture>();
    std::stop_source source;
    InsightsService::RequestContext context;
    context.failureCapture = capture;
    context.stop = source.get_token();
    // Stops only once the server has the request, so the cancel hits an exchange under way and not
    // one that has yet to start. The thread is declared after everything it refers to, so it is
    // joined before those objects go away.
    std::jthread canceller([&] {
        server.waitForRequests(1);
        source.request_stop();
    });
    EXPECT_FALSE(send(context, "api/v1/deep-analysis"));
    auto logged = lines();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1]["event"], "cancelled");
    EXPECT_EQ(logged[1]["reason"], "cancelled");
    EXPECT_EQ(logged[1]["networkCode"], -999);
    // Cancelling is no failure to report: the line is logged, but the capture stays empty.
    EXPECT_FALSE(capture->failure());

    // A stop that came before the exchange: the task was cancelled, no code.
    EXPECT_FALSE(send(context, "api/v1/deep-analysis"));
    const auto line = lines().back();
    EXPECT_EQ(line["event"], "cancelled");
    EXPECT_FALSE(line.contains("networkCode"));
    EXPECT_FALSE(capture->failure());
}

TEST_F(InsightsSend, TheLaterOfTwoFailuresWinsTheCapture) {
    // One-time replies for the same path are used up in the order they were added: first the 500,
    // then the 429.
    server.replyOnce("/api/v1/deep-analysis", Reply::with(500));
    server.replyOnce("/api/v1/deep-analysis", Reply::with(429, R"({"code":"ai_daily_limit"})"));
    auto capture = std::make_shared<InsightsService::FailureCapture>();
    InsightsService::RequestContext context;
    context.failureCapture = capture;
    EXPECT_FALSE(send(context, "api/v1/deep-analysis"));
    EXPECT_FALSE(send(context, "api/v1/deep-analysis"));
    ASSERT_TRUE(capture->failure());
    // Both calls share one capture, and the second failure replaces the first as a whole, server
    // code included.
    EXPECT_EQ(capture->failure()->status, 429);
    EXPECT_EQ(capture->failure()->serverCode, AIDiagnostics::ServerCode::aiDailyLimit);
}

TEST_F(InsightsSend, PlainHttpToAnotherMachineIsRefusedBeforeAnythingIsSent) {
    auto capture = std::make_shared<InsightsService::FailureCapture>();
    InsightsService::RequestContext context;
    context.failureCapture = capture;
    // The address is from a range reserved for documentation, so no real machine is meant. The
    // refusal still writes the usual started and failed lines, with localBackend false because the
    // host is not loopback.
    EXPECT_FALSE(send(context, "api/v1/deep-analysis", false, 5s, "http://192.0.2.10:8080"));
    auto logged = lines();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1]["reason"], "network");
    EXPECT_EQ(logged[1]["networkCode"], -1022);
    EXPECT_EQ(logged[1]["localBackend"], false);
    ASSERT_TRUE(capture->failure());
    EXPECT_FALSE(capture->failure()->localBackend);
}

TEST_F(InsightsSend, ConnectionFailuresCarryTheirURLLoadingCodes) {
    using Kind = HttpClient::FailureKind;
    struct Case {
        Kind kind;
        int curlCode;
        const char* reason;
        std::optional<int> code;
    };
    // The kind decides the code, not the curl number alone: offline and cannotConnect both come
    // with 7 but map to -1009 and -1004. For a cancel the number does matter: 42 gives -999, while
    // 0 means that no transfer was under way and gives no code.
    for (const Case& c : {Case{Kind::timedOut, 28, "timeout", -1001}, Case{Kind::cancelled, 42, "cancelled", -999},
                          Case{Kind::cancelled, 0, "cancelled", std::nullopt}, Case{Kind::offline, 7, "network", -1009},
                          Case{Kind::hostNotFound, 6, "network", -1003}, Case{Kind::cannotConnect, 7, "network", -1004},
                          Case{Kind::connectionLost, 56, "network", -1005}, Case{Kind::tls, 35, "network", -1200},
                          Case{Kind::other, 27, "network", -1}}) {
        auto mapped = InsightsService::classifyTransferFailure({c.kind, c.curlCode, 0, ""});
        EXPECT_EQ(Json::enumText(mapped.reason), c.reason);
        EXPECT_EQ(mapped.networkCode, c.code);
    }
}

TEST(InsightsServiceAddress, ConfiguredConnectionTakesOnlyASafeOverride) {
    Environment env;
    env.home = "/home/tester";
    MemorySettings settings;
    // Plain http is accepted here because the host is loopback; the last case shows that https is
    // accepted for another host, path included.
    settings.setValue("insightsBaseURL", std::string("http://127.0.0.1:8123"));
    auto local = InsightsService::configuredConnection(settings, env);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->baseURL, "http://127.0.0.1:8123");
    EXPECT_EQ(local->home, "/home/tester");
    // The connection comes without a log, so a caller that wants one has to set the pointer
    // itself.
    EXPECT_EQ(local->diagnostics, nullptr);

    // Plain http to another machine is never taken: the production address
    // (if the build has one) stands instead.
    settings.setValue("insightsBaseURL", std::string("http://ai.example.com"));
    auto other = InsightsService::configuredConnection(settings, env);
    if (other) {
        EXPECT_NE(other->baseURL, "http://ai.example.com");
    }
    settings.setValue("insightsBaseURL", std::string("https://ai.example.com/v2"));
    auto secure = InsightsService::configuredConnection(settings, env);
    ASSERT_TRUE(secure);
    EXPECT_EQ(secure->baseURL, "https://ai.example.com/v2");
}

TEST(InsightsServiceAddress, EndpointsAndLocalBackend) {
    EXPECT_EQ(InsightsService::endpointURL("https://svc.example", "api/v1/explain-items"),
              "https://svc.example/api/v1/explain-items");
    // A base with a path keeps it, and its trailing slash does not lead to a double one.
    EXPECT_EQ(InsightsService::endpointURL("https://svc.example/base/", "api/v1/explain-items"),
              "https://svc.example/base/api/v1/explain-items");
    EXPECT_TRUE(InsightsService::isLocalBackend("http://127.0.0.1:8080/api"));
    EXPECT_TRUE(InsightsService::isLocalBackend("http://[::1]:8080/api"));
    EXPECT_TRUE(InsightsService::isLocalBackend("http://localhost/api"));
    // Only the exact loopback names count, not the whole 127 range, and a text that is no URL
    // counts as not local.
    EXPECT_FALSE(InsightsService::isLocalBackend("http://127.0.0.2/api"));
    EXPECT_FALSE(InsightsService::isLocalBackend("https://svc.example/api"));
    EXPECT_FALSE(InsightsService::isLocalBackend("not a url"));
}

}  // namespace InsightsSendTest
}  // namespace tessary
