#include "app/disk/CleanState.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>

#include "app/AppContext.h"
#include "app/QueuedContinuation.h"
#include "app/StateSupport.h"
#include "app/disk/DiskScanState.h"
#include "app/disk/QuickSelectionState.h"
#include "app/disk/ReviewState.h"
#include "app/insights/DeepReportState.h"
#include "app/insights/FollowUpState.h"
#include "app/shell/NavigationState.h"
#include "core/clean/DiskCleanExecution.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "core/i18n/ScanTextRelocalizer.h"
#include "core/model/ProtectedEntry.h"
#include "core/support/ClampedSum.h"
#include "core/support/SystemLog.h"
#include "core/telemetry/AnalyticsTracker.h"
#include "platform/ProcessTable.h"

namespace tessary {

using StateSupport::sizeOf;

// One clean from its start to its end. The main thread fills the first block
// before the background task starts and never changes it afterwards; the
// second block is shared between the task, its worker threads and the quit
// path, always under `mutex`.
struct CleanState::CleanRun {
    std::vector<ScanItem> items;
    std::int64_t keptCount = 0;
    std::string mode;
    std::int64_t planned = 0;
    std::string language;
    HistoryAppender appender;
    std::optional<std::string> scanID;
    std::shared_ptr<const AdminScriptRunner> runner;
    AdminCleaner::Roots roots;
    CleanServices services;
    AppContext::Clock clock;
    // Requested only by quit: the running step ends, no further wave starts.
    std::stop_source stop;

    std::mutex mutex;
    std::condition_variable ended;
    Date start{};
    std::vector<std::optional<DiskCleanOutcome>> outcomes;
    std::int64_t completed = 0;
    std::int64_t freed = 0;
    bool recorded = false;  // the history record went to the appender
    bool finished = false;  // the background task is done with the run
    std::optional<CleanResult> result;

