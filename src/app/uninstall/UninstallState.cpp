/*
 * Takes an application and its leftovers off the system, moving through the steps list, scanning,
 * detail, working and done. Selecting an app scans it in the background and preselects leftovers,
 * toggling changes that selection, and uninstalling hands a copy of it to a background run whose
 * report becomes the result. Background answers come back through continuations that compare a
 * generation number and the current step before they touch any member, so late ones are dropped. A
 * running app diverts to the quit dialogue, which afterwards goes on with the selection or the
 * uninstall that it interrupted. System access goes through replaceable engine functions, for
 * which defaultEngines supplies the usual set.
 */
#include "app/uninstall/UninstallState.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <future>
#include <iterator>
#include <tuple>

#include "app/AppContext.h"
#include "app/QueuedContinuation.h"
#include "app/shell/NavigationState.h"
#include "core/apps/DesktopApps.h"
#include "core/apps/UninstallScanner.h"
#include "core/clean/AdminScriptRunner.h"
#include "core/clean/TrashMover.h"
#include "core/history/CleanRecordHistoryStore.h"
#include "core/i18n/Localization.h"
#include "core/model/CleanupOutcomeState.h"
#include "core/rules/FullDiskAccess.h"
#include "core/support/SystemLog.h"
#include "core/telemetry/AnalyticsTracker.h"
#include "core/uninstall/ProcessAppHandle.h"
#include "platform/FileManager.h"
#include "platform/Paths.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

// What one uninstall hands back to the main thread.
struct Finished {
    // After a run that stopped with an error, only the failed list is filled here, with every
    // picked path.
    UninstallExecution::Report report;
    // Both flags stay false when nothing was removed, because no record is attempted then; they
    // are never both true.
    bool recorded = false;
    bool recordFailed = false;
};

// Writes through the appender; one more try when the first fails, since a
// lost record is the only trace of a permanent removal.
std::pair<bool, bool> record(const UninstallState::HistoryAppender& appender, const CleanRecord& record) {
    // A missing appender counts as a failed write, so the user gets the same notice that the
    // history was not saved.
    if (!appender) return {false, true};
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto written = appender(record);
        // The pair reads recorded, then recordFailed, the order in which uninstall() ties it to
        // Finished.
        if (written) return {true, false};
        SystemLog::sink()(LogLevel::error, "History",
                          std::string("[History] The uninstall could not be recorded (attempt ") +
                              std::to_string(attempt + 1) + "): " + written.error());
    }
    return {false, true};
}

// Queued even when the caller is already on the context's thread, so the work never runs inside
// the caller. Qt drops it if the context is destroyed first.
void post(QObject* context, std::function<void()> work) {
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

}  // namespace

