/*
 * Carries one request to the AI service and records what became of it. A caller takes a connection
 * from configuredConnection, builds the request with makeRequest and passes both to
 * performAIRequest, which sends it, sorts the outcome and writes the log entries. A failed outcome
 * also goes into the context's failure capture, which holds a mutex because sender and reader may
 * be on different threads.
 */
#include "core/insights/InsightsService.h"

#include <algorithm>

#include "core/support/AppConfig.h"
#include "core/support/Json.h"

namespace tessary {
namespace {

using Clock = std::chrono::steady_clock;
using Reason = AIDiagnostics::Reason;
using Event = AIDiagnostics::Event;

// Folds only ASCII letters ('A' is 65, plus 32 gives 97, 'a'), so the result does not depend on
// the locale. The four-iterator std::equal also compares lengths, so a mere prefix does not match.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto low = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
        return low(x) == low(y);
    });
}

}  // namespace

// Returns a copy made under the lock, so a later record cannot change what the caller holds.
std::optional<DeepAnalysisFailure> InsightsService::FailureCapture::failure() const {
    std::lock_guard lock(mutex_);
    return stored_;
}

// The conversion runs before the lock is taken, so the mutex is held only for the move.
void InsightsService::FailureCapture::record(const AIDiagnostics::Entry& entry, bool hasCredential) {
    auto failure = DeepAnalysisFailure::fromEntry(entry, hasCredential);
    std::lock_guard lock(mutex_);
    stored_ = std::move(failure);
}

// HTTP header names ignore case, hence the comparison. A token header with an empty value counts
// as no credential.
bool InsightsService::Connection::hasCredential() const {
    return std::any_of(appHeaders.begin(), appHeaders.end(), [](const HttpClient::Header& h) {
        return equalsIgnoringCase(h.first, "X-App-Token") && !h.second.empty();
    });
}

std::optional<InsightsService::Connection> InsightsService::configuredConnection(const Settings& settings,
                                                                                 const Environment& env) {
    auto base = AppConfig::baseURL(settings);
    if (!base) return std::nullopt;
    // The deadline stays unset here, so makeRequest falls back to twice the time-out.
    Connection connection;
    connection.baseURL = std::move(*base);
    AppConfig::authorize(connection.appHeaders);
    connection.home = env.home;
    return connection;
}

InsightsService::TransferFailure InsightsService::classifyTransferFailure(const HttpClient::Failure& failure) {
    using Kind = HttpClient::FailureKind;
    // Only a time-out and a cancellation have a reason of their own; the other kinds share
    // Reason::network and are told apart by the code.
    switch (failure.kind) {
        case Kind::timedOut:
            return {Reason::timeout, NetworkCode::timedOut};
        case Kind::cancelled:
            // Stopped before any transfer began: the waiting task was
            // cancelled, not a transfer, so there is no transfer code.
            if (failure.curlCode == 0) return {Reason::cancelled, std::nullopt};
            return {Reason::cancelled, NetworkCode::cancelled};
        case Kind::offline:
            return {Reason::network, NetworkCode::notConnectedToInternet};
        case Kind::hostNotFound:
            return {Reason::network, NetworkCode::cannotFindHost};
        case Kind::cannotConnect:
            return {Reason::network, NetworkCode::cannotConnectToHost};
        case Kind::connectionLost:
            return {Reason::network, NetworkCode::networkConnectionLost};
        case Kind::insecure:
            return {Reason::network, NetworkCode::secureConnectionRequired};
        case Kind::badURL:
            return {Reason::network, NetworkCode::badURL};
        case Kind::unsupportedURL:
            return {Reason::network, NetworkCode::unsupportedURL};
        case Kind::tls:
            return {Reason::network, NetworkCode::secureConnectionFailed};
        case Kind::badResponse:
            return {Reason::network, NetworkCode::badServerResponse};
        case Kind::tooLarge:
            return {Reason::network, NetworkCode::dataLengthExceedsMaximum};
        // Leaves the switch for the shared return below, which gives the unknown code.
        case Kind::other:
            break;
    }
    return {Reason::network, NetworkCode::unknown};
}

// Trailing slashes are stripped first, so "base", "base/" and "base//" with "x/y" all give
// "base/x/y".
std::string InsightsService::endpointURL(std::string_view base, std::string_view endpoint) {
    std::string url(base);
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += '/';
    url += endpoint;
    return url;
}

