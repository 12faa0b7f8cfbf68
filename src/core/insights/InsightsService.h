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

#include <cstdint>
#include <map>
#include <set>

#include "core/insights/AIDiagnostics.h"
#include "core/insights/DeepAnalysisFailure.h"
#include "core/insights/DeepSummary.h"
#include "core/model/DeepAnalysisVerdict.h"
#include "core/model/DeepConversationTurn.h"
#include "core/model/DeepFollowUpReply.h"
#include "core/model/InsightsWire.h"
#include "core/model/ScanItem.h"
#include "core/support/Environment.h"
#include "core/support/Json.h"
#include "core/support/Settings.h"
#include "core/support/Uuid.h"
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
    // The total time one exchange may take, set by tests; none: twice the
    // request's idle time-out.
    std::optional<std::chrono::milliseconds> requestDeadline;

    AIDiagnostics& log() const { return diagnostics != nullptr ? *diagnostics : AIDiagnostics::shared(); }
    // Whether the application token goes along (kept in a failure record).
    bool hasCredential() const;
};

// The connection the application uses: the service address of the
// configuration (the "insightsBaseURL" override when it is https, or plain
// http to this machine; else the production address), this application's
// token and this machine's identifier, the real transport, the shared
// request log and the environment's home folder. Nothing when no usable
// address is configured.
[[nodiscard]] std::optional<Connection> configuredConnection(const Settings& settings, const Environment& env);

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
// follow-up call) "X-Deep-Request" when it has a turn id. `timeout` is the
// idle time-out; the whole exchange is bounded as well (see Connection).
//
// Every request leaves through here, so this is where the user's home folder
// is hidden: every text of the JSON body goes through sanitizeText with the
// connection's home, whatever built the body (a follow-up body handed in from
// outside included).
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

// ---- The service's endpoints and the bounds of what is sent.

inline constexpr std::string_view explainItemsEndpoint = "api/v1/explain-items";
inline constexpr std::string_view deepAnalysisEndpoint = "api/v1/deep-analysis";
inline constexpr std::string_view followUpEndpoint = "api/v1/deep-analysis/follow-up";