// The functions hold their own copies of the environment, roots and home, but only pointers to the
// work pool and the write queue, so the context must outlive their use. The quitter and the
// privacy settings opener are not assigned here.
UninstallState::Engines UninstallState::defaultEngines(AppContext& context) {
    Engines e;
    const Environment env = context.environment();
    e.installedApps = [env] { return UninstallScanner::installedApps(env); };
    e.scanResidues = [env](const LocalApp& app) { return UninstallScanner::scanResidues(app, env); };
    e.runningBundleIDs = [] { return UninstallScanner::runningBundleIDs(); };
    e.home = env.home;
    const FileCleaner::Roots removalRoots = FileCleaner::Roots::of(env);
    e.itemDeleter = [removalRoots](const fs::path& path) { return UninstallExecution::deleteItem(path, removalRoots); };
    e.bundleRemover = [removalRoots](const fs::path& bundle) {
        return UninstallExecution::removeBundleAsUser(bundle, removalRoots);
    };
    const AdminUninstaller::Roots roots = AdminUninstaller::Roots::of(env);
    e.launchctlAvailable = !roots.launchctl.empty();
    // The prompt is built from the same steps that are then run, so the text the user authorises
    // belongs to exactly that work. The user id is read in this process and therefore names the
    // user, not the account pkexec switches to.
    e.adminRunner = [roots](const std::vector<AdminUninstaller::Step>& steps, const std::string& appName) {
        return AdminUninstaller::run(steps, AdminUninstaller::prompt(steps, appName), roots, ::getuid(),
                                     PkexecAdminRunner());
    };
    e.userAgentBootout = [launchctl = roots.launchctl](const fs::path& plist) {
        return UninstallExecution::bootoutUserAgent(plist, launchctl, ::getuid());
    };
    e.runningHandleFinder = [](const std::string& bundleID) { return ProcessAppHandle::find(bundleID); };
    e.desktopHandleFinder = [env](const DesktopApp& app) { return ProcessAppHandle::find(app, env); };
    e.desktopRemover = [env](const DesktopApp& app) {
        return UninstallExecution::removeDesktopApp(app, env, [](const std::vector<std::string>& command) {
            return UninstallExecution::runPrivileged(command, PkexecAdminRunner());
        });
    };
    e.itemTrasher = [home = env.home](const ResidueItem& item) { return UninstallExecution::trashItem(item, home); };
    e.fdaChecker = FullDiskAccess::systemProbe();
    e.revealer = NavigationState::backgroundRevealer(context);
    // The launcher may wait for the application it starts.
    e.launcher = [pool = &context.workPool()](const fs::path& path) {
        (void)QtConcurrent::run(pool, [path] {
            if (!FileManager::open(path)) {
                SystemLog::sink()(LogLevel::error, "Uninstall", "No application could open the vendor's uninstaller.");
            }
        });
    };
    // Appends run on the write queue behind every other write, one at a
    // time; the uninstall waits for its own.
    e.historyAppender = [queue = &context.writeQueue(), store = CleanRecordHistoryStore(context.cleanupHistoryFile())](
                            const CleanRecord& r) -> std::expected<void, std::string> {
        // A promise can't be copied; holding it through a shared pointer keeps the lambda that
        // carries it copyable.
        auto done = std::make_shared<std::promise<std::expected<void, std::string>>>();
        auto outcome = done->get_future();
        (void)QtConcurrent::run(queue, [store, r, done] {
            auto appended = store.append(r);
            if (appended) {
                done->set_value({});
            } else {
                done->set_value(std::unexpected(appended.error().describe()));
            }
        });
        // Blocks the calling thread until the write queue has reached this record. It must not be
        // called from the write queue itself, where a one-at-a-time queue would wait for its own
        // next task.
        return outcome.get();
    };
    return e;
}

// Starts no work: the app list stays empty until loadApps() is called.
UninstallState::UninstallState(AppContext& context, Engines engines, QObject* parent)
    : QObject(parent), engines(std::move(engines)), context_(context) {}

UninstallState::~UninstallState() = default;

// Derived values.

std::vector<ResidueItem> UninstallState::selectedResidues() const {
    // The canDelete check is repeated here because select() preselects by default choice alone.
    // The order follows residues_, not the order of ticking, so two calls with the same state give
    // lists that compare equal.
    std::vector<ResidueItem> out;
    for (const auto& r : residues_) {
        if (selectedIDs_.contains(r.id()) && r.canDelete()) out.push_back(r);
    }
    return out;
}

// Sums only what would really be removed: with ticked items of 300 and 200 bytes and an unticked
// one of 50, the result is 500.
std::int64_t UninstallState::selectedSize() const {
    std::int64_t total = 0;
    for (const auto& r : selectedResidues()) total += r.size();
    return total;
}

// A desktop app is looked up by its own description even when it also has a bundle ID. Null comes
// back when the engine is not set or the app has neither identity, and the callers treat null as
// not running.
std::shared_ptr<RunningAppHandle> UninstallState::runningHandle(const LocalApp& app) const {
    if (app.desktopApp) return engines.desktopHandleFinder ? engines.desktopHandleFinder(*app.desktopApp) : nullptr;
    if (app.bundleID && engines.runningHandleFinder) return engines.runningHandleFinder(*app.bundleID);
    return nullptr;
}

bool UninstallState::isProtected(const fs::path& path) const {
    return TrashMover::isTCCProtected(path.native(), Paths::standardize(engines.home.native()));
}

