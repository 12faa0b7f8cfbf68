/*
 * Sends real requests through HttpClient to a small server on the loopback interface and checks
 * the answer or the kind of failure. The server keeps the requests it receives, which lets the
 * tests prove that a refused or cancelled request was never sent. Time-outs are provoked with
 * answers that hang or trickle. URL parsing, the rule for permitted targets and the mapping of
 * libcurl results are checked directly, without a transfer.
 */
#include "platform/HttpClient.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "support/LoopbackHttpServer.h"

namespace tessary {
namespace HttpClientTest {

using test::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;
using Kind = HttpClient::FailureKind;
using namespace std::chrono_literals;

// Builds the request the tests start from. The time-out of 5 s keeps a broken exchange from
// holding up the run; tests about time set their own.
HttpClient::Request post(const std::string& url, std::string body = "{}") {
    HttpClient::Request r;
    r.url = url;
    r.body = std::move(body);
    r.headers = {{"Content-Type", "application/json"}, {"X-Test", "yes"}};
    r.timeout = 5s;
    return r;
}

TEST(HttpClient, PostsBodyAndHeadersAndReturnsTheAnswer) {
    LoopbackHttpServer server;
    server.reply("/api/x", Reply::with(201, R"({"ok":true})"));
    auto out = HttpClient::send(post(server.baseURL() + "/api/x", R"({"a":1})"));
    ASSERT_TRUE(out.has_value()) << out.error().message;
    EXPECT_EQ(out->status, 201);
    EXPECT_EQ(out->body, R"({"ok":true})");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/api/x");
    EXPECT_EQ(seen[0].body, R"({"a":1})");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    EXPECT_EQ(seen[0].header("x-test"), "yes");
    // libcurl can add an Expect: 100-continue header to a POST by itself, and none may arrive
    // here.
    EXPECT_FALSE(seen[0].header("expect").has_value());
}

TEST(HttpClient, ReturnsRedirectsWithoutFollowingThem) {
    LoopbackHttpServer server;
    server.reply("/a", Reply::with(302).withHeader("Location", "/b"));
    // With a real answer at the target, a client that followed the redirect would return 200 and
    // leave two requests instead of failing in some other way.
    server.reply("/b", Reply::with(200, "followed"));
    auto out = HttpClient::send(post(server.baseURL() + "/a"));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->status, 302);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, IdleTimeOutEndsASilentExchange) {
    LoopbackHttpServer server;
    server.reply("/slow", Reply::hanging());
    auto request = post(server.baseURL() + "/slow");
    request.timeout = 150ms;
    auto out = HttpClient::send(request);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind, Kind::timedOut);
    EXPECT_EQ(out.error().curlCode, CURLE_OPERATION_TIMEDOUT);
}

TEST(HttpClient, TotalDeadlineEndsATricklingAnswer) {
    // A byte every 50 ms keeps the idle time-out from ever firing; the whole
    // answer would take a minute.
    LoopbackHttpServer server;
    server.reply("/drip", Reply::with(200, std::string(1200, 'x')).trickling(50ms));
    auto request = post(server.baseURL() + "/drip");
    // The idle time-out is far longer than the deadline, so an end after about 300 ms can only
    // come from the deadline. Both report the same kind and the same libcurl code.
    request.timeout = 2s;
    request.deadline = 300ms;
    auto out = HttpClient::send(request);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind, Kind::timedOut);
    EXPECT_EQ(out.error().curlCode, CURLE_OPERATION_TIMEDOUT);
}

TEST(HttpClient, StopRequestCancelsARunningTransfer) {
    LoopbackHttpServer server;
    server.reply("/slow", Reply::hanging());
    std::stop_source source;
    // Waits until the request has arrived, so that the stop meets a running transfer and not one
    // that has yet to start. The thread is declared after the server and the source, so it is
    // joined before either is destroyed.
    std::jthread canceller([&] {
        server.waitForRequests(1);
        source.request_stop();
    });
    auto out = HttpClient::send(post(server.baseURL() + "/slow"), source.get_token());
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind, Kind::cancelled);
    EXPECT_EQ(out.error().curlCode, CURLE_ABORTED_BY_CALLBACK);
}

TEST(HttpClient, StopBeforeTheStartSendsNothing) {
    LoopbackHttpServer server;
    std::stop_source source;
    source.request_stop();
    auto out = HttpClient::send(post(server.baseURL() + "/x"), source.get_token());
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind, Kind::cancelled);
    // No transfer was started, so there is no libcurl result. This tells the case apart from a
    // stop during a transfer, which gives CURLE_ABORTED_BY_CALLBACK.
    EXPECT_EQ(out.error().curlCode, 0);
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, RefusesTargetsOutsideTheTransportRule) {
    struct Case {
        const char* url;
        Kind kind;
    };
    // Plain HTTP is refused for hosts other than loopback, even for the private address 10.0.0.1.
    // A loopback host does not make another scheme acceptable, and text that does not parse, the
    // empty string included, is a bad URL.
    for (const Case& c :
         {Case{"http://example.com/api", Kind::insecure}, Case{"http://10.0.0.1:80/x", Kind::insecure},
          Case{"ftp://127.0.0.1/x", Kind::unsupportedURL}, Case{"file:///etc/passwd", Kind::unsupportedURL},
          Case{"no url at all", Kind::badURL}, Case{"", Kind::badURL}}) {
        auto out = HttpClient::send(post(c.url));
        ASSERT_FALSE(out.has_value()) << c.url;
        EXPECT_EQ(out.error().kind, c.kind) << c.url;
        // Zero shows that the refusal came before libcurl had a result to give.
        EXPECT_EQ(out.error().curlCode, 0) << c.url;
    }
}

