/*
 * Stands in for a crash-report service in tests by keeping in memory what a reporter sends. Spans
 * handed out by startTransaction() write back into the platform's own list, so a test reads
 * everything from the platform, even after a span is gone. One mutex guards all the lists, and the
 * readers return copies, which later calls do not change.
 */
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/telemetry/CrashPlatform.h"
#include "core/telemetry/CrashReporter.h"

namespace tessary::test {

// A crash-report service that keeps what it is given: the spans with their
// tags and how often each was finished, the scope tags and the captured
// events. Thread-safe, as engines open spans on their own threads.
class RecordingCrashPlatform final : public CrashPlatform {
public:
    struct SpanRecord {
        std::string name;
        std::string operation;
        std::map<std::string, std::string, std::less<>> tags;
        int finishes = 0;
    };

    void start(const CrashOptions&) override {}
    void setTag(std::string_view key, std::string_view value) override {
        std::lock_guard lock(mutex_);
        tags_.insert_or_assign(std::string(key), std::string(value));
    }
    void removeTag(std::string_view key) override {
        std::lock_guard lock(mutex_);
        // Looked up by string_view without building a string, which std::less<> allows. Removing a
        // tag that is not set does nothing.
        if (const auto it = tags_.find(key); it != tags_.end()) tags_.erase(it);
    }
    std::string capture(const CrashEvent& event) override {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        // Numbered from 1 after the event is stored: the first capture gives "EVENT-1", which is
        // events()[0].
        return "EVENT-" + std::to_string(events_.size());
    }
    std::shared_ptr<CrashSpan> startTransaction(std::string_view name, std::string_view operation) override {
        std::lock_guard lock(mutex_);
        // Each call adds a record, even for a name already seen, and records are not removed, so
        // an index stays valid for good.
        spans_.push_back({std::string(name), std::string(operation), {}, 0});
        return std::make_shared<Span>(*this, spans_.size() - 1);
    }
    bool flush(std::chrono::milliseconds) override { return true; }

    std::vector<SpanRecord> spans() const {
        std::lock_guard lock(mutex_);
        return spans_;
    }
    std::map<std::string, std::string, std::less<>> tags() const {
        std::lock_guard lock(mutex_);
        return tags_;
    }
    std::vector<CrashEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // A reporter started on a new recording platform, as a configured launch
    // would start it.
    static std::pair<std::shared_ptr<RecordingCrashPlatform>, std::unique_ptr<CrashReporter>> startedReporter() {
        auto platform = std::make_shared<RecordingCrashPlatform>();
        // The reporter gets its own share of the platform, so the caller's pointer still serves
        // for reading the records.
        auto reporter = std::make_unique<CrashReporter>(platform);
        CrashReporter::Setup setup;
        setup.endpoint = "https://crash.example/api";
        reporter->start(setup);
        return {platform, std::move(reporter)};
    }

private:
    // Holds an index rather than a pointer to its record, because spans_ may move its elements
    // when it grows. The owner is a plain reference: the platform must outlive its spans.
    class Span final : public CrashSpan {
    public:
        Span(RecordingCrashPlatform& owner, std::size_t index) : owner_(owner), index_(index) {}
        void setTag(std::string_view key, std::string_view value) override {
            std::lock_guard lock(owner_.mutex_);
            owner_.spans_[index_].tags.insert_or_assign(std::string(key), std::string(value));
        }
        void finish() override {
            std::lock_guard lock(owner_.mutex_);
            // Counted rather than flagged, so a test can tell a span finished twice from one
            // finished once.
            ++owner_.spans_[index_].finishes;
        }

    private:
        RecordingCrashPlatform& owner_;
        std::size_t index_;
    };

    mutable std::mutex mutex_;
    std::vector<SpanRecord> spans_;
    std::map<std::string, std::string, std::less<>> tags_;
    std::vector<CrashEvent> events_;
};

}  // namespace tessary::test
