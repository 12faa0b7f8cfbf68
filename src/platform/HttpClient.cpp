/*
 * Runs one blocking HTTP exchange on libcurl's multi interface and turns the way it ends into a
 * Response or a Failure. send() parses the URL, lets refusal() veto the request, configures an
 * easy handle and gives it to runTransfer(), which loops until libcurl finishes, a stop is
 * requested or a time limit passes. A Transfer on send()'s stack carries the body, the size limit
 * and the time of last activity between the libcurl callbacks and that loop; both run on the
 * calling thread, so it needs no lock. Errors that libcurl reports are sorted into failure kinds
 * by classify().
 */
#include "platform/HttpClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace tessary {
namespace {

using Clock = std::chrono::steady_clock;

// Threads that enter send() together for the first time wait here until one of them has finished
// the initialisation.
void ensureGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Folds only ASCII letters, by adding 32 ('A' is 65, 'a' is 97), so the result does not depend on
// the locale and bytes above 127 pass unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

HttpClient::Failure failure(HttpClient::FailureKind kind, std::string message, int curlCode = 0, int osErrno = 0) {
    return HttpClient::Failure{kind, curlCode, osErrno, std::move(message)};
}

// State shared with libcurl's callbacks on the calling thread.
struct Transfer {
    std::string body;
    // send() must copy the request's limit in before the transfer starts; at 0 the first non-empty
    // chunk would be refused.
    std::size_t maxBytes = 0;
    // Lets send() tell an oversized answer from another write error, since libcurl reports both
    // with the same code.
    bool tooLarge = false;
    // The idle time-out is measured from here. Both callbacks move it forward, and so does upload
    // progress seen in runTransfer().
    Clock::time_point lastActivity = Clock::now();
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastActivity = Clock::now();
    // Tested before appending, so the body never grows past the limit: with a limit of 10 and 8
    // bytes held, a chunk of 2 is kept and a chunk of 3 ends the transfer.
    if (t->body.size() + n > t->maxBytes) {
        t->tooLarge = true;
        return 0;  // makes libcurl stop with a write error
    }
    t->body.append(data, n);
    return n;
}

// Header lines are not stored; they only count as activity. The full byte count must be returned,
// or libcurl takes it as an error and stops.
size_t onHeader(char*, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->lastActivity = Clock::now();
    return size * count;
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// These deleters let unique_ptr release libcurl's C objects on each return path, early ones
// included.
struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

}  // namespace

std::optional<HttpClient::UrlParts> HttpClient::parseUrl(std::string_view url) {
    // A NUL would end the C string given to libcurl early, so only part of the text would be
    // examined.
    if (url.empty() || url.find('\0') != std::string_view::npos) return std::nullopt;
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle) return std::nullopt;
    const std::string text(url);
    // The flag lets schemes unknown to libcurl through, so that refusal() can report them as
    // unsupported instead of malformed. Text without a scheme, such as "example.com/x", still
    // fails here.
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    // libcurl allocates each part it returns, so the text is copied and the original given back
    // with curl_free. A part that cannot be had becomes nullopt, and the code below decides
    // whether that matters.
    auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(handle.get(), which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
        std::string out(value);
        curl_free(value);
        return out;
    };
    UrlParts parts;
    auto scheme = part(CURLUPART_SCHEME, 0);
    if (!scheme) return std::nullopt;
    parts.scheme = lower(*scheme);
    parts.host = part(CURLUPART_HOST, 0).value_or("");
    // libcurl keeps the brackets of an IPv6 literal, but inet_pton in isLoopbackHost() takes only
    // the bare address: "[::1]" becomes "::1".
    if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    }
    std::string path = part(CURLUPART_PATH, CURLU_URLDECODE).value_or(std::string());
    parts.path = path.empty() ? std::string(1, '/') : std::move(path);
    return parts;
}

bool HttpClient::isLoopbackHost(std::string_view host) {
    const std::string h = lower(host);
    if (h == "localhost" || h == "localhost.") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    return false;
}

// Compares the scheme as parseUrl() delivers it, in lower case; hand-made parts holding "HTTPS"
// would be turned down.
bool HttpClient::isAllowedTarget(const UrlParts& url) {
    if (url.host.empty()) return false;
    if (url.scheme == "https") return true;
    return url.scheme == "http" && isLoopbackHost(url.host);
}

// `online` matters only for the resolve and connect codes, where it separates a machine without a
// network from trouble with one host.
HttpClient::FailureKind HttpClient::classify(int curlCode, int osErrno, bool online) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_OPERATION_TIMEDOUT:
            return FailureKind::timedOut;
        case CURLE_ABORTED_BY_CALLBACK:
            return FailureKind::cancelled;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return online ? FailureKind::hostNotFound : FailureKind::offline;
        case CURLE_COULDNT_CONNECT:
            // The errno covers a machine whose interface is up but has no route: ENETUNREACH gives
            // offline even when online is true, whereas ECONNREFUSED gives cannotConnect.
            if (!online || osErrno == ENETUNREACH || osErrno == ENETDOWN) return FailureKind::offline;
            return FailureKind::cannotConnect;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return FailureKind::connectionLost;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
            return FailureKind::tls;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_TOO_MANY_REDIRECTS:
            return FailureKind::badResponse;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return FailureKind::unsupportedURL;
        case CURLE_URL_MALFORMAT:
            return FailureKind::badURL;
        default:
            return FailureKind::other;
    }
}

