/*
 * Sends crash events and performance spans as JSON through a shared TelemetrySender. start()
 * creates the sender; capture() merges the scope's tags into an event and posts it, while
 * startTransaction() hands out a span that posts itself on finish(). The platform owns the sender
 * and spans hold only a weak reference, so a span may outlive the platform. Each span has its own
 * mutex and tags, separate from the platform's.
 */
#include "core/telemetry/CrashPlatform.h"

#include <random>

#include "core/support/Uuid.h"
#include "core/telemetry/TelemetrySender.h"
#include "nlohmann/json.hpp"

namespace tessary {
namespace {

// Replaces invalid UTF-8 instead of throwing, so a malformed tag or message cannot make capture()
// or finish() fail on it.
std::string dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

double secondsSinceEpoch(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

std::string_view levelName(CrashEvent::Level level) {
    switch (level) {
        case CrashEvent::Level::error:
            return "error";
        case CrashEvent::Level::warning:
            return "warning";
        case CrashEvent::Level::info:
            return "info";
    }
    // Reached only for a value outside the enumerators, which is then reported as an error.
    return "error";
}

}  // namespace

class HttpCrashSpan final : public CrashSpan {
public:
    HttpCrashSpan(std::weak_ptr<TelemetrySender> sender, std::string environment, std::string name,
                  std::string operation)
        : sender_(std::move(sender)),
          environment_(std::move(environment)),
          name_(std::move(name)),
          operation_(std::move(operation)),
          started_(std::chrono::system_clock::now()) {}

    void setTag(std::string_view key, std::string_view value) override {
        std::lock_guard lock(mutex_);
        tags_.insert_or_assign(std::string(key), std::string(value));
    }

    // Posts at most once: the flag is tested and set under the lock, so a second or concurrent
    // call returns without posting. Tags set after this are stored but not sent.
    void finish() override {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        finished_ = true;
        // Empty for a span that was not sampled or whose platform is gone. Otherwise the locked
        // pointer keeps the sender alive until the post below is done.
        auto sender = sender_.lock();
        if (!sender) return;
        const auto now = std::chrono::system_clock::now();
        sender->post(dump({{"type", "transaction"},
                           {"name", name_},
                           {"operation", operation_},
                           {"environment", environment_},
                           {"start", secondsSinceEpoch(started_)},
                           {"end", secondsSinceEpoch(now)},
                           {"tags", tags_}}));
    }

private:
    std::mutex mutex_;
    std::weak_ptr<TelemetrySender> sender_;
    std::string environment_;
    std::string name_;
    std::string operation_;
    std::chrono::system_clock::time_point started_;
    std::map<std::string, std::string> tags_;
    bool finished_ = false;
};

HttpCrashPlatform::HttpCrashPlatform() = default;
HttpCrashPlatform::~HttpCrashPlatform() = default;

void HttpCrashPlatform::start(const CrashOptions& options) {
    std::lock_guard lock(mutex_);
    options_ = options;
    // Without https no sender is made. Tags are still kept and capture() still returns
    // identifiers, but nothing is posted.
    if (options.endpoint.starts_with("https://")) sender_ = std::make_shared<TelemetrySender>(options.endpoint);
}

void HttpCrashPlatform::setTag(std::string_view key, std::string_view value) {
    std::lock_guard lock(mutex_);
    scopeTags_.insert_or_assign(std::string(key), std::string(value));
}

void HttpCrashPlatform::removeTag(std::string_view key) {
    std::lock_guard lock(mutex_);
    // Found first and erased by iterator, because erasing a std::map entry directly by string_view
    // needs C++23.
    if (auto it = scopeTags_.find(key); it != scopeTags_.end()) scopeTags_.erase(it);
}

std::string HttpCrashPlatform::capture(const CrashEvent& event) {
    const std::string id = Uuid::random().text();
    std::lock_guard lock(mutex_);
    if (!sender_) return id;
    auto tags = scopeTags_;
    // The event's own tags win over scope tags of the same name. The merge works on a copy, so
    // they do not leak into later events.
    for (const auto& [k, v] : event.tags) tags.insert_or_assign(k, v);
    nlohmann::json doc = {{"type", "event"},
                          {"eventID", id},
                          {"level", levelName(event.level)},
                          {"message", event.message},
                          {"environment", options_.environment},
                          {"timestamp", secondsSinceEpoch(std::chrono::system_clock::now())},
                          {"tags", tags}};
    // One of the two fields is enough to add the context; the other is then written as "" or 0.
    if (event.errorDomain || event.errorCode) {
        doc["contexts"]["operation"] = {{"domain", event.errorDomain.value_or("")},
                                        {"code", event.errorCode.value_or(0)}};
    }
    sender_->post(dump(doc));
    return id;
}

std::shared_ptr<CrashSpan> HttpCrashPlatform::startTransaction(std::string_view name, std::string_view operation) {
    std::lock_guard lock(mutex_);
    // One generator per thread, seeded on that thread's first call.
    thread_local std::mt19937 random{std::random_device{}()};
    const bool sampled = options_.automaticPerformanceTracing &&
                         std::uniform_real_distribution<double>(0.0, 1.0)(random) < options_.tracesSampleRate;
    std::weak_ptr<TelemetrySender> sender;
    if (sampled) sender = sender_;
    // An unsampled span gets an empty sender but works the same for the caller, who need not know
    // about sampling.
    return std::make_shared<HttpCrashSpan>(sender, options_.environment, std::string(name), std::string(operation));
}

bool HttpCrashPlatform::flush(std::chrono::milliseconds timeout) {
    // Copied out under the lock and waited on after it is released, so capture() and setTag() on
    // other threads are not held up for the whole timeout.
    std::shared_ptr<TelemetrySender> sender;
    {
        std::lock_guard lock(mutex_);
        sender = sender_;
    }
    // Without a sender nothing can be queued, which counts as flushed.
    return sender ? sender->flush(timeout) : true;
}

}  // namespace tessary
