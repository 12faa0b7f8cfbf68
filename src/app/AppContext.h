#pragma once

#include <QThreadPool>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/history/HistoryStore.h"
#include "core/history/ScanPersistenceWorker.h"
#include "core/history/ScanSnapshotStore.h"
#include "core/insights/DeepSessionStore.h"
#include "core/rules/QuickCleanPreferenceStore.h"
#include "core/support/Environment.h"
#include "core/support/Settings.h"

namespace tessary {

struct AppSessionOptions {
    Environment environment = Environment::fromMachine();
    // Absent: isolated exactly when DeepSessionStore::usesIsolatedStorage().
    std::optional<bool> isolated;
    // Absent: the standard settings, or the isolated suite in an isolated run.
    std::shared_ptr<Settings> settings;
    // The cleanup history file the default history appender writes (on the
    // write queue); absent: the program's history in the environment's data
    // folder.
    std::optional<std::filesystem::path> cleanupHistoryFile;
};

// The services every feature state of a session shares: the environment, the
// settings, the stores of the disk section, the clock, the three thread
// pools (background work, AI requests, and the one-thread write queue that
// runs every file write in the order queued), and the engine's cleanup
// history and scan persistence worker, both running on that write queue and
// delivering on the main thread.
//
// Owned by the AppSession, created before and destroyed after its feature
// states; its pools are drained by the session before the states go. Main
// thread, except the pools' tasks, which touch only what they captured.
class AppContext final {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    AppContext(DeepSessionStore deepSessionStore, AppSessionOptions options);
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // Replaceable from outside (tests, the developer tool) before any work
    // starts: the scan persistence worker also reads it on the write queue.
    Clock now;

    const Environment& environment() const { return environment_; }
    Settings& settings() const { return *settings_; }
    const std::shared_ptr<Settings>& sharedSettings() const { return settings_; }
    const DeepSessionStore& deepSessionStore() const { return deepSessionStore_; }
    const ScanSnapshotStore& snapshotStore() const { return snapshotStore_; }
    const QuickCleanPreferenceStore& quickPreferencesStore() const { return quickPreferencesStore_; }
    const std::filesystem::path& cleanupHistoryFile() const { return cleanupHistoryFile_; }
    std::filesystem::path diskScanStoreURL() const;

    // Scans, cleans and short desktop calls.
    QThreadPool& workPool() { return pool_; }
    // AI requests and follow-up inspections.
    QThreadPool& aiPool() { return aiPool_; }
    // One thread: writes run one at a time, in the order they were queued.
    QThreadPool& writeQueue() { return persistence_; }
    // The cleanup history every cleanup is recorded in.
    HistoryStore& cleanupHistory() { return cleanupHistory_; }
    // The scan history and the last-scan snapshot.
    ScanPersistenceWorker& scanPersistence() { return scanPersistence_; }

    // Blocks until every queued write has run, at most `timeout`; true when
    // none is left. Used at quit and by tests.
    bool waitForPendingWrites(std::chrono::milliseconds timeout);
    // Blocks until every running AI request and inspection has returned, at
    // most `timeout`; their results are then queued on the main thread.
    bool waitForAIWork(std::chrono::milliseconds timeout);

private:
    SerialRunner writeRunner();

    Environment environment_;
    std::shared_ptr<Settings> settings_;
    DeepSessionStore deepSessionStore_;
    ScanSnapshotStore snapshotStore_;
    QuickCleanPreferenceStore quickPreferencesStore_;
    std::filesystem::path cleanupHistoryFile_;
    QThreadPool pool_;
    QThreadPool aiPool_;
    QThreadPool persistence_;
    // After the pools: built on the write queue, which the destructor drains
    // before they go.
    HistoryStore cleanupHistory_;
    ScanPersistenceWorker scanPersistence_;
};

}  // namespace tessary
