#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessary::test {

// A small HTTP/1.1 server on 127.0.0.1 for tests that talk to a service: it
// records every request and answers each path with a canned reply (status,
// body, an optional delay or no answer at all). One connection at a time,
// "Connection: close" after each answer, requests above 8 MiB refused.
// Listens on a free port from construction until destruction; the destructor
// interrupts any delay at once, so a test never waits for a slow reply.
class LoopbackHttpServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::vector<std::pair<std::string, std::string>> headers;
        // Wait this long before answering.
        std::chrono::milliseconds delay{0};
        // Read the request, then never answer (until the server stops).
        bool hang = false;
        // Send the body one byte at a time, this long apart (zero: at once).
        std::chrono::milliseconds trickle{0};

        static Reply with(int status, std::string body = {});
        static Reply hanging();
        Reply withHeader(std::string name, std::string value) &&;
        Reply after(std::chrono::milliseconds wait) &&;
        Reply trickling(std::chrono::milliseconds every) &&;
    };

    struct Request {
        std::string method;
        std::string target;                          // the request line's target, e.g. "/api/v1/x"
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;

        std::optional<std::string> header(const std::string& lowerName) const;
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string baseURL() const;

    // The reply for a target; targets without one get 404 with an empty body.
    void reply(const std::string& target, Reply reply);
    // Replies served in turn for a target before its standing reply.
    void replyOnce(const std::string& target, Reply reply);

    std::vector<Request> requests() const;
    // Blocks until at least n requests have been read (or 10 s passed).
    bool waitForRequests(std::size_t n) const;

private:
    void serve();
    void handle(int fd);

    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::map<std::string, Reply> replies_;
    std::map<std::string, std::vector<Reply>> onceReplies_;
    std::vector<Request> requests_;
    std::thread thread_;
};

}  // namespace tessary::test