inline constexpr std::chrono::milliseconds explainTimeout{60'000};
inline constexpr std::chrono::milliseconds deepAnalysisTimeout{135'000};
// A follow-up whose candidates all carry an assessment; one without makes
// the service look at the folder afresh, which takes longer.
inline constexpr std::chrono::milliseconds followUpTimeout{105'000};
inline constexpr std::chrono::milliseconds followUpFreshLookTimeout{135'000};

inline constexpr std::size_t nodesPerItem = 12;
inline constexpr std::size_t deepNodeBudget = 256;  // over all folders of one deep request

inline constexpr std::size_t followUpTurnsSent = 6;
inline constexpr std::size_t followUpQuestionCharacters = 1000;
inline constexpr std::size_t followUpAnswerCharacters = 1200;
inline constexpr std::size_t followUpExtensionKeyUnits = 30;
inline constexpr std::size_t followUpExtensionsKept = 6;
inline constexpr std::size_t followUpFocusedNodes = 12;
inline constexpr std::size_t followUpUnfocusedNodes = 2;

// ---- Bodies and replies of the explain-items and deep-analysis endpoints.

// Body of "api/v1/explain-items".
struct Request {
    std::vector<ItemPayload> items{};
    std::string lang{};

    bool operator==(const Request&) const = default;
};

// Body of "api/v1/deep-analysis": the items and the size of the disk that
// holds the home folder (0 when it cannot be read).
struct DeepRequest {
    std::vector<ItemPayload> items{};
    std::string lang{};
    std::int64_t diskTotalBytes = 0;
    std::int64_t diskFreeBytes = 0;

    bool operator==(const DeepRequest&) const = default;
};

// Reply of both endpoints. "explanations" required; "source" "fallback"
// means the reply was not made by the model.
struct Response {
    std::vector<ItemVerdict> explanations{};
    std::optional<std::string> source{};
    std::optional<DeepSummary> summary{};

    bool operator==(const Response&) const = default;
};

// What the explain and deep-analysis calls return: the reply's verdicts in
// reply order (not matched to the items here), whether the model made them,
// and the summary.
struct Outcome {
    std::vector<ItemVerdict> verdicts{};
    bool fromModel = true;
    std::optional<DeepSummary> summary{};

    bool operator==(const Outcome&) const = default;
};

Json::Value toJson(const Request& r);
void fromJson(const Json::Value& j, Request& r);
Json::Value toJson(const DeepRequest& r);
void fromJson(const Json::Value& j, DeepRequest& r);
Json::Value toJson(const Response& r);
void fromJson(const Json::Value& j, Response& r);
Json::Value toJson(const Outcome& o);
void fromJson(const Json::Value& j, Outcome& o);

// ---- Hiding the user's home folder.

// The path of `url` with the home folder written as "~", and every
// "/Users/<name>" and "/home/<name>" piece as "~".
[[nodiscard]] std::string sanitizePath(const FileUrl& url, const std::filesystem::path& home);
// Free text with every "/Users/<name>" and "/home/<name>" piece (a name ends
// at "/" or white space), and the home folder's own path, written as "~".
[[nodiscard]] std::string sanitizeText(std::string_view text, const std::filesystem::path& home = {});

// ---- Explain items and deep analysis.

// The description of one item as sent: its evidence (the empty evidence
// when it has none) with the first `nodes` subfolders, the path and hint
// with the home folder hidden.
[[nodiscard]] ItemPayload itemPayload(const ScanItem& item, std::size_t nodes, const std::filesystem::path& home);

// The bodies' items: at most 12 subfolders per item, and with `nodeBudget`
// at most that many over all items, spent in item order.
[[nodiscard]] std::vector<ItemPayload> itemPayloads(const std::vector<ScanItem>& items,
                                                    std::optional<std::size_t> nodeBudget,
                                                    const std::filesystem::path& home);

// The capacity of the volume holding `home`: total and free for the user;
// zeros when it cannot be read.
struct DiskContext {
    std::int64_t totalBytes = 0;
    std::int64_t freeBytes = 0;
};
[[nodiscard]] DiskContext diskContext(const std::filesystem::path& home);

// Asks for a short explanation of each folder (quick scan). Nothing for an
// empty list (then nothing is sent or logged) or when no usable reply came.
[[nodiscard]] std::optional<Outcome> explainItems(const std::vector<ScanItem>& items, std::string_view languageCode,
                                                  const Connection& connection, const RequestContext& context);
// Asks for the deep report: a verdict per folder and a summary, with the
// disk's size; at most 256 subfolders in all.
[[nodiscard]] std::optional<Outcome> analyzeDeepDirectories(const std::vector<ScanItem>& items,
                                                            std::string_view languageCode, const Connection& connection,
                                                            const RequestContext& context);

// ---- Follow-up questions.

// Everything a follow-up body is built from.
struct FollowUpInput {
    std::vector<ScanItem> items{};  // analysed folders and folders found inside them
    std::map<Uuid, DeepAnalysisVerdict> verdicts{};
    DeepSummary summary{};
    std::set<Uuid> selectedIDs{};
    std::string question{};
    std::vector<Uuid> focusIDs{};
    std::vector<DeepConversationTurn> history{};  // in conversation order
    std::string languageCode{};
    std::map<Uuid, Uuid> parents{};  // found folder -> the analysed folder it lies in
    std::map<Uuid, std::int64_t> measuredBytes{};
    std::optional<bool> inspectionComplete{};
    std::filesystem::path home{};
};

// The body of a follow-up question: the candidate folders with as much
// evidence as the question needs, what the service said of them, the last
// six answered turns, every text with the home folder hidden. Never fails.
[[nodiscard]] FollowUpContext makeFollowUpContext(const FollowUpInput& input);

// The time-out of a follow-up: longer when some candidate has no assessment.
[[nodiscard]] std::chrono::milliseconds followUpTimeoutFor(const FollowUpContext& context);

// Sends a follow-up question. Nothing when no usable reply came, including a
// reply whose answer is blank (logged as "empty_answer"); otherwise the
// reply unchanged.
[[nodiscard]] std::optional<DeepFollowUpReply> followUp(const FollowUpContext& body, const Connection& connection,
                                                        const RequestContext& context);

}  // namespace InsightsService
}  // namespace tessary