// Builds the list the user confirms. canUninstall() builds it again and compares, so whatever
// changes an entry here, be it the selection, the target or the disk access flag, makes an earlier
// review stale.
std::vector<CleanupReviewItem> UninstallState::reviewItems() const {
    std::vector<CleanupReviewItem> out;
    if (target_ && target_->desktopApp) {
        // A desktop app goes the way of its format; its data to the Trash.
        for (const auto& r : selectedResidues()) {
            // Both kind and path must match the target: a bundle found at another path is an
            // ordinary leftover and gets the Trash label.
            std::string key = r.kind() == ResidueKind::appBundle && r.url() == target_->url
                                  ? "uninstall.removal." + std::string(DesktopApps::rawValue(target_->desktopApp->kind))
                                  : "cleanup.method.trash";
            out.push_back(CleanupReviewItem{r.url(), r.size(), std::move(key)});
        }
        return out;
    }
    for (const auto& r : selectedResidues()) {
        // The administrator's case is tested first, so an item that needs admin rights and also
        // lies in a protected folder is labelled adminDelete, not needsFDA.
        std::string key = r.needsAdmin                           ? "review.method.adminDelete"
                          : fdaRequired_ && isProtected(r.url()) ? "review.method.needsFDA"
                                                                 : "cleanup.method.permanent";
        out.push_back(CleanupReviewItem{r.url(), r.size(), std::move(key)});
    }
    return out;
}

// Each note is added once, however many picked items call for it. The desktop branch returns
// before the disk access note, matching reviewItems(), which has no such label for desktop apps.
std::string UninstallState::reviewImpact() const {
    const auto picked = selectedResidues();
    if (target_ && target_->desktopApp) {
        // An AppImage has no package tool: the image goes to the Trash too.
        std::string text = L(target_->desktopApp->kind == DesktopAppKind::appImage ? "uninstall.appImage.trashNote"
                                                                                   : "uninstall.desktopApp.trashNote");
        if (std::ranges::any_of(picked, [](const ResidueItem& r) { return r.needsAdmin; })) {
            text += '\n';
            text += L("review.adminNote");
        }
        return text;
    }
    std::string text = L("cleanup.deleteWarning");
    if (std::ranges::any_of(picked, [](const ResidueItem& r) { return r.needsAdmin; })) {
        text += '\n';
        text += L("review.adminNote");
    }
    if (fdaRequired_ && std::ranges::any_of(picked, [this](const ResidueItem& r) { return isProtected(r.url()); })) {
        text += '\n';
        text += L("review.fdaNote");
    }
    return text;
}

// The uninstall title needs more than a successful outcome: the target's own path must be among
// the removed items. Removing just the leftovers gets the general title of the outcome.
std::string UninstallState::resultTitleKey() const {
    const std::int64_t count = result_ ? result_->count : 0;
    const auto failed = result_ ? static_cast<std::int64_t>(result_->failed.size()) : 0;
    const CleanupOutcomeState outcome = cleanupOutcomeState(count, failed);
    if (outcome == CleanupOutcomeState::success && target_) {
        const std::string appPath = target_->url.string();
        if (std::ranges::any_of(result_->items, [&](const CleanRecordItem& i) { return i.path == appPath; })) {
            return "uninstall.done.title";
        }
    }
    return std::string(titleKey(outcome));
}

std::vector<std::string> UninstallState::protectedFailures() const {
    std::vector<std::string> out;
    if (!result_) return out;
    // Judged by where the path lies, not by the reason the removal failed.
    std::ranges::copy_if(result_->failed, std::back_inserter(out),
                         [this](const std::string& p) { return isProtected(p); });
    return out;
}

void UninstallState::reveal(const std::vector<fs::path>& paths) {
    if (engines.revealer) engines.revealer(paths);
}

void UninstallState::launchVendorUninstaller(const fs::path& path) {
    if (engines.launcher) engines.launcher(path);
}

void UninstallState::openPrivacySettings() {
    if (engines.privacySettingsOpener) engines.privacySettingsOpener();
}