    bool applied = false;  // main thread only: the end was applied to the state
};

namespace {

// What one progress update carries across threads: the figures at the moment
// it was made and the items then being worked on.
struct CleanUpdate {
    std::int64_t completed = 0;
    std::int64_t freed = 0;
    std::vector<std::size_t> active;
    bool awaitingAuthorization = false;
};

double secondsBetween(Date from, Date to) { return std::chrono::duration<double>(to - from).count(); }

using UpdatePoster = std::function<void(CleanUpdate)>;

// The background part of a clean: the engine's orchestration, watched so
// that the run always holds what is done so far (the quit path records it
// while an item may still be running). Never touches the state object: it
// talks to it only through `post`, which checks on the main thread that the
// state still exists.
void closeRun(CleanState::CleanRun& run, bool interrupted);

void runClean(CleanState::CleanRun& run, const UpdatePoster& post) {
    {
        std::lock_guard lock(run.mutex);
        run.start = run.clock();
        run.outcomes.assign(run.items.size(), std::nullopt);
    }
    // Every call below comes under the execution's lock, so the updates reach
    // the main thread in the order the outcomes were stored.
    DiskCleanExecution::Observer observer;
    observer.onStep = [&run, &post](const DiskCleanExecution::Progress& p) {
        std::lock_guard lock(run.mutex);
        post(CleanUpdate{run.completed, run.freed, p.active, p.awaitingAuthorization});
    };
    observer.onOutcome = [&run](std::size_t index, const DiskCleanOutcome& outcome) {
        std::lock_guard lock(run.mutex);
        if (outcome.record) run.freed = clampedSum(run.freed, outcome.record->size);
        ++run.completed;
        run.outcomes[index] = outcome;
    };
    const auto onProgress = [&run, &post](const DiskCleanExecution::Progress& p) {
        // The privileged step's outcomes arrive together; the next wave's
        // start shows them.
        if (p.awaitingAuthorization) return;
        std::lock_guard lock(run.mutex);
        post(CleanUpdate{run.completed, run.freed, p.active, false});
    };
    (void)DiskCleanExecution::run(run.items, run.roots, *run.runner, run.services, onProgress, run.stop.get_token(),
                                  observer);
    closeRun(run, false);
}

// Records what the run did and marks it finished. A run that stopped by an
// error reports every item without an outcome as failed: it is left where
// it was, as far as the run knows.
void closeRun(CleanState::CleanRun& run, bool interrupted) {
    std::optional<CleanRecord> record;
    {
        std::lock_guard lock(run.mutex);
        if (run.finished) return;
        run.result = DiskCleanExecution::resultOf(run.items, run.outcomes, secondsBetween(run.start, run.clock()));
        if (interrupted) {
            for (std::size_t i = 0; i < run.items.size(); ++i) {
                if (i < run.outcomes.size() && run.outcomes[i]) continue;
                run.result->failures.push_back(CleanFailure::make(run.items[i], CleanFailure::Reason::other));
            }
            run.result->failedCount = static_cast<std::int64_t>(run.result->failures.size());
        }
        if (!run.recorded) {
            run.recorded = true;
            record = DiskCleanExecution::recordOf(*run.result, run.start, run.scanID);
        }
    }
    if (record && run.appender) run.appender(std::move(*record));
    {
        std::lock_guard lock(run.mutex);
        run.finished = true;
    }
    run.ended.notify_all();
}

}  // namespace

CleanState::Engines CleanState::defaultEngines(AppContext& context) {
    Engines e;
    const auto& environment = context.environment();
    e.adminRunner = std::make_shared<PkexecAdminRunner>();
    e.adminRoots = AdminCleaner::Roots::of(environment);
    e.cleanServices = CleanServices::standard(environment);
    e.adminPromptAvailable = [] {
        std::vector<std::string> names;
        for (const auto& p : ProcessTable::list().value_or(std::vector<ProcessTable::Process>{})) {
            names.push_back(p.name);
        }
        return adminPromptPossible(names, ::geteuid() == 0);
    };
    return e;
}

bool CleanState::adminPromptPossible(const std::vector<std::string>& processNames, bool runningAsRoot) {
    if (runningAsRoot) return true;
    return std::ranges::any_of(processNames, [](const std::string& raw) {
        std::string name;
        for (const char c : raw) name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        // Stand-alone agents carry polkit or policykit in their name; these
        // desktop shells bring their own agent.
        return name.find("polkit") != std::string::npos || name.find("policykit") != std::string::npos ||
               name == "gnome-shell" || name == "cinnamon" || name == "budgie-polkit-dialog";
    });
}

CleanState::CleanState(AppContext& context, const SessionPeers& peers, Engines engines, QObject* parent)
    : QObject(parent), engines(std::move(engines)), context_(context), peers_(peers) {
    // Appends run on the write queue, so quitting waits for them with the
    // other writes, and two cleanups never write the file at once.
    if (!this->engines.historyAppender)
        this->engines.historyAppender = [history = &context_.cleanupHistory()](CleanRecord record) {
            history->append(std::move(record));
        };
    watchHistoryDamage();
}

void CleanState::watchHistoryDamage() {
    // The history store has logged it; the state keeps where the damaged file
    // went for the screens.
    context_.cleanupHistory().setDamageHandler(
        [guard = QPointer<CleanState>(this)](const std::filesystem::path& keptAs) {
            if (!guard) return;
            guard->cleanupHistorySetAside_ = keptAs;
            emit guard->cleanupHistorySetAsideChanged();
        });
}

CleanState::~CleanState() = default;

void CleanState::clearResult() {
    if (!cleanResult_) return;
    cleanResult_.reset();
    emit cleanResultChanged();
}

// Start.

void CleanState::startClean() {
    auto& nav = *peers_.navigation;
    auto& review = *peers_.review;
    if (nav.flow().kind() != ScanFlow::Case::plan) return;
    if (nav.cleanMode() == CleanMode::quick) {
        startQuickClean();
        return;
    }
    if (peers_.followUp->deepFollowUpPending() || peers_.followUp->deepInspectionPending()) return;
    const auto confirmed = review.confirmedQuestions();
    const auto skipped = review.skippedQuestions();
    const std::int64_t confirmedBytes = review.confirmedSize();
    AnalyticsTracker::shared().track(AnalyticsEvent::cleanRequested,
                                     {{"mode", std::string("deep")},
                                      {"confirmed_count", static_cast<std::int64_t>(confirmed.size())},
                                      {"skipped_count", static_cast<std::int64_t>(skipped.size())},
                                      {"confirmed_bytes", confirmedBytes},
                                      {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(confirmedBytes))}});
    if (!peers_.report->hasSavedDeepReport()) return;
    auto plan = review.deepPlannedItems();
    if (plan.empty()) {
        AnalyticsTracker::shared().track(AnalyticsEvent::cleanAborted, {{"reason", std::string("empty_selection")}});
        return;
    }
    std::int64_t kept = static_cast<std::int64_t>(review.excludedFromConfirmed().size()) +
                        static_cast<std::int64_t>(ProtectedEntry::defaults().size());
    for (const auto* q : skipped) kept += static_cast<std::int64_t>(q->items.size());
    if (!review.deepItems().empty()) {
        for (const auto& item : plan) {
            if (review.canPlanDeepItem(item, std::nullopt)) continue;
            peers_.followUp->setDeepActionError(true);
            nav.setFlow(ScanFlow::diagnosis());
            return;
        }
    }
    executeClean(std::move(plan), kept, "deep");
}

