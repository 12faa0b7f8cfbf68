#pragma once

#include <QObject>
#include <QThreadPool>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/history/HistoryError.h"
#include "core/model/CleanRecord.h"

namespace tessary {

// The cleanup history as the home screen reads it: loads of the history file
// and the notice that it changed.
//
// Created on the main thread and only touched there. Each load reads the file
// on the state's own one-thread pool and hands the records (newest first) or
// nothing (the file could not be read) to its completion on the main thread;
// a completion whose state is gone is dropped. Loads are never cancelled: one
// read of a capped file is short, and destruction waits for it.
class CleanupHistoryState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CleanupHistoryState)

public:
    using Records = std::vector<CleanRecord>;
    // Runs off the main thread.
    using Loader = std::function<std::expected<Records, HistoryError>()>;
    using Completion = std::function<void(std::optional<Records>)>;

    // Reads the history file at `historyFile`.
    explicit CleanupHistoryState(std::filesystem::path historyFile, QObject* parent = nullptr);
    explicit CleanupHistoryState(Loader loader, QObject* parent = nullptr);
    ~CleanupHistoryState() override;

    void load(Completion completion);
    // Tells the screens that the history changed (after a cleanup of any
    // tool was recorded).
    void notifyChanged();

    // Blocks until every running load has read its file; tests.
    bool waitForLoads(std::chrono::milliseconds timeout);

signals:
    void changed();

private:
    Loader loader_;
    QThreadPool pool_;
};

}  // namespace tessary
