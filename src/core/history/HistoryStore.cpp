/*
 * Moves cleanup history work off the calling thread: each operation becomes a task for one serial
 * runner, and its results go back through the main-thread poster. A successful append posts the
 * damage notice, if there is one, before the change notice. Posted notices hold the shared
 * handlers rather than the store, so they don't depend on its lifetime.
 */
#include "core/history/HistoryStore.h"

namespace tessary {
namespace {
constexpr std::string_view kHistoryCategory = "History";
}

HistoryStore::HistoryStore(CleanRecordHistoryStore store, MainThreadPoster postToMain, LogSink log, SerialRunner runner)
    : store_(std::move(store)),
      post_(std::move(postToMain)),
      log_(log ? std::move(log) : SystemLog::discard()),
      handlers_(std::make_shared<Handlers>()),
      pending_(std::make_shared<std::atomic<int>>(0)),
      run_(std::move(runner)) {
    if (!run_) {
        queue_ = std::make_unique<SerialQueue>(std::string(TESSARY_BUNDLE_ID) + ".cleanup-history");
        // Captures the raw queue pointer, so run_ must not be called once queue_ is reset.
        run_ = [queue = queue_.get()](std::function<void()> task) { queue->async(std::move(task)); };
    }
}

// Drains while the other members still exist, since queued tasks use store_, post_ and log_
// through this; with a given runner there is nothing to reset.
HistoryStore::~HistoryStore() { queue_.reset(); }

void HistoryStore::setChangeHandler(std::function<void()> handler) { handlers_->changed = std::move(handler); }

void HistoryStore::setDamageHandler(std::function<void(const std::filesystem::path&)> handler) {
    handlers_->damaged = std::move(handler);
}

void HistoryStore::append(CleanRecord record) {
    // Counted on the calling thread, so pendingOperations() includes the append even before its
    // task starts.
    pending_->fetch_add(1);
    run_([this, record = std::move(record)] {
        auto outcome = store_.append(record);
        if (!outcome) {
            log_(LogLevel::error, kHistoryCategory, "[History] Cleanup record could not be saved.");
        } else {
            if (outcome->setAside) {
                log_(LogLevel::error, kHistoryCategory,
                     "[History] The cleanup history was damaged; it was kept as " +
                         outcome->setAside->filename().string() + " and a new history was started.");
                post_([handlers = handlers_, keptAs = *outcome->setAside] {
                    if (handlers->damaged) handlers->damaged(keptAs);
                });
            }
            // Queued to the main thread before the count drops, so a caller
            // that waits for the count sees the notification first.
            post_([handlers = handlers_] {
                if (handlers->changed) handlers->changed();
            });
        }
        // Reached after a failed append too, otherwise the count would never return to zero.
        pending_->fetch_sub(1);
    });
}

void HistoryStore::load(std::function<void(LoadResult)> completion) {
    run_([this, completion = std::move(completion)]() mutable {
        auto result = store_.load();
        post_([completion = std::move(completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        });
    });
}

void HistoryStore::afterPendingOperations(std::function<void()> callback) {
    // Posting from inside a queued task puts the callback behind everything earlier tasks posted;
    // calling post_ directly could overtake them.
    run_([this, callback = std::move(callback)]() mutable { post_(std::move(callback)); });
}

}  // namespace tessary