namespace {

// Walks arrays and objects to any depth. The children are taken by reference, so the texts are
// replaced inside the document itself; numbers, booleans and nulls stay as they are.
void hideHomeInStrings(Json::Value& value, const std::filesystem::path& home) {
    if (value.is_string()) {
        value = InsightsService::sanitizeText(value.get_ref<const std::string&>(), home);
    } else if (value.is_structured()) {
        for (auto& child : value) hideHomeInStrings(child, home);
    }
}

// The body with the home hidden in each of its texts. A body that is not
// JSON (never built here) is hidden as one text rather than sent as it is.
std::string withHomeHidden(std::string body, const std::filesystem::path& home) {
    auto document = Json::parseText(body);
    if (!document) return InsightsService::sanitizeText(body, home);
    hideHomeInStrings(*document, home);
    // What is sent is the document written anew, not the caller's own bytes, so its spacing may
    // differ.
    return Json::dump(*document);
}

}  // namespace

HttpClient::Request InsightsService::makeRequest(const Connection& connection, const RequestContext& context,
                                                 std::string_view endpoint, std::chrono::milliseconds timeout,
                                                 std::string body, bool withTurnHeader) {
    HttpClient::Request request;
    request.url = endpointURL(connection.baseURL, endpoint);
    request.method = "POST";
    // The idle limit and the total limit are separate: a time-out of 60,000 ms gives a deadline of
    // 120,000 ms, unless the connection sets its own.
    request.timeout = timeout;
    // A server that keeps the idle time-out at bay by dribbling bytes must
    // still not hold the analysis for ever.
    request.deadline = connection.requestDeadline.value_or(timeout * 2);
    request.headers.emplace_back("Content-Type", "application/json");
    for (const auto& header : connection.appHeaders) request.headers.push_back(header);
    if (context.deepSessionID) request.headers.emplace_back("X-Deep-Session", *context.deepSessionID);
    if (withTurnHeader && context.deepRequestID) request.headers.emplace_back("X-Deep-Request", *context.deepRequestID);
    request.body = withHomeHidden(std::move(body), connection.home);
    return request;
}

bool InsightsService::isLocalBackend(std::string_view url) {
    const auto parts = HttpClient::parseUrl(url);
    if (!parts) return false;
    return parts->host == "localhost" || parts->host == "127.0.0.1" || parts->host == "::1";
}

// Each return path writes one closing entry after the started one: cancelled, succeeded or failed.
// Both carry the same requestID, which is how the two are paired in the log.
bool InsightsService::performAIRequest(const HttpClient::Request& request, const Connection& connection,
                                       const RequestContext& context,
                                       const std::function<bool(std::string_view)>& decode) {
    // The steady clock measures the duration, so a change of the system time during the exchange
    // cannot distort it; the timestamp in finish uses the system clock.
    const auto start = Clock::now();
    const Uuid requestID = Uuid::random();
    const auto parts = HttpClient::parseUrl(request.url);
    const auto operation = parts ? AIDiagnostics::operationForPath(parts->path) : AIDiagnostics::Operation::unknown;
    const bool localBackend = isLocalBackend(request.url);
    AIDiagnostics& log = connection.log();

    auto entry = [&](Event event) {
        AIDiagnostics::Entry e;
        e.requestID = requestID;
        e.operation = operation;
        e.event = event;
        e.localBackend = localBackend;
        return e;
    };
    // Completes the entry with time and duration before both uses, so the log and the failure
    // capture see the same values. A cancellation does not reach the capture, which then keeps the
    // failure it held before, if any.
    auto finish = [&](AIDiagnostics::Entry e) {
        e.timestamp = std::chrono::system_clock::now();
        e.durationMS = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        log.record(e);
        if (e.event == Event::failed && context.failureCapture) {
            context.failureCapture->record(e, connection.hasCredential());
        }
    };

    // The started entry goes through finish too, with a duration near zero; its event is not
    // failed, so it leaves the capture alone.
    finish(entry(Event::started));
    auto outcome = connection.transport(request, context.stop);

    // No HTTP answer arrived, so the entry gets a reason and perhaps a network code, but no
    // status.
    if (!outcome) {
        const auto mapped = classifyTransferFailure(outcome.error());
        auto e = entry(mapped.reason == Reason::cancelled ? Event::cancelled : Event::failed);
        e.reason = mapped.reason;
        e.networkCode = mapped.networkCode;
        finish(std::move(e));
        return false;
    }
    const int status = static_cast<int>(outcome->status);
    // Only 200 counts as an answer to decode. Another success status, such as 204, is logged as an
    // http failure and decode is not called.
    if (status == 200) {
        const bool decoded = decode(outcome->body);
        auto e = entry(decoded ? Event::succeeded : Event::failed);
        e.status = status;
        // The exchange itself worked, so the entry keeps status 200 beside the reason; the two
        // together tell an unusable body from a refusal by the server.
        if (!decoded) e.reason = Reason::invalidJSON;
        finish(std::move(e));
        return decoded;
    }
    auto e = entry(Event::failed);
    e.reason = Reason::http;
    e.status = status;
    // The body of a refused request is used only for the server's error code; it is not passed to
    // decode.
    e.serverCode = AIDiagnostics::readServerCode(outcome->body);
    finish(std::move(e));
    return false;
}

}  // namespace tessary
