#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/SessionPeers.h"
#include "core/clean/AdminCleaner.h"
#include "core/clean/AdminScriptRunner.h"
#include "core/clean/CleanServices.h"
#include "core/model/CleanRecord.h"
#include "core/model/CleanResult.h"
#include "core/model/DiskCleanProgress.h"
#include "core/model/ScanItem.h"

namespace tessary {

class AppContext;

// The cleanup of a reviewed plan: its progress, its result, its record in
// the cleanup history and the figures it leaves behind.
//
// Created by the AppSession on the main thread and only touched there. The
// clean runs on the context's work pool; a started clean is never cancelled
// by the user: quitting (finishForQuit) lets the running wave end, starts no
// further wave and records what was done. Its progress and end come back on
// the main thread, checked against the run they belong to.
class CleanState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CleanState)

public:
    // Appends one record to the cleanup history; called from the clean's
    // background thread, so it must be callable from any thread.
    using HistoryAppender = std::function<void(CleanRecord)>;

    struct Engines {
        HistoryAppender historyAppender;
        // The privileged step of a clean and the checks the cleaners make
        // right before deleting; the defaults are the shipped runner (pkexec)
        // and the real checks for the context's environment.
        std::shared_ptr<const AdminScriptRunner> adminRunner;
        AdminCleaner::Roots adminRoots;
        CleanServices cleanServices;
        // Whether the administrator prompt can appear on this desktop; none
        // (the empty function) counts as yes.
        std::function<bool()> adminPromptAvailable;
    };
    // The administrator runner and the checks of the context's environment;
    // no history appender: the state puts in its own, which writes on the
    // context's write queue and reports a damaged history file.
    static Engines defaultEngines(AppContext& context);
    // An administrator prompt needs a polkit authentication agent in the
    // session (a desktop's own, or a stand-alone one); a process running as
    // root needs none.
    static bool adminPromptPossible(const std::vector<std::string>& processNames, bool runningAsRoot);

    CleanState(AppContext& context, const SessionPeers& peers, Engines engines, QObject* parent = nullptr);
    ~CleanState() override;

    Engines engines;

    const std::optional<DiskCleanProgress>& cleanProgress() const { return cleanProgress_; }
    bool adminPromptAvailable() const { return !engines.adminPromptAvailable || engines.adminPromptAvailable(); }
    const std::optional<CleanResult>& cleanResult() const { return cleanResult_; }
    // A clean has started and its end has not been applied yet.
    bool cleanRunning() const { return cleanRun_ != nullptr; }
    // Where a damaged cleanup history was kept aside when a clean was
    // recorded in a fresh one; for a notice to the user.
    const std::optional<std::filesystem::path>& cleanupHistorySetAside() const { return cleanupHistorySetAside_; }

    void startClean();
    void startQuickClean();
    void backToHome();

    // A new scan drops the last result.
    void clearResult();
    // Quit: lets a running clean finish its current step (no further wave
    // starts) until `deadline`, and records what it did; false when it was
    // still running at the deadline.
    bool finishForQuit(std::chrono::steady_clock::time_point deadline);

    // The values of one running clean, shared by its background task and the
    // quit path.
    struct CleanRun;

signals:
    void cleanProgressChanged();
    void cleanResultChanged();
    void cleanupHistorySetAsideChanged();
    // Items a deep clean removed; the session locks them in the review.
    void deepItemsCleaned(const std::vector<Uuid>& ids);

private:
    void executeClean(std::vector<ScanItem> items, std::int64_t keptCount, std::string mode);
    void applyCleanProgress(const std::shared_ptr<CleanRun>& run, std::vector<std::size_t> active, bool awaiting,
                            std::int64_t completed, std::int64_t freed);
    void finishClean(const std::shared_ptr<CleanRun>& run);
    void trackCleanCompleted(const CleanResult& result, std::int64_t keptCount);
    void watchHistoryDamage();

    AppContext& context_;
    const SessionPeers& peers_;
    std::optional<DiskCleanProgress> cleanProgress_;
    std::optional<CleanResult> cleanResult_;
    std::shared_ptr<CleanRun> cleanRun_;
    std::optional<std::filesystem::path> cleanupHistorySetAside_;
};

}  // namespace tessary