// Looks at local interfaces only and sends nothing, so true does not prove that a given host can
// be reached.
bool HttpClient::hasUsableInterface() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return true;  // cannot tell: do not claim offline
    bool usable = false;
    for (ifaddrs* it = list; it != nullptr && !usable; it = it->ifa_next) {
        // An interface without an address is listed with a null ifa_addr.
        if (it->ifa_addr == nullptr) continue;
        const int family = it->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        const unsigned flags = it->ifa_flags;
        usable = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    // The loop ends through its condition rather than a return, so the list is freed on a match
    // too.
    freeifaddrs(list);
    return usable;
}

namespace {

using Failure = HttpClient::Failure;
using FailureKind = HttpClient::FailureKind;

// What makes a request unfit to leave: a URL that is not absolute http(s),
// plain http to another machine, or a method or header that would split the
// request's lines.
std::optional<Failure> refusal(const HttpClient::Request& request, const std::optional<HttpClient::UrlParts>& parts) {
    // The order of the checks decides which failure is reported, and the later ones may read parts
    // only because this one has passed. A URL with scheme ftp is unsupported, not insecure.
    if (!parts) return failure(FailureKind::badURL, "not an absolute URL");
    if (parts->scheme != "http" && parts->scheme != "https") {
        return failure(FailureKind::unsupportedURL, "scheme " + parts->scheme + " is not supported");
    }
    if (!HttpClient::isAllowedTarget(*parts)) {
        return failure(FailureKind::insecure, "plain http is allowed only to a loopback host");
    }
    if (hasLineBreak(request.method)) return failure(FailureKind::other, "invalid method");
    for (const auto& [name, value] : request.headers) {
        // A colon in the name would move the border between name and value: name "A:B" with value
        // "c" would go out as header A.
        if (name.empty() || hasLineBreak(name) || hasLineBreak(value) || name.find(':') != std::string::npos) {
            return failure(FailureKind::other, "invalid header");
        }
    }
    return std::nullopt;
}

std::unique_ptr<curl_slist, ListDeleter> headerList(const HttpClient::Request& request) {
    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto addHeader = [&](const std::string& line) {
        // libcurl copies the line and returns the head of the list, or null with the old list
        // untouched, so ownership changes hands only on success.
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (next != nullptr) {
            (void)headers.release();
            // Appending to a non-empty list returns the same head. Had it not been released first,
            // reset() would free the very list it is taking over.
            headers.reset(next);
        }
    };
    for (const auto& [name, value] : request.headers) addHeader(name + ": " + value);
    // Waiting for "100 Continue" only adds a second of latency per request.
    addHeader("Expect:");
    return headers;
}

// No redirects, http(s) only, peers verified, the body and headers into the
// transfer, the connect timeout; the idle timeout and the deadline are kept
// by the transfer loop.
void configure(CURL* h, const HttpClient::Request& request, const HttpClient::UrlParts& parts, curl_slist* headers,
               Transfer& transfer) {
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Signals belong to the whole process, so libcurl must not use them for time-outs while
    // several threads run transfers.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    if (HttpClient::isLoopbackHost(parts.host)) {
        // A proxy from the environment must never see traffic meant for this machine.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
    }
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
    } else if (request.method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.method != "GET" || !request.body.empty()) {
        // libcurl keeps this pointer without copying, so request.body must stay unchanged until
        // the transfer ends. The explicit size allows NUL bytes in the body and makes an empty one
        // a body of length 0.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    // A zero or negative timeout leaves libcurl's own connect limit in place.
    if (request.timeout.count() > 0) {
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    }
}

