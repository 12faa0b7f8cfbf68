#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/support/Environment.h"
#include "core/support/Json.h"
#include "core/support/SerialQueue.h"
#include "core/support/SystemLog.h"
#include "core/support/Uuid.h"

namespace tessary {

// The private log of the AI service traffic: one JSON line per request event
// or flow failure in "ai-requests.jsonl" under the user's log folder, and a
// copy of each line in the system log (category "AIRequests"). Written only,
// never read back; it is there to diagnose service problems on a user's
// machine. It never holds a request header, a token or a body: an entry has
// no field that could carry one.
//
// One process-wide instance (shared()); any other instance writes the file it
// was given. record() and failure() may be called from any thread and return
// at once; the writing runs on the logger's own serial queue, so lines never
// interleave and keep the order of the calls. Destroying a logger writes what
// is still queued.
class AIDiagnostics {
public:
    // Which endpoint a request addressed.
    enum class Operation { deepAnalysis, followUp, explainItems, unknown };
    // What happened.
    enum class Event { started, succeeded, failed, cancelled };
    // Why a request or flow did not succeed. The raw values are stored twice
    // over: in the log and in the AI report's failure record.
    enum class Reason {
        http,
        network,
        timeout,
        cancelled,
        nonHTTPResponse,
        invalidJSON,
        encodingFailed,
        emptyAnswer,
        incompleteReport,
        invalidVerdicts,
        storageFailed,
    };
    // The machine-readable code the service puts in an error body.
    enum class ServerCode { aiDailyLimit, analysisTimeout, unknown };

    static constexpr std::string_view deepAnalysisPath = "/api/v1/deep-analysis";
    static constexpr std::string_view followUpPath = "/api/v1/deep-analysis/follow-up";
    static constexpr std::string_view explainItemsPath = "/api/v1/explain-items";

    static constexpr std::uintmax_t defaultMaxBytes = 1048576;

    // One line of the log. `operation` and `event` say what the line is
    // about; every optional field that is absent is left out of the line.
    struct Entry {
        Date timestamp = std::chrono::system_clock::now();
        Uuid requestID = Uuid::random();
        Operation operation = Operation::unknown;
        Event event = Event::started;
        std::optional<Reason> reason;
        std::optional<int> status;
        std::optional<ServerCode> serverCode;
        std::optional<std::int64_t> durationMS;
        std::optional<int> networkCode;  // the transfer library's error code
        std::optional<bool> localBackend;

        bool operator==(const Entry&) const = default;
    };

    // A logger writing to `url`, rotating at `maxBytes`. Nothing touches the
    // disk before the first record().
    explicit AIDiagnostics(std::filesystem::path url, std::uintmax_t maxBytes = defaultMaxBytes,
                           LogSink systemLog = SystemLog::sink());
    ~AIDiagnostics();
    AIDiagnostics(const AIDiagnostics&) = delete;
    AIDiagnostics& operator=(const AIDiagnostics&) = delete;

    // The process-wide logger, made on first use (thread-safe) at
    // logURL(Environment::fromMachine(), ...). In a test run its folder is
    // removed when the process ends.
    static AIDiagnostics& shared();

    // Where the shared logger writes: <stateHome>/Morvanta/ai-requests.jsonl;
    // inside a test run (the environment variable TESSARY_TEST_RUN is set, as
    // the test suites set it) <temp>/morvanta-test-logs-<pid>/ai-requests.jsonl
    // instead, so that automated runs never write into the user's logs.
    static std::filesystem::path logURL(const Environment& env, bool testRun);
    static bool isTestRun();

    const std::filesystem::path& url() const { return url_; }
    std::uintmax_t maxBytes() const { return maxBytes_; }

    // Queues the entry for writing and returns at once; never fails towards
    // the caller.
    void record(Entry entry);
    // Records a failure that has no request of its own: a fresh request id,
    // the current time, event failed and the reason, nothing else.
    void failure(Operation operation, Reason reason);
    // Blocks until every entry queued before the call has been written or
    // dropped. Must not be called from the logger's own queue.
    void flush();