void CleanState::startQuickClean() {
    auto& quick = *peers_.quickSelection;
    if (!quick.canCleanQuickPlan() || !quick.quickReview()) return;
    auto items = quick.quickReview()->items;
    const std::int64_t planned = sizeOf(items);
    AnalyticsTracker::shared().track(AnalyticsEvent::cleanRequested,
                                     {{"mode", std::string("quick")},
                                      {"item_count", static_cast<std::int64_t>(items.size())},
                                      {"planned_bytes", planned},
                                      {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(planned))},
                                      {"remember_selection", quick.quickRememberSelection()}});
    if (quick.quickRememberSelection()) quick.saveQuickSelection();
    const auto quickCount = static_cast<std::int64_t>(quick.quickItems().size());
    const std::int64_t kept = std::max<std::int64_t>(0, quickCount - static_cast<std::int64_t>(items.size())) +
                              static_cast<std::int64_t>(ProtectedEntry::defaults().size());
    executeClean(std::move(items), kept, "quick");
}

void CleanState::executeClean(std::vector<ScanItem> items, std::int64_t keptCount, std::string mode) {
    peers_.navigation->setFlow(ScanFlow::cleaning(L("scan.step.deleting")));
    auto run = std::make_shared<CleanRun>();
    run->language = LocalizationManager::currentCode();
    run->planned = sizeOf(items);
    run->items = std::move(items);
    run->keptCount = keptCount;
    run->mode = std::move(mode);
    run->appender = engines.historyAppender;
    run->scanID = peers_.review->currentDiskScanID();
    run->runner = engines.adminRunner ? engines.adminRunner : std::make_shared<PkexecAdminRunner>();
    run->roots = engines.adminRoots;
    run->services = engines.cleanServices;
    run->clock = context_.now;
    cleanRun_ = run;

    const auto count = static_cast<std::int64_t>(run->items.size());
    cleanProgress_ = DiskCleanProgress{count, 0, run->planned, 0, {}, false};
    emit cleanProgressChanged();
    std::int64_t files = 0;
    for (const auto& item : run->items) files += item.fileCount;
    AnalyticsTracker::shared().track(AnalyticsEvent::cleanStarted,
                                     {{"mode", run->mode},
                                      {"cleanup_method", std::string("permanent")},
                                      {"item_count", count},
                                      {"file_count", files},
                                      {"planned_bytes", run->planned},
                                      {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(run->planned))},
                                      {"kept_count", keptCount}});

    // The task holds the run, never the state: every step that reaches the
    // state goes through the guarded pointer, checked on the main thread, so
    // a state destroyed meanwhile is simply skipped.
    const QPointer<CleanState> guard(this);
    UpdatePoster post = [guard, run](CleanUpdate update) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, run, update = std::move(update)]() mutable {
                if (guard)
                    guard->applyCleanProgress(run, std::move(update.active), update.awaitingAuthorization,
                                              update.completed, update.freed);
            },
            Qt::QueuedConnection);
    };
    runQueued(
        &context_.workPool(), this, [run, post = std::move(post)] { runClean(*run, post); },
        [this, run] { finishClean(run); },
        [run](const std::string& reason) {
            SystemLog::sink()(LogLevel::error, "Clean", "The cleanup stopped: " + reason);
            closeRun(*run, true);
        });
}

