/*
 * Runs TelemetrySender against a local HTTP server and then against a transport held up by the
 * test, to check the order of posts, the limit of the queue and flush. A post does not wait for
 * delivery, so both tests flush to learn when it is over.
 */
#include "core/telemetry/TelemetrySender.h"

#include <gtest/gtest.h>

#include <latch>

#include "support/LoopbackHttpServer.h"

namespace tessary {
namespace TelemetrySenderTest {

TEST(TelemetrySender, PostsQueuedDocumentsInOrderAndFlushes) {
    test::LoopbackHttpServer server;
    server.reply("/events", test::LoopbackHttpServer::Reply::with(200));
    TelemetrySender sender(server.baseURL() + "/events");
    EXPECT_TRUE(sender.post(R"({"n":1})"));
    EXPECT_TRUE(sender.post(R"({"n":2})"));
    EXPECT_TRUE(sender.flush(std::chrono::seconds(10)));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].body, R"({"n":1})");
    EXPECT_EQ(requests[1].body, R"({"n":2})");
}

TEST(TelemetrySender, DropsWhenTheQueueIsFullAndReportsAFlushTimeout) {
    // Declared before the sender, so it outlives the sender and the transport that refers to it.
    std::latch release(1);
    // The transport blocks until released, so the queue fills up behind it.
    TelemetrySender sender("https://unused.invalid/", [&](const HttpClient::Request&, std::stop_token) {
        release.wait();
        return HttpClient::Outcome(HttpClient::Response{200, ""});
    });
    size_t accepted = 0;
    for (size_t i = 0; i < TelemetrySender::kMaxQueued + 10; ++i) accepted += sender.post("{}") ? 1 : 0;
    // One document may already have left the queue for the blocked transport, which makes room for
    // one more.
    EXPECT_GE(accepted, TelemetrySender::kMaxQueued);
    EXPECT_LE(accepted, TelemetrySender::kMaxQueued + 1);
    EXPECT_FALSE(sender.flush(std::chrono::milliseconds(1)));
    release.count_down();
    EXPECT_TRUE(sender.flush(std::chrono::seconds(10)));
}

}  // namespace TelemetrySenderTest
}  // namespace tessary