    // The operation of a request from its URL path (percent-decoded), by
    // exact comparison; any other path, including an endpoint path behind a
    // prefix of the base address, gives unknown.
    static Operation operationForPath(std::string_view path);
    // The same from a whole URL text; no URL gives unknown.
    static Operation operationForURL(std::optional<std::string_view> url);
    // The server code of an error body: absent unless the body is a JSON
    // object whose "code" is a string; a string that names no code gives
    // unknown.
    static std::optional<ServerCode> readServerCode(std::string_view body);

    // The line written for an entry, without its line feed: keys sorted, no
    // white space, the time in ISO 8601 UTC with whole seconds.
    static std::string encodeLine(const Entry& entry);

private:
    void write(const Entry& entry);

    std::filesystem::path url_;
    std::uintmax_t maxBytes_;
    LogSink log_;
    std::unique_ptr<SerialQueue> queue_;
};

namespace detail {
inline constexpr std::array<Json::EnumName<AIDiagnostics::Operation>, 4> aiOperationNames{{
    {AIDiagnostics::Operation::deepAnalysis, "deep_analysis"},
    {AIDiagnostics::Operation::followUp, "follow_up"},
    {AIDiagnostics::Operation::explainItems, "explain_items"},
    {AIDiagnostics::Operation::unknown, "unknown"},
}};
inline constexpr std::array<Json::EnumName<AIDiagnostics::Event>, 4> aiEventNames{{
    {AIDiagnostics::Event::started, "started"},
    {AIDiagnostics::Event::succeeded, "succeeded"},
    {AIDiagnostics::Event::failed, "failed"},
    {AIDiagnostics::Event::cancelled, "cancelled"},
}};
inline constexpr std::array<Json::EnumName<AIDiagnostics::Reason>, 11> aiReasonNames{{
    {AIDiagnostics::Reason::http, "http"},
    {AIDiagnostics::Reason::network, "network"},
    {AIDiagnostics::Reason::timeout, "timeout"},
    {AIDiagnostics::Reason::cancelled, "cancelled"},
    {AIDiagnostics::Reason::nonHTTPResponse, "non_http_response"},
    {AIDiagnostics::Reason::invalidJSON, "invalid_json"},
    {AIDiagnostics::Reason::encodingFailed, "encoding_failed"},
    {AIDiagnostics::Reason::emptyAnswer, "empty_answer"},
    {AIDiagnostics::Reason::incompleteReport, "incomplete_report"},
    {AIDiagnostics::Reason::invalidVerdicts, "invalid_verdicts"},
    {AIDiagnostics::Reason::storageFailed, "storage_failed"},
}};
inline constexpr std::array<Json::EnumName<AIDiagnostics::ServerCode>, 3> aiServerCodeNames{{
    {AIDiagnostics::ServerCode::aiDailyLimit, "ai_daily_limit"},
    {AIDiagnostics::ServerCode::analysisTimeout, "analysis_timeout"},
    {AIDiagnostics::ServerCode::unknown, "unknown"},
}};
}  // namespace detail

// Raw values, matched exactly and case-sensitively (Json::enumText and
// Json::enumFromText).
constexpr std::span<const Json::EnumName<AIDiagnostics::Operation>> enumNames(AIDiagnostics::Operation) {
    return detail::aiOperationNames;
}
constexpr std::span<const Json::EnumName<AIDiagnostics::Event>> enumNames(AIDiagnostics::Event) {
    return detail::aiEventNames;
}
constexpr std::span<const Json::EnumName<AIDiagnostics::Reason>> enumNames(AIDiagnostics::Reason) {
    return detail::aiReasonNames;
}
constexpr std::span<const Json::EnumName<AIDiagnostics::ServerCode>> enumNames(AIDiagnostics::ServerCode) {
    return detail::aiServerCodeNames;
}

// The stored form of an entry (ISO 8601 time, unlike the other stores'
// 2001-based seconds).
Json::Value toJson(const AIDiagnostics::Entry& entry);
void fromJson(const Json::Value& j, AIDiagnostics::Entry& entry);

}  // namespace tessary
