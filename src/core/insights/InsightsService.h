#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/insights/AIDiagnostics.h"
#include "core/insights/DeepAnalysisFailure.h"
#include "core/support/Json.h"
#include "platform/HttpClient.h"

namespace tessary {

// The client of the AI service's analysis API: the common request form, the
// one exchange per call (no retry) with its two lines in the AI request log
// and the mapping of every outcome to a log reason and a URL-loading error
// code; the explain-items, deep-analysis and follow-up calls with their
// bodies; the rules that keep the user's home folder out of everything sent.
// Every call runs on the caller's thread (a worker thread of the state
// object) and keeps no state; a stop request on the context's token cancels
// the exchange at once.
namespace InsightsService {

// The box a caller hands down to learn why a request failed. Written by the
// sender on the worker thread, read by the caller afterwards on any thread;
// each read and write is atomic. The last failure wins.
class FailureCapture {
public:
    [[nodiscard]] std::optional<DeepAnalysisFailure> failure() const;
    // Replaces the stored failure with the one of a failed log entry.
    void record(const AIDiagnostics::Entry& entry, bool hasCredential = false);

private:
    mutable std::mutex mutex_;
    std::optional<DeepAnalysisFailure> stored_;
};

// What the caller binds around one call, passed explicitly: the AI report
// being analysed or discussed ("X-Deep-Session"), the follow-up turn being
// asked ("X-Deep-Request", follow-up only), the failure box and the stop
// token. Absent values send no header and capture nothing.
struct RequestContext {
    std::optional<std::string> deepSessionID;
    std::optional<std::string> deepRequestID;
    std::shared_ptr<FailureCapture> failureCapture;
    std::stop_token stop;
};

// The exchange itself; the real one is HttpClient::send, tests may put a
// fake in its place.
using Transport = std::function<HttpClient::Outcome(const HttpClient::Request&, std::stop_token)>;

// Where requests go and what they carry besides their body: the service's
// base address, the identification headers of the application ("X-App-Token",
// "X-Device-ID"), the transport, the request log (null: the shared one) and
// the home folder that is hidden in everything sent.
struct Connection {
    std::string baseURL;
    std::vector<HttpClient::Header> appHeaders;
    Transport transport = [](const HttpClient::Request& r, std::stop_token s) { return HttpClient::send(r, s); };
    AIDiagnostics* diagnostics = nullptr;
    std::filesystem::path home;

    AIDiagnostics& log() const { return diagnostics != nullptr ? *diagnostics : AIDiagnostics::shared(); }
    // Whether the application token goes along (kept in a failure record).
    bool hasCredential() const;
};

// The URL-loading error codes the request log stores (the values the Mac's
// URL loading system uses, so that logs from both read alike).
namespace NetworkCode {
inline constexpr int unknown = -1;
inline constexpr int cancelled = -999;
inline constexpr int badURL = -1000;
inline constexpr int timedOut = -1001;
inline constexpr int unsupportedURL = -1002;
inline constexpr int cannotFindHost = -1003;
inline constexpr int cannotConnectToHost = -1004;
inline constexpr int networkConnectionLost = -1005;
inline constexpr int notConnectedToInternet = -1009;
inline constexpr int badServerResponse = -1011;
inline constexpr int secureConnectionRequired = -1022;
inline constexpr int dataLengthExceedsMaximum = -1103;
inline constexpr int secureConnectionFailed = -1200;
}  // namespace NetworkCode

// How a failed exchange is written to the log: reason, and the URL-loading
// code when the transfer reported one. A stop before the transfer began is
// the waiting task's cancellation and carries no code.
struct TransferFailure {
    AIDiagnostics::Reason reason;
    std::optional<int> networkCode;
};
[[nodiscard]] TransferFailure classifyTransferFailure(const HttpClient::Failure& failure);

// `base` with `endpoint` appended as one more path component.
[[nodiscard]] std::string endpointURL(std::string_view base, std::string_view endpoint);

// A request in the common form: POST to the endpoint under the base address,
// "Content-Type: application/json", the application headers, "X-Deep-Session"
// when the context has a report id, and (with `withTurnHeader`, the
// follow-up call) "X-Deep-Request" when it has a turn id.
[[nodiscard]] HttpClient::Request makeRequest(const Connection& connection, const RequestContext& context,
                                              std::string_view endpoint, std::chrono::milliseconds timeout,
                                              std::string body, bool withTurnHeader);

// Whether the host is the user's own machine as the log records it:
// exactly "localhost", "127.0.0.1" or "::1".
[[nodiscard]] bool isLocalBackend(std::string_view url);

// Performs the one exchange and writes its two log lines. `decode` is tried
// on the body of a 200 answer and says whether it was the expected record.
// Returns whether the exchange succeeded.
bool performAIRequest(const HttpClient::Request& request, const Connection& connection, const RequestContext& context,
                      const std::function<bool(std::string_view)>& decode);

// Sends `request` and decodes a 200 answer as Reply. Every failure gives
// nothing, is logged, and lands in the context's capture when it is a
// failure (not a cancellation).
template <class Reply>
[[nodiscard]] std::optional<Reply> sendAIRequest(const HttpClient::Request& request, const Connection& connection,
                                                 const RequestContext& context) {
    std::optional<Reply> reply;
    performAIRequest(request, connection, context, [&](std::string_view body) {
        auto decoded = Json::parse<Reply>(body);
        if (!decoded) return false;
        reply = std::move(*decoded);
        return true;
    });
    return reply;
}

}  // namespace InsightsService
}  // namespace tessary
