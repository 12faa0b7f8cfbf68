#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessary {

// One HTTP exchange over libcurl, run on the caller's thread (callers put it
// on a worker thread). The client follows no redirects (a 3xx answer is
// returned as it is), verifies TLS peers and host names, speaks only http and
// https, and refuses plain http to anything but a loopback host. Cancelled
// through the stop token: a stop request wakes the transfer at once. Keeps
// no state between calls; any number of threads may call send() at once.
class HttpClient {
public:
    using Header = std::pair<std::string, std::string>;

    struct Request {
        std::string url;
        std::string method = "POST";
        std::vector<Header> headers;
        std::string body;
        // Idle time-out: the transfer fails when no byte has moved in either
        // direction for this long (connecting included), the way the Mac's
        // URL loading treats a request's time-out.
        std::chrono::milliseconds timeout{60'000};
        // Total time the whole exchange may take, however steadily bytes
        // keep coming: a peer trickling one byte at a time never trips the
        // idle time-out. Zero or less: no total limit.
        std::chrono::milliseconds deadline{600'000};
        // A longer answer is abandoned rather than held in memory.
        std::size_t maxResponseBytes = 16u << 20;
    };

    struct Response {
        long status = 0;
        std::string body;
    };

    enum class FailureKind {
        timedOut,
        cancelled,
        offline,         // no usable network interface
        hostNotFound,    // name resolution failed
        cannotConnect,   // refused, unreachable
        connectionLost,  // the peer closed or reset mid-exchange
        insecure,        // plain http to a host that is not loopback
        badURL,          // not a parsable absolute URL
        unsupportedURL,  // a scheme other than http and https
        tls,             // handshake or certificate failure
        badResponse,     // not a well-formed HTTP answer
        tooLarge,        // answer above maxResponseBytes
        other,
    };

    struct Failure {
        FailureKind kind = FailureKind::other;
        int curlCode = 0;  // CURLcode, 0 when curl was never asked
        int osErrno = 0;
        std::string message;
    };

    using Outcome = std::expected<Response, Failure>;

    [[nodiscard]] static Outcome send(const Request& request, std::stop_token stop = {});

    struct UrlParts {
        std::string scheme;  // lower case
        std::string host;    // without the brackets of an IPv6 literal
        std::string path;    // percent-decoded, "/" when empty
    };
    // Parses an absolute URL; nullopt when it is not one.
    [[nodiscard]] static std::optional<UrlParts> parseUrl(std::string_view url);

    // "localhost", any 127.0.0.0/8 address, "::1".
    [[nodiscard]] static bool isLoopbackHost(std::string_view host);

    // The transport rule: https to anyone, plain http only to a loopback host.
    [[nodiscard]] static bool isAllowedTarget(const UrlParts& url);

    // The failure kind of a libcurl result code, given the socket errno libcurl
    // reported and whether the machine has a usable non-loopback interface.
    [[nodiscard]] static FailureKind classify(int curlCode, int osErrno, bool online);

    // Whether any network interface other than loopback is up and running.
    [[nodiscard]] static bool hasUsableInterface();
};

}  // namespace tessary
