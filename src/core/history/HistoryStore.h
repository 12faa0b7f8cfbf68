#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/history/CleanRecordHistoryStore.h"
#include "core/support/SerialQueue.h"
#include "core/support/SystemLog.h"

namespace tessary {

// The process-wide entry to the cleanup history that every tool records its
// cleanups through. All file work runs on one serial queue, in the order it
// was asked for, so appends from several threads never lose each other's
// records. Appends are counted so that the application can let them finish
// before it quits.
//
// The app layer makes one for the process and keeps it until exit; it turns
// the change handler into its own signal (the notification name is
// didChange). Completions, callbacks and handlers always run through the
// MainThreadPoster, that is on the main thread. append() may be called from
// any thread; the setters only from the main thread before the first use.
// Destruction writes every append already queued; with a runner of its
// owner's, the owner drains that runner before the store goes. Nothing is
// cancelled.
class HistoryStore {
public:
    static constexpr std::string_view didChange = "Morvanta.cleanupHistoryChanged";

    using LoadResult = std::expected<std::vector<CleanRecord>, HistoryError>;

    // Without a runner the store runs its file work on a serial queue of its
    // own.
    HistoryStore(CleanRecordHistoryStore store, MainThreadPoster postToMain, LogSink log = SystemLog::sink(),
                 SerialRunner runner = {});
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Called on the main thread after each successful append, once the file
    // was replaced.
    void setChangeHandler(std::function<void()> handler);
    // Called on the main thread when an append found the history damaged,
    // kept it aside under the given name and started a new history.
    void setDamageHandler(std::function<void(const std::filesystem::path& keptAs)> handler);

    const CleanRecordHistoryStore& store() const { return store_; }

    // Returns at once; the record is written later. A failure is logged
    // ("[History] Cleanup record could not be saved.") and not reported to
    // the caller.
    void append(CleanRecord record);

    // The records newest first, or the error; the completion runs once on
    // the main thread. Not counted.
    void load(std::function<void(LoadResult)> completion);

    // Appends queued or running.
    int pendingOperations() const { return pending_->load(); }

    // Runs the callback once on the main thread after every operation queued
    // before the call has finished, and after the notifications and
    // completions those operations posted. Also when nothing is pending.
    void afterPendingOperations(std::function<void()> callback);

private:
    struct Handlers {
        std::function<void()> changed;
        std::function<void(const std::filesystem::path&)> damaged;
    };

    CleanRecordHistoryStore store_;
    MainThreadPoster post_;
    LogSink log_;
    // Shared with the work posted to the main thread, which may outlive a
    // call but not the store's owner in practice; kept alive by the closures
    // either way.
    std::shared_ptr<Handlers> handlers_;
    std::shared_ptr<std::atomic<int>> pending_;
    SerialRunner run_;
    std::unique_ptr<SerialQueue> queue_;  // last: destroyed (and drained) first; absent with a given runner
};

}  // namespace tessary
