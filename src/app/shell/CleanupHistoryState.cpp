/*
 * Reads cleanup records on a background thread and passes them to the caller's completion. A
 * loader's error and a failure reported by runQueued() both become an empty optional, so a
 * completion has one kind of failure to handle, distinct from an empty list of records.
 */
#include "app/shell/CleanupHistoryState.h"

#include <QFuture>
#include <QtConcurrent>

#include "app/QueuedContinuation.h"
#include "core/history/CleanRecordHistoryStore.h"

namespace tessary {

// The store is built once and kept inside the loader, so each load reads through the same one.
CleanupHistoryState::CleanupHistoryState(std::filesystem::path historyFile, QObject* parent)
    : CleanupHistoryState(Loader([store = CleanRecordHistoryStore(std::move(historyFile))] { return store.load(); }),
                          parent) {}

CleanupHistoryState::CleanupHistoryState(Loader loader, QObject* parent) : QObject(parent), loader_(std::move(loader)) {
    // With a single thread, loads requested in quick succession read one after another.
    pool_.setMaxThreadCount(1);
}

CleanupHistoryState::~CleanupHistoryState() { pool_.waitForDone(); }

void CleanupHistoryState::load(Completion completion) {
    runQueued(
        &pool_, this,
        [loader = loader_]() -> std::optional<Records> {
            auto loaded = loader();
            if (!loaded) return std::nullopt;
            return std::move(*loaded);
        },
        [completion = std::move(completion)](std::optional<Records> records) { completion(std::move(records)); },
        // A history that could not be read is reported as such, like a failed load.
        [](const std::string&) -> std::optional<Records> { return std::nullopt; });
}

void CleanupHistoryState::notifyChanged() { emit changed(); }

bool CleanupHistoryState::waitForLoads(std::chrono::milliseconds timeout) {
    // False means the time ran out first. True covers the reads only; their completions may still
    // be waiting for the event loop.
    return pool_.waitForDone(static_cast<int>(timeout.count()));
}

}  // namespace tessary

#include "moc_CleanupHistoryState.cpp"
