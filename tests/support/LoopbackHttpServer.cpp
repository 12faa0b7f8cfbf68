/*
 * Answers HTTP requests on the loopback interface from one background thread, so that a test can
 * script a service and look at what was asked of it. The constructor opens the sockets and starts
 * serve(), which accepts a connection, lets handle() read, record and answer it, and closes it
 * before the next accept. Tests and thread share the reply tables and the request list under
 * mutex_; changed_ signals each recorded request. A pipe takes part in each poll, so one byte
 * written by the destructor ends the poll the thread is in.
 */
#include "support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tessary::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 8u << 20;
// Covers one whole request, headers and body together, as handle() fixes the end time once.
constexpr auto kReadDeadline = std::chrono::seconds(5);

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 413:
            return "Payload Too Large";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Loops because send may take just a part. MSG_NOSIGNAL turns a write to a closed connection into
// an error instead of a SIGPIPE that would end the test process; after an error the rest is
// dropped silently.
void writeAll(int fd, const std::string& data) {
    std::size_t off = 0;
    while (off < data.size()) {
        const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        off += static_cast<std::size_t>(n);
    }
}

}  // namespace

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::with(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::hanging() {
    Reply r;
    r.hang = true;
    return r;
}

// Takes an rvalue, so settings chain onto the factories, as in Reply::with(200,
// "x").withHeader("A", "b").after(wait). A named Reply needs std::move first.
LoopbackHttpServer::Reply LoopbackHttpServer::Reply::withHeader(std::string name, std::string value) && {
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::after(std::chrono::milliseconds wait) && {
    delay = wait;
    return std::move(*this);
}

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::trickling(std::chrono::milliseconds every) && {
    trickle = every;
    return std::move(*this);
}

std::optional<std::string> LoopbackHttpServer::Request::header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

LoopbackHttpServer::LoopbackHttpServer() {
    if (::pipe2(wakeFd_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 8) != 0) {
        throw std::runtime_error("bind/listen on 127.0.0.1 failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, since serve() uses the sockets and the pipe set up above. Clients may connect
    // before it runs, as listen already queues them.
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The byte is not read back, so the pipe stays readable and each later poll sees the stop as
    // well.
    const char byte = 1;
    (void)!::write(wakeFd_[1], &byte, 1);
    changed_.notify_all();
    // The thread polls these descriptors until it ends, so they are closed after the join.
    if (thread_.joinable()) thread_.join();
    ::close(listenFd_);
    ::close(wakeFd_[0]);
    ::close(wakeFd_[1]);
}

std::string LoopbackHttpServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackHttpServer::reply(const std::string& target, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[target] = std::move(reply);
}

void LoopbackHttpServer::replyOnce(const std::string& target, Reply reply) {
    std::lock_guard lock(mutex_);
    onceReplies_[target].push_back(std::move(reply));
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool LoopbackHttpServer::waitForRequests(std::size_t n) const {
    std::unique_lock lock(mutex_);
    // Counts requests since construction, not since the call, so one that came earlier satisfies
    // it at once. The lock is released while waiting; false means that the time ran out.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() >= n; });
}

void LoopbackHttpServer::serve() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            handle(fd);
            ::close(fd);
        }
    }
}

// A return before a reply is chosen hangs up without an answer, except for the 413 one; serve()
// closes the socket.
void LoopbackHttpServer::handle(int fd) {
    const auto deadline = Clock::now() + kReadDeadline;
    // Reads more bytes into buf; false on EOF, error, deadline or stop.
    auto readMore = [&](std::string& buf) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
            const int r = ::poll(fds, 2, static_cast<int>(left));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0 || fds[1].revents != 0) return false;
            char chunk[16 * 1024];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            buf.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
    };

    std::string buf;
    std::size_t headerEnd;
    while ((headerEnd = buf.find("\r\n\r\n")) == std::string::npos) {
        if (buf.size() > kMaxHeaderBytes || !readMore(buf)) return;
        // Not HTTP (a TLS hello, say): hang up at once.
        if (!buf.empty() && (buf[0] < 'A' || buf[0] > 'Z')) return;
    }
    Request request;
    {
        const std::string head = buf.substr(0, headerEnd);
        std::size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        // For "GET /x HTTP/1.1" sp1 is 3 and sp2 is 6, so the target is the 2 characters from 4
        // on, "/x". A line with fewer than two spaces is dropped.
        const auto sp1 = requestLine.find(' ');
        const auto sp2 = requestLine.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
        if (sp1 == std::string::npos || sp2 == std::string::npos) return;
        request.method = requestLine.substr(0, sp1);
        request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        // head stops before the blank line, so its last header has no CRLF: lineEnd becomes npos,
        // the rest is taken and the loop ends. A header given twice keeps its last value.
        while (lineEnd != std::string::npos) {
            const std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line =
                head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            request.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
        }
    }
    std::size_t length = 0;
    if (auto cl = request.header("content-length")) {
        try {
            // stoul throws when there is no number or it is too large; the connection then closes
            // unanswered.
            length = std::stoul(*cl);
        } catch (...) {
            return;
        }
    }
    if (length > kMaxBodyBytes) {
        writeAll(fd, "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    // Body bytes that came along with the headers count first; the resize below cuts off what goes
    // past Content-Length.
    request.body = buf.substr(headerEnd + 4);
    while (request.body.size() < length) {
        if (!readMore(request.body)) return;
    }
    request.body.resize(length);

    Reply reply = Reply::with(404);
    reply.contentType = "text/plain";
    {
        std::lock_guard lock(mutex_);
        // Recorded before any delay or hang, so waitForRequests() can return while the client
        // still waits. The lock ends with this block, which keeps the tables open to the test
        // during a slow reply.
        requests_.push_back(request);
        auto once = onceReplies_.find(request.target);
        // A used-up queue stays in the map, hence the check for empty before the standing reply
        // gets its turn.
        if (once != onceReplies_.end() && !once->second.empty()) {
            reply = once->second.front();
            once->second.erase(once->second.begin());
        } else if (auto it = replies_.find(request.target); it != replies_.end()) {
            reply = it->second;
        }
    }
    changed_.notify_all();

    // Waits until the time passes (true), or the server stops or the client
    // hangs up (false). No time: until one of the latter.
    auto pause = [&](std::optional<std::chrono::milliseconds> time) {
        const auto until = time ? Clock::now() + *time : Clock::time_point::max();
        for (;;) {
            int wait = -1;
            if (time) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
                if (left <= 0) return true;
                wait = static_cast<int>(left);
            }
            pollfd fds[2] = {{fd, POLLIN | POLLRDHUP, 0}, {wakeFd_[0], POLLIN, 0}};
            const int r = ::poll(fds, 2, wait);
            if (r < 0 && errno == EINTR) continue;
            // Further bytes from the client end the wait too, not just a hang-up.
            if (r < 0 || fds[1].revents != 0 || fds[0].revents != 0) return false;
        }
    };
    // Without a time pause() can return nothing but false, so a hanging reply leaves here.
    if (reply.hang && !pause(std::nullopt)) return;
    if (reply.delay.count() > 0 && !pause(reply.delay)) return;

    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.empty() && reply.status != 204) out += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    if (reply.status != 204 && reply.status / 100 != 1) {
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    if (reply.status == 204) {
        writeAll(fd, out);
    } else if (reply.trickle.count() <= 0) {
        writeAll(fd, out + reply.body);
    } else {
        writeAll(fd, out);
        // The length went out with the headers, so the client knows how much is to come. The pause
        // precedes each byte, the first too: 10 bytes at 20 ms take about 200 ms.
        for (const char byte : reply.body) {
            if (!pause(reply.trickle)) return;
            writeAll(fd, std::string(1, byte));
        }
    }
}

}  // namespace tessary::test
