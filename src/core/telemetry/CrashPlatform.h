#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tessary {

class TelemetrySender;

// How the crash-report service is started.
struct CrashOptions {
    std::string endpoint;
    bool appHangTracking = true;
    bool automaticPerformanceTracing = true;
    double tracesSampleRate = 0.2;
    bool sendDefaultPersonalData = false;
    bool networkBreadcrumbs = false;
    bool networkRequestTracking = false;
    std::string environment;
    bool debug = false;
};

// One handled failure or message sent to the service.
struct CrashEvent {
    enum class Level { error, warning, info };
    Level level = Level::error;
    std::string message;
    std::map<std::string, std::string, std::less<>> tags;
    // The "operation" context of a captured error.
    std::optional<std::string> errorDomain;
    std::optional<std::int64_t> errorCode;
};

// A performance span the caller tags and finishes.
class CrashSpan {
public:
    virtual ~CrashSpan() = default;
    virtual void setTag(std::string_view key, std::string_view value) = 0;
    virtual void finish() = 0;
};

// The crash-report service as the reporter sees it. The real one posts JSON
// to an https endpoint; tests use a recording fake. Callable from any thread.
class CrashPlatform {
public:
    virtual ~CrashPlatform() = default;
    virtual void start(const CrashOptions& options) = 0;
    virtual void setTag(std::string_view key, std::string_view value) = 0;
    virtual void removeTag(std::string_view key) = 0;
    // Returns the event's identifier.
    virtual std::string capture(const CrashEvent& event) = 0;
    virtual std::shared_ptr<CrashSpan> startTransaction(std::string_view name, std::string_view operation) = 0;
    // Waits for queued events; false when the time ran out.
    virtual bool flush(std::chrono::milliseconds timeout) = 0;
};

// Posts each event, with the scope's tags, as JSON to the endpoint given at
// start, from a background thread; spans are posted when they finish, for
// the sampled share of them. Nothing is sent before start.
class HttpCrashPlatform final : public CrashPlatform {
public:
    HttpCrashPlatform();
    ~HttpCrashPlatform() override;

    void start(const CrashOptions& options) override;
    void setTag(std::string_view key, std::string_view value) override;
    void removeTag(std::string_view key) override;
    std::string capture(const CrashEvent& event) override;
    std::shared_ptr<CrashSpan> startTransaction(std::string_view name, std::string_view operation) override;
    bool flush(std::chrono::milliseconds timeout) override;

private:
    friend class HttpCrashSpan;
    void post(std::string json);

    std::mutex mutex_;
    CrashOptions options_;
    std::map<std::string, std::string, std::less<>> scopeTags_;
    std::shared_ptr<TelemetrySender> sender_;
};

}  // namespace tessary