void CleanState::applyCleanProgress(const std::shared_ptr<CleanRun>& run, std::vector<std::size_t> active,
                                    bool awaiting, std::int64_t completed, std::int64_t freed) {
    if (run != cleanRun_ || peers_.navigation->flow().kind() != ScanFlow::Case::cleaning) return;
    std::ranges::sort(active);
    const std::string current = LocalizationManager::currentCode();
    static const std::vector<std::string> prefixes = {"item.name.", "time."};
    std::vector<std::string> names;
    names.reserve(active.size());
    for (std::size_t i : active) {
        names.push_back(ScanTextRelocalizer::relocalizeScanText(run->items[i].name, run->language, current, prefixes));
    }
    std::string detail = names.empty() ? L("scan.step.deleting") : names.front();
    cleanProgress_ = DiskCleanProgress{
        static_cast<std::int64_t>(run->items.size()), completed, run->planned, freed, std::move(names), awaiting};
    emit cleanProgressChanged();
    peers_.navigation->setFlow(ScanFlow::cleaning(std::move(detail)));
}

void CleanState::finishClean(const std::shared_ptr<CleanRun>& run) {
    if (run->applied) return;
    CleanResult result;
    {
        std::lock_guard lock(run->mutex);
        if (!run->result) return;
        result = *run->result;
    }
    run->applied = true;
    if (cleanRun_ == run) cleanRun_.reset();

    cleanResult_ = result;
    cleanProgress_.reset();
    peers_.scan->recordCleanFigures(run->keptCount, result.freedBytes);
    context_.scanPersistence().clearSnapshot(context_.snapshotStore());
    if (run->mode == "deep") {
        std::vector<Uuid> cleaned;
        for (const auto& item : result.cleanedItems) cleaned.push_back(item.id);
        emit deepItemsCleaned(cleaned);
    }
    emit cleanResultChanged();
    emit cleanProgressChanged();
    peers_.navigation->setFlow(ScanFlow::done());
    peers_.scan->refreshDiskInfo();
    trackCleanCompleted(result, run->keptCount);
}

void CleanState::trackCleanCompleted(const CleanResult& result, std::int64_t keptCount) {
    const auto cleaned = static_cast<std::int64_t>(result.cleanedItems.size());
    const auto runtimes = static_cast<std::int64_t>(std::ranges::count_if(
        result.cleanedItems, [](const ScanItem& item) { return item.runtimeID || item.deviceID; }));
    AnalyticsTracker::shared().track(AnalyticsEvent::cleanCompleted,
                                     {{"success", result.failedCount == 0},
                                      {"cleaned_count", cleaned},
                                      {"failed_count", result.failedCount},
                                      {"file_count", result.fileCount},
                                      {"freed_bytes", result.freedBytes},
                                      {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(result.freedBytes))},
                                      {"duration", AnalyticsTracker::durationSeconds(result.duration)},
                                      {"kept_count", keptCount},
                                      {"runtime_count", runtimes},
                                      {"trashed_count", std::max<std::int64_t>(0, cleaned - runtimes)}});
}

bool CleanState::finishForQuit(std::chrono::steady_clock::time_point deadline) {
    bool complete = true;
    if (const auto run = cleanRun_) {
        run->stop.request_stop();
        std::unique_lock lock(run->mutex);
        if (run->ended.wait_until(lock, deadline, [&] { return run->finished; })) {
            lock.unlock();
            // The main loop may not run again: apply the end here, so the
            // figures, the snapshot and the AI report are written too.
            finishClean(run);
        } else {
            complete = false;
            // An item is still being removed. Record what is done so far; the
            // task will not record a second time.
            std::optional<CleanRecord> record;
            if (!run->recorded) {
                run->recorded = true;
                const auto partial =
                    DiskCleanExecution::resultOf(run->items, run->outcomes, secondsBetween(run->start, run->clock()));
                record = DiskCleanExecution::recordOf(partial, run->start, run->scanID);
            }
            lock.unlock();
            if (record && run->appender) run->appender(std::move(*record));
        }
    }
    return complete;
}

void CleanState::backToHome() {
    peers_.report->persistDeepSessionLater();
    const std::int64_t freed = cleanResult_ ? cleanResult_->freedBytes : 0;
    AnalyticsTracker::shared().track(AnalyticsEvent::doneHomeClicked,
                                     {{"freed_bytes", freed},
                                      {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(freed))},
                                      {"failed_count", cleanResult_ ? cleanResult_->failedCount : 0}});
    auto& nav = *peers_.navigation;
    nav.setFlow(ScanFlow::idle());
    nav.setNav(NavSection::home);
    nav.setCleanMode(CleanMode::deep);
    peers_.quickSelection->clearQuickSelection();
    peers_.scan->refreshDiskInfo();
}

}  // namespace tessary

#include "moc_CleanState.cpp"