// Looks at all leftovers found, not only the selected ones, so the answer does not flip while the
// user ticks items. Access already granted settles it without looking at any path.
bool UninstallState::requiresFullDiskAccess(const std::vector<ResidueItem>& residues, bool granted,
                                            const fs::path& home) {
    if (granted) return false;
    const std::string h = Paths::standardize(home.native());
    return std::ranges::any_of(residues,
                               [&](const ResidueItem& r) { return TrashMover::isTCCProtected(r.url().native(), h); });
}

// Setters that announce.

void UninstallState::setFlow(UninstallFlow flow) {
    // The member changes before the signal goes out, so a slot that asks for the flow sees the new
    // step.
    if (flow_ == flow) return;
    flow_ = flow;
    emit flowChanged();
}

// Candidate and phase change together under one signal, which is sent even when both are the same
// as before.
void UninstallState::setQuit(std::optional<LocalApp> candidate, QuitPhase phase) {
    quitCandidate_ = std::move(candidate);
    quitPhase_ = phase;
    emit quitChanged();
}

void UninstallState::setAwaitingAuthorization(bool awaiting) {
    if (awaitingAuthorization_ == awaiting) return;
    awaitingAuthorization_ = awaiting;
    emit awaitingAuthorizationChanged();
}

// The app list.

void UninstallState::loadApps() {
    // An empty list is what asks for loading: uninstall() clears it to force a reload, and a load
    // that found nothing runs again on the next call.
    if (!apps_.empty() || isLoadingApps_) return;
    isLoadingApps_ = true;
    emit appsChanged();
    // The continuation receives only a vector, so the reason for an error travels beside it here.
    // Without it a stopped scan would look like a computer without apps.
    auto stopped = std::make_shared<std::optional<std::string>>();
    runQueued(
        &context_.workPool(), this, [load = engines.installedApps] { return load ? load() : std::vector<LocalApp>{}; },
        [this, stopped](std::vector<LocalApp> apps) {
            apps_ = std::move(apps);
            isLoadingApps_ = false;
            emit appsChanged();
            if (*stopped) setFailure(L("task.scanStopped", **stopped));
        },
        [stopped](std::string reason) {
            *stopped = std::move(reason);
            return std::vector<LocalApp>();
        });
}

// Opening an app.

