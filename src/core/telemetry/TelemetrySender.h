#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/HttpClient.h"

namespace tessary {

// Posts JSON documents (usage events, crash reports) to one endpoint from a
// background thread of its own, so that callers never wait on the network.
// The queue is bounded: when the endpoint cannot keep up, new documents are
// dropped rather than held. Owned by the tracker or reporter that made it;
// destroying it stops the thread and drops what is still queued.
class TelemetrySender {
public:
    using Transport = std::function<HttpClient::Outcome(const HttpClient::Request&, std::stop_token)>;

    static constexpr size_t kMaxQueued = 256;

    explicit TelemetrySender(std::string endpoint, Transport transport = {});
    ~TelemetrySender();
    TelemetrySender(const TelemetrySender&) = delete;
    TelemetrySender& operator=(const TelemetrySender&) = delete;

    // Queues one document (a JSON text); false when it was dropped.
    bool post(std::string json);
    // Waits until everything queued so far has been sent (or has failed);
    // false when the time ran out first.
    bool flush(std::chrono::milliseconds timeout);

private:
    void run(std::stop_token stop);

    std::string endpoint_;
    Transport transport_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable_any idle_;
    std::deque<std::string> queue_;
    bool busy_ = false;
    std::jthread worker_;
};

}  // namespace tessary