// Drives the transfer until it ends, a stop is requested, the deadline
// passes or nothing moved for the request's timeout; the failure that ended
// it early, if any.
std::optional<Failure> runTransfer(CURLM* multi, CURL* h, const HttpClient::Request& request, Transfer& transfer,
                                   std::stop_token stop) {
    const bool timed = request.timeout.count() > 0;
    const bool bounded = request.deadline.count() > 0;
    const auto startedAt = Clock::now();
    curl_off_t lastUploaded = 0;
    // Restarted here so that the time spent on set-up does not count as idle.
    transfer.lastActivity = Clock::now();
    for (;;) {
        int running = 0;
        // Does the work that is ready without waiting for more, and calls onBody and onHeader from
        // inside, so lastActivity may have moved when it returns.
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            return failure(FailureKind::other, "libcurl transfer failed");
        // Tested before the stop and the limits, so an exchange that has just finished is kept
        // even if a stop arrived meanwhile. Whether it succeeded is for finishedResult() to say.
        if (running == 0) return std::nullopt;
        if (stop.stop_requested()) return failure(FailureKind::cancelled, "cancelled", CURLE_ABORTED_BY_CALLBACK);
        curl_off_t uploaded = 0;
        // No callback here reports sent bytes, so progress is found by comparing libcurl's counter
        // with the previous round. Without this a long upload would look idle.
        if (curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &uploaded) == CURLE_OK && uploaded != lastUploaded) {
            lastUploaded = uploaded;
            transfer.lastActivity = Clock::now();
        }
        // The longest single sleep; the two limits below can only shorten it.
        long waitMs = 1000;
        if (bounded) {
            const auto elapsed = Clock::now() - startedAt;
            if (elapsed >= request.deadline) {
                return failure(FailureKind::timedOut, "took longer than allowed", CURLE_OPERATION_TIMEDOUT);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(request.deadline - elapsed).count();
            // The cast rounds down, so 1 is added to wake after the limit and not just before it:
            // 250.4 ms left gives 251, while 5000 ms left stays at 1000.
            waitMs = std::clamp<long>(static_cast<long>(left) + 1, 1, waitMs);
        }
        if (timed) {
            const auto idle = Clock::now() - transfer.lastActivity;
            if (idle >= request.timeout) return failure(FailureKind::timedOut, "timed out", CURLE_OPERATION_TIMEDOUT);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(request.timeout - idle).count();
            // Clamped to the wait found so far, so the nearer limit wins: a wait of 301 from the
            // deadline drops to 121 when 120 ms of idle time are left.
            waitMs = std::clamp<long>(static_cast<long>(left) + 1, 1, waitMs);
        }
        // Returns on socket activity, on curl_multi_wakeup() or after waitMs; in each case the
        // next round checks everything again.
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(waitMs), nullptr);
    }
}

// The finished transfer's result code, or nothing when libcurl reports none.
std::optional<CURLcode> finishedResult(CURLM* multi, CURL* h) {
    std::optional<CURLcode> result;
    int queued = 0;
    // Must run while the easy handle is still in the multi handle, as removing it discards its
    // message. The message belongs to libcurl, so the code is copied out at once.
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) result = msg->data.result;
    }
    return result;
}

}  // namespace

HttpClient::Outcome HttpClient::send(const Request& request, std::stop_token stop) {
    const auto parts = parseUrl(request.url);
    // Past this line parts holds a value, which the later uses of it rely on.
    if (auto refused = refusal(request, parts)) return std::unexpected(std::move(*refused));
    if (stop.stop_requested()) return std::unexpected(failure(FailureKind::cancelled, "cancelled"));

    ensureGlobalInit();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) return std::unexpected(failure(FailureKind::other, "libcurl could not start"));

    Transfer transfer;
    transfer.maxBytes = request.maxResponseBytes;
    // Kept until send() returns, because libcurl stores the pointer to the list and does not copy
    // it.
    const auto headers = headerList(request);
    CURL* h = easy.get();
    configure(h, request, *parts, headers.get(), transfer);
    if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) {
        return std::unexpected(failure(FailureKind::other, "libcurl could not start"));
    }
    // Wakes the poll in the transfer loop the moment a stop is requested, from any thread.
    std::stop_callback wake(stop, [m = multi.get()] { curl_multi_wakeup(m); });

    std::optional<Failure> aborted = runTransfer(multi.get(), h, request, transfer, stop);
    CURLcode result = CURLE_OK;
    if (!aborted) {
        if (const auto finished = finishedResult(multi.get(), h)) {
            result = *finished;
        } else {
            aborted = failure(FailureKind::other, "libcurl reported no result");
        }
    }
    long osErrno = 0;
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // multi is destroyed before easy when send() returns, so the two must be separated first.
    curl_multi_remove_handle(multi.get(), h);

    if (aborted) return std::unexpected(std::move(*aborted));
    if (result != CURLE_OK) {
        // The write error provoked by onBody is caught here, since classify() would file it under
        // other.
        if (transfer.tooLarge) {
            return std::unexpected(failure(FailureKind::tooLarge, "answer too large", result));
        }
        const int code = static_cast<int>(result);
        const int err = static_cast<int>(osErrno);
        bool online = true;
        if (result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_CONNECT) {
            // A loopback target needs no network, so it counts as online without looking at the
            // interfaces.
            online = isLoopbackHost(parts->host) || hasUsableInterface();
        }
        return std::unexpected(failure(classify(code, err, online), curl_easy_strerror(result), code, err));
    }
    // An HTTP error status such as 404 or 500 is still a Response; only a failed exchange becomes
    // a Failure.
    return Response{status, std::move(transfer.body)};
}

}  // namespace tessary