void UninstallState::select(const LocalApp& app) {
    if (flow_ != UninstallFlow::list) return;
    // The list may be older than the app's last start, so running apps are asked for again; either
    // this answer or the list's own flag opens the quit dialogue.
    const auto running = engines.runningBundleIDs ? engines.runningBundleIDs() : std::set<std::string>{};
    if ((app.bundleID && running.contains(*app.bundleID)) || app.isRunning) {
        // Invalidates any quit still under way, so its outcome can't move the new dialogue.
        ++quitGeneration_;
        setQuit(app, QuitPhase::idle);
        return;
    }
    target_ = app;
    emit targetChanged();
    setFlow(UninstallFlow::scanning);
    AnalyticsTracker::shared().track(AnalyticsEvent::uninstallScanStarted,
                                     {{"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(app.size))}});
    // Numbers this scan. If scan 1 answers after scan 2 has started, 1 differs from 2 and its
    // leftovers are dropped.
    const std::int64_t generation = ++scanGeneration_;
    auto stopped = std::make_shared<std::optional<std::string>>();
    runQueued(
        &context_.workPool(), this,
        [scan = engines.scanResidues, app] { return scan ? scan(app) : std::vector<ResidueItem>{}; },
        [this, generation, id = app.id, stopped](std::vector<ResidueItem> found) {
            // backToList() does not advance the scan number, so the step has to be checked too: a
            // scan left by going back still carries the latest number but finds the flow at list.
            if (generation != scanGeneration_ || flow_ != UninstallFlow::scanning || !target_ || target_->id != id)
                return;
            if (*stopped) {
                // Without its leftovers an app is not offered for removal.
                const std::string reason = **stopped;
                backToList();
                setFailure(L("task.scanStopped", reason));
                return;
            }
            residues_ = std::move(found);
            selectedIDs_.clear();
            for (const auto& r : residues_) {
                if (r.selectedByDefault()) selectedIDs_.insert(r.id());
            }
            // Without a checker, access counts as granted and no warning appears.
            fdaRequired_ =
                requiresFullDiskAccess(residues_, engines.fdaChecker ? engines.fdaChecker() : true, engines.home);
            emit residuesChanged();
            emit selectionChanged();
            emit fdaRequiredChanged();
            // Comes last, so the detail page opens with leftovers, selection and access flag
            // already in place.
            setFlow(UninstallFlow::detail);
        },
        [stopped](std::string reason) {
            *stopped = std::move(reason);
            return std::vector<ResidueItem>();
        });
}

void UninstallState::recheckFullDiskAccess() {
    // A recheck can clear the warning but never raise it. Once cleared, a review that still labels
    // an item needsFDA no longer matches and has to be made again.
    if (!fdaRequired_) return;
    fdaRequired_ = requiresFullDiskAccess(residues_, engines.fdaChecker ? engines.fdaChecker() : true, engines.home);
    if (!fdaRequired_) emit fdaRequiredChanged();
}

void UninstallState::setFailure(std::optional<std::string> failure) {
    if (failure_ == failure) return;
    failure_ = std::move(failure);
    emit failureChanged();
}

void UninstallState::dismissFailure() { setFailure(std::nullopt); }

void UninstallState::toggle(const ResidueItem& item) {
    if (!item.canDelete()) return;
    // erase returns how many IDs it removed: 1 means the item was ticked and is now unticked, 0
    // means it was not and gets inserted.
    if (!selectedIDs_.erase(item.id())) selectedIDs_.insert(item.id());
    emit selectionChanged();
}

// The uninstall.

bool UninstallState::canUninstall(const CleanupReview& review) const {
    // What the user confirmed must still be what would be removed. If three items were reviewed
    // and one has been unticked since, the fresh list has two, the comparison fails and nothing
    // starts.
    return flow_ == UninstallFlow::detail && !review.items.empty() && review.items == reviewItems();
}

void UninstallState::uninstall(const CleanupReview& review) {
    if (canUninstall(review)) uninstall();
}

// Doesn't compare a review. It is also the way back in after the quit dialogue, and reads the
// selection afresh each time.
void UninstallState::uninstall() {
    if (flow_ != UninstallFlow::detail) return;
    std::vector<ResidueItem> picked = selectedResidues();
    if (picked.empty()) return;
    if (target_ && (target_->bundleID || target_->desktopApp)) {
        // A running app stands in the way only when its bundle is among the picked items;
        // leftovers alone are removed while it runs.
        const auto bundle =
            std::ranges::find_if(picked, [](const ResidueItem& r) { return r.kind() == ResidueKind::appBundle; });
        const auto handle = bundle != picked.end() ? runningHandle(*target_) : nullptr;
        if (handle && !handle->isTerminated()) {
            // Makes proceedAfterQuit() return to uninstall() instead of opening the app from the
            // list.
            resumeAfterQuit_ = true;
            ++quitGeneration_;
            setQuit(target_, QuitPhase::idle);
            return;
        }
    }
    setFlow(UninstallFlow::working);

    UninstallExecution::Dependencies deps;
    deps.bundleRemover = engines.bundleRemover;
    deps.itemDeleter = engines.itemDeleter;
    deps.userAgentBootout = engines.userAgentBootout;
    deps.launchctlAvailable = engines.launchctlAvailable;
    deps.home = engines.home;
    // Asked once before the run starts, so every item is judged by the same answer even if access
    // changes meanwhile.
    const bool fda = engines.fdaChecker ? engines.fdaChecker() : true;
    deps.fullDiskAccess = [fda] { return fda; };
    // The prompt blocks the background task; the screen learns of it through
    // the main thread, before and after, whatever the outcome.
    const QPointer<UninstallState> guard(this);
    deps.admin = [guard, runner = engines.adminRunner](const std::vector<AdminUninstaller::Step>& steps,
                                                       const std::string& name) {
        // Posts to the application object because this state may be gone by the time the call
        // arrives. The guard is tested inside the posted call, on the main thread, where this
        // object lives, so it can't vanish between the test and the setter.
        auto set = [guard](bool awaiting) {
            post(QCoreApplication::instance(), [guard, awaiting] {
                if (guard) guard->setAwaitingAuthorization(awaiting);
            });
        };
        set(true);
        // Stays empty when no runner is set, so the execution gets no status for any step.
        std::vector<AdminUninstaller::Status> statuses;
        if (runner) statuses = runner(steps, name);
        set(false);
        return statuses;
    };
    deps.itemTrasher = engines.itemTrasher;
    deps.desktopRemover = [guard, remover = engines.desktopRemover](const DesktopApp& app) {
        // Only a Debian package asks for the administrator's password.
        const bool prompts = app.kind == DesktopAppKind::debianPackage;
        const auto set = [guard, prompts](bool awaiting) {
            if (!prompts) return;
            post(QCoreApplication::instance(), [guard, awaiting] {
                if (guard) guard->setAwaitingAuthorization(awaiting);
            });
        };
        set(true);
        DesktopAppRemoval::Outcome outcome;
        if (remover) outcome = remover(app);
        set(false);
        return outcome;
    };

    const std::int64_t generation = ++uninstallGeneration_;
    // Copied on the main thread, so the background task takes the time without reaching into the
    // context.
    const auto now = context_.now;
    // The items themselves are moved into the background task below; the error handler needs their
    // paths after that.
    std::vector<std::string> pickedPaths;
    for (const auto& r : picked) pickedPaths.push_back(r.url().string());
    runQueued(
        &context_.workPool(), this,
        [picked = std::move(picked), target = target_, deps = std::move(deps), appender = engines.historyAppender,
         now] {
            Finished finished;
            finished.report = UninstallExecution::run(picked, target, deps);
            const auto& report = finished.report;
            // An uninstall that removed nothing is not recorded.
            if (!report.items.empty()) {
                CleanRecord r;
                r.date = now();
                r.freedBytes = report.freed;
                r.fileCount = report.fileCount;
                r.duration = 0;
                r.items = report.items;
                r.kind = CleanRecordKind::uninstall;
                r.itemCount = static_cast<std::int64_t>(report.items.size());
                r.failedCount = static_cast<std::int64_t>(report.failed.size());
                std::tie(finished.recorded, finished.recordFailed) = record(appender, r);
            }
            return finished;
        },
        [this, generation](Finished finished) {
            if (generation != uninstallGeneration_ || flow_ != UninstallFlow::working) return;
            auto& report = finished.report;
            // Added before the notices are copied into the member below, otherwise the screen
            // would miss it.
            if (finished.recordFailed) report.notices.push_back(UninstallNotice::historyNotSaved);
            result_ = Result{report.freed, static_cast<std::int64_t>(report.items.size()), report.failed, report.items};
            notices_ = report.notices;
            strandedAt_ = report.strandedAt;
            // The old list still names the removed app. Emptying it lets loadApps(), called from
            // backToList(), fetch a new one instead of returning early.
            apps_.clear();
            emit resultChanged();
            emit appsChanged();
            // Also covers a run that stopped with an error during the password prompt, where the
            // closing call was not reached.
            setAwaitingAuthorization(false);
            setFlow(UninstallFlow::done);
            // Sent only after a successful append, so a listener that reads the history finds the
            // record there.
            if (finished.recorded) emit historyRecorded();
            AnalyticsTracker::shared().track(
                AnalyticsEvent::uninstallCompleted,
                {{"item_count", static_cast<std::int64_t>(report.items.size())},
                 {"failed_count", static_cast<std::int64_t>(report.failed.size())},
                 {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(report.freed))},
                 {"admin", report.adminResult}});
        },
        // Which items left before the error is not known: each is reported
        // as left in place, and nothing is recorded.
        [paths = std::move(pickedPaths)](const std::string& reason) {
            SystemLog::sink()(LogLevel::error, "Uninstall", "The uninstall stopped: " + reason);
            Finished finished;
            finished.report.failed = paths;
            return finished;
        });
}

// The quit dialogue.

void UninstallState::requestQuit() {
    // Only the idle phase accepts this, so a second click while waiting does not start another
    // quit.
    if (!quitCandidate_ || quitPhase_ != QuitPhase::idle) return;
    startQuit(false);
}

// Force is offered only after a graceful quit did not succeed, as startQuit() is what sets this
// phase. Once the phase is failed, neither request does anything and the dialogue can be
// cancelled.
void UninstallState::confirmForceQuit() {
    if (!quitCandidate_ || quitPhase_ != QuitPhase::confirmForce) return;
    startQuit(true);
}

// Needs a candidate, which both callers check. The app is copied because setQuit() replaces the
// stored one. The process is looked up again, so an app that has ended since the dialogue opened
// goes straight on.
void UninstallState::startQuit(bool forced) {
    const LocalApp app = *quitCandidate_;
    const std::shared_ptr<RunningAppHandle> handle = runningHandle(app);
    if (!handle || handle->isTerminated()) {
        proceedAfterQuit(app);
        return;
    }
    const std::int64_t generation = ++quitGeneration_;
    setQuit(app, QuitPhase::waiting);
    runQueued(
        &context_.workPool(), this,
        [quitter = engines.quitter, handle, forced] {
            return forced ? quitter.forceQuit(*handle) : quitter.gracefulQuit(*handle);
        },
        [this, generation, forced, app](AppQuitter::Outcome outcome) {
            if (generation != quitGeneration_ || !quitCandidate_ || quitCandidate_->id != app.id) return;
            if (outcome == AppQuitter::Outcome::quit) {
                proceedAfterQuit(app);
            } else {
                // A graceful attempt that did not end the app leads to the question about force; a
                // forced one that did not is final.
                setQuit(app, forced ? QuitPhase::failed : QuitPhase::confirmForce);
            }
        },
        [](const std::string&) { return AppQuitter::Outcome::signalRefused; });
}

// Does not stop an attempt already running in the pool. Advancing the number only makes its
// outcome be ignored, so the app may still end afterwards.
void UninstallState::cancelQuit() {
    ++quitGeneration_;
    resumeAfterQuit_ = false;
    setQuit(std::nullopt, QuitPhase::idle);
}

// Reached once the app has ended or was found not running. The dialogue is closed first, then the
// interrupted step goes on.
void UninstallState::proceedAfterQuit(const LocalApp& app) {
    ++quitGeneration_;
    setQuit(std::nullopt, QuitPhase::idle);
    if (auto it = std::ranges::find_if(apps_, [&](const LocalApp& a) { return a.id == app.id; }); it != apps_.end()) {
        it->isRunning = false;
        emit appsChanged();
    }
    if (resumeAfterQuit_ && flow_ == UninstallFlow::detail && target_ && target_->id == app.id) {
        // Cleared before the call because uninstall() sets it again if the app has been started
        // anew.
        resumeAfterQuit_ = false;
        uninstall();
        return;
    }
    resumeAfterQuit_ = false;
    // select() opens the quit dialogue for any app flagged as running, so passing the candidate
    // unchanged would lead straight back there. The check against the live list of running apps
    // still applies.
    LocalApp stopped = app;
    stopped.isRunning = false;
    select(stopped);
}

// Refused while an uninstall runs, since its continuation needs the working step to deliver the
// result. Leaving during a scan is allowed. A shown failure and the quit dialogue are left as they
// are.
void UninstallState::backToList() {
    if (flow_ == UninstallFlow::working) return;
    target_.reset();
    residues_.clear();
    selectedIDs_.clear();
    result_.reset();
    notices_.clear();
    strandedAt_.reset();
    setAwaitingAuthorization(false);
    fdaRequired_ = false;
    emit targetChanged();
    emit residuesChanged();
    emit selectionChanged();
    emit resultChanged();
    emit fdaRequiredChanged();
    setFlow(UninstallFlow::list);
    // Returns at once when the list is still there; it loads anew after an uninstall has emptied
    // it.
    loadApps();
}

}  // namespace tessary

#include "moc_UninstallState.cpp"