TEST(HttpClient, RefusesHeadersThatWouldSplitTheRequest) {
    LoopbackHttpServer server;
    auto request = post(server.baseURL() + "/x");
    // Sent as it stands, the line break would end this header and make the rest of the value a
    // header of its own.
    request.headers.push_back({"X-Evil", "a\r\nX-Injected: 1"});
    auto out = HttpClient::send(request);
    ASSERT_FALSE(out.has_value());
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, ClosedPortIsCannotConnect) {
    // Take a free port and close it again, so nothing listens there.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which lets the system pick a free one. bind does not write the choice
    // back, so it is read with getsockname before the socket is closed.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    auto out = HttpClient::send(post("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x"));
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind, Kind::cannotConnect);
    EXPECT_EQ(out.error().curlCode, CURLE_COULDNT_CONNECT);
}

TEST(HttpClient, TlsIsNegotiatedForHttps) {
    // The loopback server speaks plain HTTP, so a TLS handshake must fail.
    LoopbackHttpServer server;
    server.reply("/x", Reply::with(200, "{}"));
    // The connect timeout covers loading the system's certificate store,
    // which takes seconds on a loaded machine or an instrumented build: the
    // server hangs up at once, so a generous timeout costs nothing.
    auto request = post("https://127.0.0.1:" + std::to_string(server.port()) + "/x");
    request.timeout = 60s;
    auto out = HttpClient::send(request);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind, Kind::tls);
}

TEST(HttpClient, AnswerAboveTheCapIsAbandoned) {
    LoopbackHttpServer server;
    server.reply("/big", Reply::with(200, std::string(5000, 'x')));
    auto request = post(server.baseURL() + "/big");
    // The answer has 5000 bytes, five times what is accepted here, and the call must fail instead
    // of returning the first 1000.
    request.maxResponseBytes = 1000;
    auto out = HttpClient::send(request);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind, Kind::tooLarge);
}

TEST(HttpClient, ParsesUrlsAndRecognisesLoopbackHosts) {
    // Covers several rules at once: the scheme is put in lower case, the brackets around the IPv6
    // address are removed, and %2D in the path is decoded to a dash.
    auto v6 = HttpClient::parseUrl("HTTP://[::1]:8080/api/v1/deep%2Danalysis");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->scheme, "http");
    EXPECT_EQ(v6->host, "::1");
    EXPECT_EQ(v6->path, "/api/v1/deep-analysis");
    // A URL without a path gets "/".
    EXPECT_EQ(HttpClient::parseUrl("https://svc.example")->path, "/");
    EXPECT_FALSE(HttpClient::parseUrl("/relative/only"));

    for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "127.1.2.3", "::1"}) {
        EXPECT_TRUE(HttpClient::isLoopbackHost(host)) << host;
    }
    // A name that merely begins with "localhost" does not count, nor do the nearest addresses
    // outside the range, nor 0.0.0.0.
    for (const char* host : {"", "localhost.example.com", "128.0.0.1", "10.0.0.1", "::2", "0.0.0.0"}) {
        EXPECT_FALSE(HttpClient::isLoopbackHost(host)) << host;
    }
    // HTTPS may go to a remote host and plain HTTP to a loopback one, but an empty host is refused
    // even with HTTPS.
    EXPECT_TRUE(HttpClient::isAllowedTarget({"https", "svc.example", "/"}));
    EXPECT_TRUE(HttpClient::isAllowedTarget({"http", "::1", "/"}));
    EXPECT_FALSE(HttpClient::isAllowedTarget({"http", "svc.example", "/"}));
    EXPECT_FALSE(HttpClient::isAllowedTarget({"https", "", "/"}));
}

TEST(HttpClient, ClassifiesLibcurlResults) {
    struct Case {
        CURLcode code;
        int err;
        bool online;
        Kind kind;
    };
    // The libcurl code alone does not settle the kind. An unresolved host is hostNotFound when
    // online and offline otherwise. A failed connection with ECONNREFUSED is cannotConnect when
    // online, but ENETUNREACH makes it offline even then. Codes without a kind of their own, such
    // as running out of memory, become other.
    for (const Case& c : {
             Case{CURLE_OPERATION_TIMEDOUT, 0, true, Kind::timedOut},
             Case{CURLE_ABORTED_BY_CALLBACK, 0, true, Kind::cancelled},
             Case{CURLE_COULDNT_RESOLVE_HOST, 0, true, Kind::hostNotFound},
             Case{CURLE_COULDNT_RESOLVE_HOST, 0, false, Kind::offline},
             Case{CURLE_COULDNT_CONNECT, ECONNREFUSED, true, Kind::cannotConnect},
             Case{CURLE_COULDNT_CONNECT, ENETUNREACH, true, Kind::offline},
             Case{CURLE_COULDNT_CONNECT, ECONNREFUSED, false, Kind::offline},
             Case{CURLE_RECV_ERROR, ECONNRESET, true, Kind::connectionLost},
             Case{CURLE_GOT_NOTHING, 0, true, Kind::connectionLost},
             Case{CURLE_PEER_FAILED_VERIFICATION, 0, true, Kind::tls},
             Case{CURLE_SSL_CONNECT_ERROR, 0, true, Kind::tls},
             Case{CURLE_WEIRD_SERVER_REPLY, 0, true, Kind::badResponse},
             Case{CURLE_OUT_OF_MEMORY, 0, true, Kind::other},
         }) {
        EXPECT_EQ(HttpClient::classify(c.code, c.err, c.online), c.kind) << curl_easy_strerror(c.code);
    }
}

}  // namespace HttpClientTest
}  // namespace tessary
