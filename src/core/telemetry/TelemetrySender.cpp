/*
 * Runs a queue with a single worker thread. post() appends under the mutex and wakes the worker,
 * which takes one document at a time and sends it with the lock released, so a slow endpoint does
 * not hold up post(). queue_ and busy_ are guarded by mutex_, and flush() needs both to tell that
 * the work is finished.
 */
#include "core/telemetry/TelemetrySender.h"

namespace tessary {

// worker_ is the last member declared, so its thread starts once the queue, mutex and conditions
// exist and is joined before they are destroyed.
TelemetrySender::TelemetrySender(std::string endpoint, Transport transport)
    : endpoint_(std::move(endpoint)),
      transport_(transport ? std::move(transport) : Transport([](const HttpClient::Request& r, std::stop_token s) {
          return HttpClient::send(r, s);
      })),
      worker_([this](std::stop_token stop) { run(stop); }) {}

TelemetrySender::~TelemetrySender() {
    worker_.request_stop();
    wake_.notify_all();
}

bool TelemetrySender::post(std::string json) {
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= kMaxQueued) return false;
        queue_.push_back(std::move(json));
    }
    wake_.notify_one();
    return true;
}

bool TelemetrySender::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [&] { return queue_.empty() && !busy_; });
}

void TelemetrySender::run(std::stop_token stop) {
    while (true) {
        std::string body;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
            body = std::move(queue_.front());
            queue_.pop_front();
            // Set under the same lock as the pop; otherwise flush() could see an empty queue while
            // this document is still being sent.
            busy_ = true;
        }
        HttpClient::Request request;
        request.url = endpoint_;
        request.method = "POST";
        request.headers = {{"Content-Type", "application/json"}};
        request.body = std::move(body);
        request.timeout = std::chrono::seconds(10);
        request.maxResponseBytes = 64 * 1024;
        // A report that cannot be delivered is dropped: telemetry never
        // retries and never reports its own failures.
        (void)transport_(request, stop);
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

}  // namespace tessary
