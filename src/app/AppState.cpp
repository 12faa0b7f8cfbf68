/*
 * Holds the central state of the disk-cleaning app on the main thread: current page and scan flow,
 * scan results, item selection and the conditions for cleaning. A scan start resets the old result
 * and runs a scanner on a worker pool; its outcome returns to the main thread, where a finish step
 * stores groups, settings and history and moves the flow to diagnosis. Generation counters discard
 * outcomes that have been overtaken, and file writes queued on a separate one-thread pool run in
 * order. Selection is kept as sets of excluded, locked or confirmed item ids, from which sizes and
 * plans are computed on demand. Setters and selection methods emit signals after changing state,
 * so listeners read the new values.
 */
#include "app/AppState.h"

#include <sys/stat.h>
#include <QFuture>
#include <QPointer>
#include <QStorageInfo>
#include <QString>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <mutex>

#include "app/AppSettings.h"
#include "app/QtSettingsStore.h"
#include "core/clean/CleanRecordHistoryStore.h"
#include "core/clean/DiskScanHistoryStore.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "core/insights/AIDiagnostics.h"
#include "core/rules/FullDiskAccess.h"
#include "core/rules/QuickCleanRuleCatalog.h"
#include "core/rules/RuleLibrary.h"
#include "core/scan/DeepScan.h"
#include "core/scan/ScanOrderings.h"
#include "core/scan/ScanStages.h"
#include "core/scan/StagePipeline.h"
#include "core/telemetry/AnalyticsTracker.h"
#include "core/telemetry/CrashReporter.h"

namespace tessary {

// The latest progress text of the running scan. Scanner threads overwrite it;
// the main thread picks it up a few times a second, so a scanner that reports
// per file cannot flood the event loop.
struct AppState::ProgressMailbox {
    // Guards latest, which scanner threads write while the main thread takes from it. The lock is
    // held just for one assignment or exchange, so neither side waits long.
    std::mutex mutex;
    std::optional<std::string> latest;

    // Replaces a text that has not been picked up yet. If a scanner posts "a", "b" and "c" between
    // two timer ticks, just "c" is shown.
    void post(const std::string& text) {
        std::lock_guard lock(mutex);
        latest = text;
    }
    // Empties the mailbox as it reads, so a tick without a new post gets nullopt and applyProgress
    // leaves the flow and its listeners alone.
    std::optional<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(latest, std::nullopt);
    }
};

namespace {

// At 200 ms, at most five progress texts a second become flow changes, each of which emits
// navigationChanged.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
// How long destroying the state waits for a running clean and the queued
// writes before it records what was done.
constexpr auto kQuitBound = std::chrono::seconds(30);

// Pairs a copy of the environment with the stop token of one scan. The copy lets the engine run on
// a pool thread without touching the state object.
ScanEngine::ScanContext scanContext(const Environment& env, std::stop_token stop) {
    ScanEngine::ScanContext context;
    context.env = env;
    context.stop = std::move(stop);
    return context;
}

// Two paths overlap when they are equal or one lies inside the other; a
// shared prefix alone ("b" and "bc") is no overlap.
bool overlaps(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const auto inside = [](const std::string& inner, const std::string& outer) {
        // The length test comes first, so the index outer.size() is inside the string. For "/a/bc"
        // and "/a/b" the prefix matches but the next character is 'c', not '/', so there is no
        // overlap; "/a/b/c" does overlap "/a/b".
        return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
    };
    return inside(a, b) || inside(b, a);
}

// Drops trailing slashes so that equal folders compare equal: "/a/b//" becomes "/a/b". The overlap
// test relies on this, since it expects the separator right after the outer path. A lone "/" is
// kept, so a root path does not turn into an empty one.
std::string trimmedPath(const FileUrl& url) {
    std::string p = url.path.string();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::int64_t sizeOf(const std::vector<ScanItem>& items) {
    std::int64_t total = 0;
    for (const auto& item : items) total += item.size;
    return total;
}

double secondsSince1970(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

// Installs the default engines first, then loads stored state. The order matters in the second
// half: the isolated paths must be in place before the quick preferences are loaded, and settings_
// must be set before anything reads it, because the timestamp and count accessors dereference it
// without a check.
AppState::AppState(DeepSessionStore deepSessionStore, Options options, QObject* parent)
    : QObject(parent),
      inspectionIdentity([](const std::string& path) { return ScanEngine::inspectionIdentity(path); }),
      now([] { return std::chrono::system_clock::now(); }),
      environment_(std::move(options.environment)),
      deepSessionStore_(std::move(deepSessionStore)),
      snapshotStore_(ScanSnapshotStore::defaultStore(environment_)),
      quickPreferencesStore_(QuickCleanPreferenceStore::defaultStore(environment_)),
      progress_(std::make_shared<ProgressMailbox>()) {
    const std::string home = environment_.home.string();
    // The scanner lambdas capture this copy by value instead of the state object, because they run
    // on pool threads.
    const Environment env = environment_;
    quickScanner = [env](const ScanProgress& progress, std::stop_token stop) {
        return ScanEngine::scanQuick(scanContext(env, std::move(stop)), progress);
    };
    deepScanner = [env](const ScanProgress& progress, std::stop_token stop) {
        return ScanEngine::scanDeep(scanContext(env, std::move(stop)), progress);
    };
    fdaScanner = [env](const ScanProgress& progress, std::stop_token stop) {
        return ScanEngine::scanFDAOnly(scanContext(env, std::move(stop)), progress);
    };
    fdaChecker = FullDiskAccess::systemProbe();
    volumeProbe = [home]() -> std::optional<VolumeInfo> {
        QStorageInfo info(QString::fromStdString(home));
        if (!info.isValid() || !info.isReady()) return std::nullopt;
        return VolumeInfo{info.displayName().toStdString(), info.bytesTotal(), info.bytesAvailable()};
    };
    installFinderDefaults();
    installCleanDefaults(options.cleanupHistoryFile.value_or(CleanRecordHistoryStore::defaultURL(environment_)));

    // A cancelled scan may still hold a thread until its engine notices the
    // stop; the next scan must not queue behind it. A clean holds one more.
    pool_.setMaxThreadCount(std::max(3, QThread::idealThreadCount()));
    // One thread makes the queued writes run one after another in the order they were queued.
    // finishQuickScan depends on this to have its snapshot saved before its history record.
    persistence_.setMaxThreadCount(1);
    // Queued writes must stay queued until they have run, however long the
    // queue is idle.
    persistence_.setExpiryTimeout(-1);
    progressTimer_.setInterval(kProgressInterval);
    connect(&progressTimer_, &QTimer::timeout, this, &AppState::applyProgress);

    deepSession_ = deepSessionStore_.load();
    // An explicit option wins; otherwise the session store decides whether this run uses isolated
    // storage.
    const bool isolated = options.isolated.value_or(DeepSessionStore::usesIsolatedStorage());
    const auto folder = deepSessionStore_.url().parent_path();
    // In isolated mode the snapshot and the quick preferences live beside the session file, which
    // keeps them apart from the default stores chosen in the initializer list.
    if (isolated) {
        snapshotStore_ = ScanSnapshotStore{folder / "last-scan.json"};
        quickPreferencesStore_ = QuickCleanPreferenceStore{folder / "quick-preferences.json"};
    }
    // Settings passed in by the caller take precedence even in isolated mode; the isolated store
    // and then the standard one are fallbacks.
    if (options.settings) {
        settings_ = std::move(options.settings);
    } else if (isolated) {
        settings_ = QtSettingsStore::isolated(QString::fromStdString(folder.string()));
    } else {
        settings_ = Settings::standard();
    }
    quickPreferences_ = quickPreferencesStore_.load();
    if (deepSession_) archiveDeepSession(*deepSession_);
    importSnapshotAtStartUp();
    initDeepReportEngines();
    refreshDiskInfo();
}

// Blocks until both pools are empty, with no time limit after the bounded quit. Tasks on the pools
// may still be running when the bound is reached, so returning earlier would let them outlive the
// state.
AppState::~AppState() {
    (void)prepareForQuit(kQuitBound);
    // A clean item still being removed at the bound is let finish: its thread
    // is never abandoned half-way through a folder.
    pool_.waitForDone();
    persistence_.waitForDone();
}

double AppState::lastScanTimestamp() const { return AppSettings::read(*settings_, AppSettings::lastScanDate); }
double AppState::lastDiskResultTimestamp() const {
    return AppSettings::read(*settings_, AppSettings::lastDiskResultDate);
}
std::int64_t AppState::lastCleanableBytes() const {
    return AppSettings::read(*settings_, AppSettings::lastCleanableBytes);
}
std::int64_t AppState::storedProtectedCount() const {
    return AppSettings::read(*settings_, AppSettings::protectedCount);
}
bool AppState::fdaBannerDismissed() const { return AppSettings::read(*settings_, AppSettings::fdaBannerDismissed); }
// The signal follows the write, so a listener that reads the flag back gets the new value.
void AppState::setFdaBannerDismissed(bool dismissed) {
    AppSettings::write(*settings_, AppSettings::fdaBannerDismissed, dismissed);
    emit settingsChanged();
}

// Derived from the session file's folder, so a session store placed elsewhere brings its own scan
// history with it.
std::filesystem::path AppState::diskScanStoreURL() const {
    return deepSessionStore_.url().parent_path() / "scan-history.json";
}

std::int64_t AppState::totalCleanable() const {
    std::int64_t total = 0;
    for (const auto& g : groups_) total += g.totalSize();
    return total;
}

// Scores the disk from 5 to 99. Free space gives up to 70 points and a small cleanable share up to
// 30, which reach zero once 30% of the disk is cleanable. With half the disk free and nothing
// cleanable the score is 30 + 35 = 65; with 30% cleanable it is 35. An unknown disk size gives 80,
// which also avoids dividing by zero.
int AppState::healthScore() const {
    if (diskTotal_ < 1) return 80;
    const double total = static_cast<double>(diskTotal_);
    const double freeRatio = static_cast<double>(diskFree_) / total;
    // When idle there may be no groups to add up, so the figure stored by the last quick scan is
    // used instead of the live total.
    const std::int64_t cleanable = flow_.kind() == ScanFlow::Case::idle ? lastCleanableBytes() : totalCleanable();
    const double cleanableRatio = static_cast<double>(cleanable) / total;
    const double x = (0.3 - std::min(0.3, cleanableRatio)) / 0.3 * 30.0 + freeRatio * 70.0;
    const auto n = static_cast<std::int64_t>(x);
    // The fraction is already cut off here. Results below 6 become 5 and results from 99 up become
    // 99, so neither 0 nor 100 is returned.
    if (n < 6) return 5;
    if (n >= 99) return 99;
    return static_cast<int>(n);
}

std::int64_t AppState::nowSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
}

std::string AppState::lastScanText() const {
    const double last = lastScanTimestamp();
    if (last <= 0) return "\u2014";
    // Counts elapsed seconds, not calendar days: 86399 seconds still reads as today, 86400 gives 1
    // day and 172800 gives 2. A stored time in the future gives a negative value and also reads as
    // today.
    const auto elapsed = static_cast<std::int64_t>(secondsSince1970(now()) - last);
    if (elapsed > 86399) return LP("home.stat.daysAgo", elapsed / 86400);
    return L("home.stat.today");
}

std::string AppState::protectedCountText() const {
    // A count that was never stored reads as the key's default of 0, so it shows the same dash as
    // a stored zero.
    const auto count = storedProtectedCount();
    if (count <= 0) return "\u2014";
    return LP("home.stat.itemsCount", count);
}

std::string AppState::diskDisplayName() const { return diskName_.empty() ? L("sidebar.startupDisk") : diskName_; }

// The items check matters because startScan stores a session without items before the scan has
// found anything; such a session is not yet a report.
bool AppState::hasSavedDeepReport() const { return deepSession_ && !deepSession_->items.empty(); }

std::string AppState::deepEntryTitle() const { return L("deep.start"); }

// The gate that startQuickScan and startScan check first. Pending deep analysis, follow-up and
// inspection count as work although the flow may already be in diagnosis, because they still refer
// to the items of the current result.
bool AppState::diskWorkInProgress() const {
    const auto k = flow_.kind();
    // A clean whose page was left still runs: nothing may scan or clean the
    // same files until its end has been applied.
    return k == ScanFlow::Case::scanning || k == ScanFlow::Case::cleaning || cleanRunning() || deepAnalysisPending_ ||
           deepFollowUpPending_ || deepInspectionPending_;
}

// Diagnosis, confirm and plan count as resumable along with running work. Just idle and done have
// no page to return to.
bool AppState::canResumeDiskWork() const {
    return flow_.kind() != ScanFlow::Case::idle && flow_.kind() != ScanFlow::Case::done;
}

std::string AppState::diskWorkTitle() const { return L(cleanMode_ == CleanMode::quick ? "quick.title" : "deep.title"); }

// Checks from the outside in: another section shows its own title, the overview hides the flow,
// and then the flow decides. The switch has no default, so a compiler can warn when a new flow
// case is not handled; done falls out to the last return.
std::string AppState::toolbarSubtitle() const {
    if (nav_ != NavSection::smartScan) return L(titleKey(nav_));
    if (diskOverviewVisible_) return L("nav.smartScan");
    switch (flow_.kind()) {
        case ScanFlow::Case::scanning:
            return L("toolbar.scanning");
        case ScanFlow::Case::cleaning:
            return L("toolbar.cleaning");
        case ScanFlow::Case::idle:
            return L("toolbar.overview");
        case ScanFlow::Case::diagnosis:
            return L("toolbar.diagnosis");
        case ScanFlow::Case::confirm:
        case ScanFlow::Case::plan:
            return L("toolbar.confirm");
        case ScanFlow::Case::done:
            break;
    }
    return L("toolbar.done");
}

void AppState::syncUIContext() {
    CrashReporter::shared().setUIContext(nav_, flow_, cleanMode_, diskOverviewVisible_, deepShowingAnalysis_);
}

// Flow changes belong here and not in a direct assignment to flow_, which would leave the crash
// reporter's context and the listeners of navigationChanged out of date. The context is synced
// before the signal, so it is already right while listeners run.
void AppState::setFlow(ScanFlow flow) {
    flow_ = std::move(flow);
    syncUIContext();
    emit navigationChanged();
}

void AppState::setNav(NavSection nav) {
    nav_ = nav;
    syncUIContext();
    emit navigationChanged();
}

void AppState::setCleanMode(CleanMode mode) {
    cleanMode_ = mode;
    syncUIContext();
    emit navigationChanged();
}

void AppState::setDiskOverviewVisible(bool visible) {
    diskOverviewVisible_ = visible;
    syncUIContext();
    emit navigationChanged();
}

// A missing probe or a failed reading keeps the previous name and sizes, so a volume that is
// briefly not ready does not blank the display or change the score.
void AppState::refreshDiskInfo() {
    if (!volumeProbe) return;
    const auto info = volumeProbe();
    if (!info) return;
    diskName_ = info->name;
    diskTotal_ = info->total;
    diskFree_ = info->free;
    emit diskInfoChanged();
}

// Leaves flow_ alone, so a running scan or an open plan goes on behind the overview and
// resumeDiskWork can bring its page back.
void AppState::showDiskOverview() {
    persistDeepSessionLater();
    setDiskOverviewVisible(true);
    setNav(NavSection::smartScan);
    refreshDiskInfo();
}

void AppState::resumeDiskWork() {
    if (!canResumeDiskWork()) return;
    setDiskOverviewVisible(false);
    setNav(NavSection::smartScan);
}

void AppState::selectNav(NavSection section) {
    // Taken before setNav overwrites nav_, because the analytics event below reports both the old
    // and the new section.
    const NavSection previous = nav_;
    setNav(section);
    // Choosing the disk section lands on the overview, even while a scan or plan is open; its page
    // is reached again through resumeDiskWork.
    if (section == NavSection::smartScan) {
        persistDeepSessionLater();
        setDiskOverviewVisible(true);
        setNav(NavSection::smartScan);
        refreshDiskInfo();
    }
    AnalyticsTracker::shared().track(AnalyticsEvent::navSelected,
                                     {{"from", std::string(AnalyticsTracker::navSectionName(previous))},
                                      {"to", std::string(AnalyticsTracker::navSectionName(section))},
                                      {"flow", std::string(flow_.caseName())}});
}

// Clears what the previous result left behind and emits its signals last, so listeners do not see
// a half-cleared state. The deep session itself is not touched, which is how a saved report
// survives a quick scan.
void AppState::resetResultForScan(bool resetQuickRemember) {
    groups_.clear();
    questions_.clear();
    decisions_.clear();
    excludedItemIDs_.clear();
    quickExcludedItemIDs_.clear();
    quickReview_.reset();
    // A quick scan turns the remember choice back on; a deep scan passes false and leaves it as it
    // was.
    if (resetQuickRemember) quickRememberSelection_ = true;
    lockedItemIDs_.clear();
    deepVerdicts_.clear();
    deepAnalysisPending_ = false;
    deepAnalysisFailed_ = false;
    currentQuestionIndex_ = 0;
    cleanResult_.reset();
    fdaJustGranted_ = false;
    scanStartedAt_ = now();
    emit resultChanged();
    emit selectionChanged();
    emit deepChanged();
}

// Drops everything learned after the scan itself: discovered items, their parents and identities,
// confirmations and the conversation. Both scan starts call it before resetResultForScan.
void AppState::resetDeepConversation() {
    ++deepConversationGeneration_;
    deepShowingAnalysis_ = false;
    deepInspectionPending_ = false;
    deepDiscoveredItems_.clear();
    deepDiscoveredIndex_.clear();
    deepDiscoveredVerdicts_.clear();
    deepConfirmedDiscoveredIDs_.clear();
    deepItemParents_.clear();
    deepItemIdentities_.clear();
    deepMeasuredBytes_.clear();
    deepIncompleteRoots_.clear();
    deepFollowUpPending_ = false;
    deepActionError_ = false;
    deepConversation_.clear();
    deepActionExcludedIDs_.clear();
    deepQuestionFocusIDs_.clear();
    // A stop request cannot be withdrawn, so later follow-up work needs a fresh stop source before
    // it takes a token.
    followUpStop_.request_stop();
    syncUIContext();
    emit deepChanged();
    emit navigationChanged();
}

// Does nothing while other disk work runs. The id, mode and flow are set and the old result
// cleared before the task starts, so that its outcome and progress texts find a state that belongs
// to this scan.
void AppState::startQuickScan(const std::string& source) {
    if (diskWorkInProgress()) return;
    ++snapshotRestoreGeneration_;
    persistDeepSessionLater();
    resetDeepConversation();
    setNav(NavSection::smartScan);
    setDiskOverviewVisible(false);
    currentDiskScanID_ = Uuid::random().text();
    setCleanMode(CleanMode::quick);
    setFlow(ScanFlow::scanning(L("quick.scan.preparing")));
    resetResultForScan(true);
    // Read again from the store so that finishQuickScan applies the selection as it is saved now,
    // not as it was when the app started.
    quickPreferences_ = quickPreferencesStore_.load();
    AnalyticsTracker::shared().track(AnalyticsEvent::scanStarted, {{"source", source}, {"mode", std::string("quick")}});
    startScanTask(quickScanner, ScanFinish::quick);
}

// Saves the current session, then writes a new empty one under a fresh id before replacing
// anything in memory. If that write fails, the method returns with the earlier session, result and
// flow still in place and just the storage error raised.
void AppState::startScan(const std::string& source) {
    if (diskWorkInProgress()) return;
    ++snapshotRestoreGeneration_;
    (void)persistDeepSession();
    // A report kept through a quick scan goes to the history before a new one
    // replaces it.
    if (cleanMode_ == CleanMode::quick && deepSession_) archiveDeepSession(*deepSession_);

    DeepSession session;
    session.id = Uuid::random().text();
    session.language = LocalizationManager::currentCode();
    if (!writeDeepSessionNow(session)) {
        AIDiagnostics::shared().failure(AIDiagnostics::Operation::deepAnalysis, AIDiagnostics::Reason::storageFailed);
        deepStorageError_ = true;
        emit deepChanged();
        return;
    }
    deepSession_ = std::move(session);
    // The session and the disk scan share one id, so the saved report and the scan can be matched.
    currentDiskScanID_ = deepSession_->id;
    restoredDeepReport_ = false;
    resetDeepConversation();

    setNav(NavSection::smartScan);
    setDiskOverviewVisible(false);
    setCleanMode(CleanMode::deep);
    setFlow(ScanFlow::scanning(L("scan.step.preparing")));
    resetResultForScan(false);
    AnalyticsTracker::shared().track(AnalyticsEvent::scanStarted, {{"source", source}, {"mode", std::string("deep")}});
    startScanTask(deepScanner, ScanFinish::deep);
}

// The stop is cooperative, so the scanner may run on for a while. Raising the generation makes its
// late outcome harmless: a scan started as number 4 finds 5 when it reports back and is dropped.
void AppState::cancelScan() {
    if (flow_.kind() != ScanFlow::Case::scanning) return;
    scanStop_.request_stop();
    ++scanGeneration_;
    progressTimer_.stop();
    (void)progress_->take();
    setFlow(ScanFlow::idle());
}

// Runs the scanner on the pool and brings the outcome back to the thread of this object. A top-up
// also passes the earlier groups, which are merged with the new ones on the worker before the
// finish step is chosen.
void AppState::startScanTask(const Scanner& scanner, ScanFinish finish, std::vector<ScanGroup> earlier) {
    scanStop_.request_stop();
    // A stop source that has been stopped stays stopped, so reusing it would cancel the new scan
    // at once.
    scanStop_ = std::stop_source();
    const std::int64_t generation = ++scanGeneration_;
    // A fresh mailbox per scan: texts of an overtaken scan land in the old one.
    progress_ = std::make_shared<ProgressMailbox>();
    progressTimer_.start();

    struct Outcome {
        std::vector<ScanGroup> groups;
        bool fdaGranted = false;
    };
    // The worker captures copies and shared pointers, not this, so it does not read members that
    // the main thread may be changing. Holding the mailbox by shared pointer keeps it alive after
    // progress_ has moved on to a newer one.
    QtConcurrent::run(&pool_, [scanner, checker = fdaChecker, mailbox = progress_, token = scanStop_.get_token(),
                               finish, earlier = std::move(earlier)] {
        Outcome out;
        out.groups = scanner([mailbox](const std::string& text) { mailbox->post(text); }, token);
        if (finish == ScanFinish::topUpQuick || finish == ScanFinish::topUpFull) {
            // The merge comes before the filter, so groups from the earlier scan also pass through
            // visibleGroups in a quick top-up.
            out.groups = ScanEngine::merge(out.groups, earlier);
            if (finish == ScanFinish::topUpQuick) out.groups = QuickCleanRuleCatalog::visibleGroups(out.groups);
        }
        // The probe reads files: keep it off the main thread too.
        if (finish != ScanFinish::deep && checker) out.fdaGranted = checker();
        return out;
    }).then(this, [this, generation, finish](Outcome out) {
        if (generation != scanGeneration_) return;  // overtaken by a cancel or a newer scan
        progressTimer_.stop();
        (void)progress_->take();
        switch (finish) {
            case ScanFinish::quick:
            case ScanFinish::topUpQuick:
                finishQuickScan(std::move(out.groups), out.fdaGranted);
                break;
            case ScanFinish::deep:
                finishDeepScan(std::move(out.groups));
                break;
            case ScanFinish::topUpFull:
                finishScan(std::move(out.groups), out.fdaGranted);
                break;
        }
    });
}

// The text is taken before the flow is checked, so one that arrives after the scan page has gone
// is discarded and cannot turn the flow back to scanning.
void AppState::applyProgress() {
    auto text = progress_->take();
    if (!text) return;
    if (flow_.kind() != ScanFlow::Case::scanning) return;
    setFlow(ScanFlow::scanning(std::move(*text)));
}

bool AppState::hasQuickRule(const ScanItem& item, GroupKind group) const {
    return QuickCleanRuleCatalog::ruleID(item, group, environment_.home.string()).has_value();
}

// Takes the time once so that the snapshot, the settings and the history record carry the same
// moment and scan id. The flow moves to diagnosis last, when selection and disk figures are ready
// for the page.
void AppState::finishQuickScan(std::vector<ScanGroup> groups, bool fdaGranted) {
    if (!currentDiskScanID_) currentDiskScanID_ = Uuid::random().text();
    const std::string scanID = *currentDiskScanID_;
    const auto takenAt = now();

    // The snapshot is written from a copy on the write queue; the record below
    // is queued after it.
    {
        // Copies the groups, because the next step moves them into groups_. The queued task owns
        // its snapshot and store, so it needs nothing from this object.
        ScanSnapshot snapshot{groups, takenAt, fdaGranted, true, scanID};
        const ScanSnapshotStore store = snapshotStore_;
        (void)QtConcurrent::run(&persistence_, [store, snapshot = std::move(snapshot)] { store.save(snapshot); });
    }

    groups_ = std::move(groups);
    quickReview_.reset();
    questions_.clear();
    ++aiExplanationGeneration_;
    aiItemNotes_.clear();
    aiPendingItemIDs_.clear();
    excludedItemIDs_.clear();
    lockedItemIDs_.clear();

    quickExcludedItemIDs_.clear();
    for (const auto& group : groups_) {
        for (const auto& item : group.items) {
            const auto rule = QuickCleanRuleCatalog::ruleID(item, group.kind, environment_.home.string());
            // An item starts unticked if it has no quick rule, is not selected by default, or its
            // rule is missing from a saved selection. A saved rule does not tick an item that is
            // off by default, and without a saved selection just the first two tests count.
            const bool off = !rule || !item.selectedByDefault() ||
                             (quickPreferences_.hasSavedSelection && !quickPreferences_.enabledRuleIDs.contains(*rule));
            if (off) quickExcludedItemIDs_.insert(item.id);
        }
    }

    const double stamp = secondsSince1970(takenAt);
    AppSettings::write(*settings_, AppSettings::lastScanDate, stamp);
    // Counts every item with a quick rule, ticked or not, and must follow the assignment of
    // groups_, which quickItems reads.
    AppSettings::write(*settings_, AppSettings::lastCleanableBytes, sizeOf(quickItems()));
    AppSettings::write(*settings_, AppSettings::lastDiskResultDate, stamp);
    emit settingsChanged();
    emit resultChanged();
    emit selectionChanged();

    DiskScanRecord record;
    record.id = scanID;
    record.mode = DiskScanRecord::Mode::quick;
    record.scannedAt = takenAt;
    record.groups = groups_;
    record.language = LocalizationManager::currentCode();
    saveDiskScan(std::move(record));

    refreshDiskInfo();
    recheckFDABlocked();
    trackModeScanCompleted(CleanMode::quick);
    setFlow(ScanFlow::diagnosis());
}

void AppState::finishDeepScan(std::vector<ScanGroup> groups) {
    groups_ = std::move(groups);
    questions_.clear();
    decisions_.clear();
    currentQuestionIndex_ = 0;
    const auto deep = deepItems();
    excludedItemIDs_.clear();
    // Deep results start with nothing selected; each item has to be chosen by the user or by a
    // later step.
    for (const auto& item : deep) excludedItemIDs_.insert(item.id);
    lockedItemIDs_.clear();
    aiItemNotes_.clear();
    aiPendingItemIDs_.clear();
    deepVerdicts_.clear();
    deepSummary_.reset();
    deepAnalysisFailed_ = false;
    // Set before the flow changes to diagnosis, so diskWorkInProgress stays true between the end
    // of the scan and the request for analysis. A result without items has nothing to analyse.
    deepAnalysisPending_ = !deep.empty();
    deepAnalysisFailure_.reset();

    const auto stamp = now();
    AppSettings::write(*settings_, AppSettings::lastScanDate, secondsSince1970(stamp));
    emit settingsChanged();
    refreshDiskInfo();
    trackModeScanCompleted(CleanMode::deep);
    emit resultChanged();
    emit selectionChanged();
    setFlow(ScanFlow::diagnosis());

    if (deepSession_) {
        deepSession_->scannedAt = stamp;
        deepSession_->items.clear();
        for (const auto& item : deep) deepSession_->items.emplace_back(item);
    }
    for (const auto& item : deep) {
        // Records what each path refers to at scan time. canPlanDeepItem compares this with a new
        // reading to notice that a path now leads to something else; a path without an identity
        // loses any earlier entry.
        if (auto identity = inspectionIdentity(trimmedPath(item.url))) {
            deepItemIdentities_[item.id] = *identity;
        } else {
            deepItemIdentities_.erase(item.id);
        }
    }
    // The session must be on disk before the analysis is requested. If saving fails, no request is
    // made and the analysis is shown as failed instead of pending.
    if (!persistDeepSession()) {
        deepAnalysisPending_ = false;
        deepAnalysisFailed_ = true;
    } else if (deepAnalysisPending_) {
        requestDeepAnalysis(LocalizationManager::currentCode());
    }
    emit deepChanged();
}

void AppState::applyScanned(std::vector<ScanGroup> groups) {
    groups_ = std::move(groups);
    questions_ = RuleLibrary::questions(groups_);
    ++aiExplanationGeneration_;
    aiItemNotes_.clear();
    aiPendingItemIDs_.clear();
    excludedItemIDs_.clear();
    lockedItemIDs_.clear();
    for (const auto& group : groups_) {
        for (const auto& item : group.items) {
            if (item.selectedByDefault()) continue;
            excludedItemIDs_.insert(item.id);
            // Locking comes on top of exclusion: an excluded item can be ticked again, a locked
            // one cannot. A read-only item is locked here just when it is also off by default.
            if (item.readOnly) lockedItemIDs_.insert(item.id);
        }
    }
    emit resultChanged();
    emit selectionChanged();
    setFlow(ScanFlow::diagnosis());
}

// Selection: decision questions.

const DecisionQuestion* AppState::currentQuestion() const {
    // Covers an empty question list as well as an index past the last question; callers must be
    // ready for a null pointer.
    if (currentQuestionIndex_ < 0 || currentQuestionIndex_ >= static_cast<int>(questions_.size())) return nullptr;
    return &questions_[static_cast<std::size_t>(currentQuestionIndex_)];
}

// The pointers lead into questions_ and become invalid when that list is replaced or cleared. A
// question with no answer yet appears neither here nor in skippedQuestions.
std::vector<const DecisionQuestion*> AppState::confirmedQuestions() const {
    std::vector<const DecisionQuestion*> out;
    for (const auto& q : questions_) {
        if (auto it = decisions_.find(q.id); it != decisions_.end() && it->second) out.push_back(&q);
    }
    return out;
}

std::vector<const DecisionQuestion*> AppState::skippedQuestions() const {
    std::vector<const DecisionQuestion*> out;
    for (const auto& q : questions_) {
        if (auto it = decisions_.find(q.id); it != decisions_.end() && !it->second) out.push_back(&q);
    }
    return out;
}

std::vector<ScanItem> AppState::selectedItems(const DecisionQuestion& question) const {
    std::vector<ScanItem> out;
    for (const auto& item : question.items) {
        if (isItemSelected(item)) out.push_back(item);
    }
    return out;
}

std::int64_t AppState::selectedSize(const DecisionQuestion& question) const {
    std::int64_t total = 0;
    for (const auto& item : question.items) {
        if (isItemSelected(item)) total += item.size;
    }
    return total;
}

std::int64_t AppState::confirmedSize() const {
    std::int64_t total = 0;
    for (const auto* q : confirmedQuestions()) total += selectedSize(*q);
    return total;
}

// An item needs both a yes to its question and its own selection to enter the plan;
// excludedFromConfirmed returns the rest of the same questions.
std::vector<ScanItem> AppState::deepPlannedItems() const {
    std::vector<ScanItem> out;
    for (const auto* q : confirmedQuestions()) {
        for (const auto& item : q->items) {
            if (isItemSelected(item)) out.push_back(item);
        }
    }
    return out;
}

std::vector<ScanItem> AppState::excludedFromConfirmed() const {
    std::vector<ScanItem> out;
    for (const auto* q : confirmedQuestions()) {
        for (const auto& item : q->items) {
            if (!isItemSelected(item)) out.push_back(item);
        }
    }
    return out;
}

// Selection: items.

bool AppState::isItemSelected(const ScanItem& item) const {
    // Lock and exclusion are tested first and override everything else. Items from the scan are
    // then selected unless excluded, while discovered items work the other way round and need an
    // explicit confirmation.
    if (lockedItemIDs_.contains(item.id)) return false;
    if (excludedItemIDs_.contains(item.id)) return false;
    if (!isDiscovered(item.id)) return true;
    if (!deepConfirmedDiscoveredIDs_.contains(item.id)) return false;
    if (auto it = deepDiscoveredVerdicts_.find(item.id); it != deepDiscoveredVerdicts_.end()) {
        // A verdict of not recommended overrides a confirmation given earlier, so the item drops
        // out of the selection without its id being removed from the set.
        return it->second.kind != DeepVerdictKind::notRecommended;
    }
    return true;
}

std::optional<DeepAnalysisVerdict> AppState::deepVerdict(const ScanItem& item) const {
    if (auto it = deepVerdicts_.find(item.id); it != deepVerdicts_.end()) return it->second;
    if (auto it = deepDiscoveredVerdicts_.find(item.id); it != deepDiscoveredVerdicts_.end()) return it->second;
    return std::nullopt;
}

// Decides whether a deep item may enter a plan. A proposed verdict replaces the stored one, so a
// new verdict can be tested before it is saved; an item with no verdict at all is refused.
bool AppState::canPlanDeepItem(const ScanItem& item, std::optional<DeepVerdictKind> proposed) const {
    std::optional<DeepVerdictKind> kind = proposed;
    if (!kind) {
        if (auto verdict = deepVerdict(item)) kind = verdict->kind;
    }
    if (!kind || *kind == DeepVerdictKind::notRecommended) return false;
    if (lockedItemIDs_.contains(item.id) || deepIncompleteRoots_.contains(item.id)) return false;
    if (item.readOnly || item.permanentDelete) return false;
    // Items straight from a scan in this run need no identity check. Those from a restored report,
    // or found inside another item, must still have the identity recorded for them, and a missing
    // record counts as a refusal.
    if (!restoredDeepReport_ && !deepItemParents_.contains(item.id)) return true;
    const auto recorded = deepItemIdentities_.find(item.id);
    if (recorded == deepItemIdentities_.end()) return false;
    const auto current = inspectionIdentity(trimmedPath(item.url));
    return current && *current == recorded->second;
}

// Keeps selected deep items free of overlap, so no bytes are counted or cleaned twice. If a 10 GB
// folder is selected and a 4 GB folder inside it is then chosen, the outer one is deselected and
// the total is 4 GB, not 14. Deselecting an item affects that item alone.
void AppState::setDeepItemSelected(const ScanItem& item, bool selected) {
    if (!selected) {
        excludedItemIDs_.insert(item.id);
        deepConfirmedDiscoveredIDs_.erase(item.id);
        emit selectionChanged();
        return;
    }
    const std::string path = trimmedPath(item.url);
    const auto deselectOverlapping = [&](const std::vector<ScanItem>& items) {
        for (const auto& other : items) {
            if (other.id == item.id || !overlaps(path, trimmedPath(other.url))) continue;
            excludedItemIDs_.insert(other.id);
            deepConfirmedDiscoveredIDs_.erase(other.id);
        }
    };
    deselectOverlapping(deepItems());
    deselectOverlapping(deepDiscoveredItems_);
    excludedItemIDs_.erase(item.id);
    if (isDiscovered(item.id)) deepConfirmedDiscoveredIDs_.insert(item.id);
    emit selectionChanged();
}

void AppState::toggleItem(const ScanItem& item) {
    std::optional<GroupKind> kind;
    std::optional<int> questionIndex;
    // Looks in the questions first, because just they give a question index; the groups are a
    // fallback for the kind. The kind found here is used for analytics and does not affect the
    // toggle.
    for (std::size_t i = 0; i < questions_.size() && !kind; ++i) {
        for (const auto& qi : questions_[i].items) {
            if (qi.id == item.id) {
                kind = questions_[i].kind;
                questionIndex = static_cast<int>(i);
                break;
            }
        }
    }
    for (std::size_t g = 0; g < groups_.size() && !kind; ++g) {
        for (const auto& gi : groups_[g].items) {
            if (gi.id == item.id) {
                kind = groups_[g].kind;
                break;
            }
        }
    }

    bool locked = false;
    if (lockedItemIDs_.contains(item.id)) {
        locked = true;
    } else if (cleanMode_ == CleanMode::deep &&
               (isDiscovered(item.id) ||
                std::ranges::any_of(deepItems(), [&](const ScanItem& d) { return d.id == item.id; }))) {
        const bool selectedNow = isItemSelected(item);
        // Selecting requires an item that can be planned, but deselecting is allowed in any case,
        // so an item whose verdict or identity has changed can still be taken out.
        if (!selectedNow && !canPlanDeepItem(item, std::nullopt)) {
            persistDeepSessionLater();
            return;
        }
        setDeepItemSelected(item, !selectedNow);
    } else {
        // erase returns how many ids it removed: 1 means the item was excluded and is now
        // selected, 0 means it was selected and has to be inserted.
        if (!excludedItemIDs_.erase(item.id)) excludedItemIDs_.insert(item.id);
        emit selectionChanged();
    }

    AnalyticsTracker::shared().track(
        AnalyticsEvent::itemSelectionChanged,
        {{"group_kind", kind ? std::string(AnalyticsTracker::groupKindName(*kind)) : std::string("unknown")},
         {"risk", kind ? std::string(AnalyticsTracker::riskName(risk(*kind))) : std::string("unknown")},
         {"question_index", questionIndex ? *questionIndex + 1 : 0},
         {"selected", !locked && isItemSelected(item)},
         {"locked", locked},
         {"pre_excluded", item.preExcluded},
         {"cost", std::string(AnalyticsTracker::costName(item.cost))},
         {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(item.size))}});
    persistDeepSessionLater();
}

// Selection: deep mode.

std::vector<ScanItem> AppState::deepItems() const {
    // Returns a copy of the first deep analysis group, or an empty list when the result has none,
    // as after a quick scan without such a group.
    for (const auto& g : groups_) {
        if (g.kind == GroupKind::deepAnalysis) return g.items;
    }
    return {};
}

std::vector<ScanItem> AppState::deepKnownItems() const {
    auto out = deepItems();
    out.insert(out.end(), deepDiscoveredItems_.begin(), deepDiscoveredItems_.end());
    return out;
}

std::vector<ScanItem> AppState::deepSelectedItems() const {
    std::vector<ScanItem> out;
    for (auto& item : deepKnownItems()) {
        if (isItemSelected(item)) out.push_back(std::move(item));
    }
    return out;
}

std::int64_t AppState::deepSelectedSize() const { return sizeOf(deepSelectedItems()); }
std::int64_t AppState::deepPotentialSize() const { return sizeOf(deepItems()); }

// Needs a finished analysis with a summary as well as at least one selected item, so a plan cannot
// be opened while verdicts are still missing.
bool AppState::canReviewDeepPlan() const {
    return cleanMode_ == CleanMode::deep && flow_.kind() == ScanFlow::Case::diagnosis && deepSession_ &&
           deepSession_->summary && !deepAnalysisPending_ && !deepAnalysisFailed_ && !deepSelectedItems().empty();
}

bool AppState::canCleanDeepPlan() const {
    if (deepFollowUpPending_ || deepInspectionPending_) return false;
    const auto planned = deepPlannedItems();
    // all_of is true for an empty list, so without this test an empty plan would count as ready to
    // clean.
    if (planned.empty()) return false;
    // Checks each item again now, because a path may have come to mean something else since it was
    // selected.
    return std::ranges::all_of(planned, [this](const ScanItem& item) { return canPlanDeepItem(item, std::nullopt); });
}

// Selection: quick mode.

std::vector<ScanItem> AppState::quickItems() const {
    std::vector<ScanItem> out;
    for (const auto& g : groups_) {
        for (const auto& item : g.items) {
            if (hasQuickRule(item, g.kind)) out.push_back(item);
        }
    }
    return out;
}

std::vector<ScanItem> AppState::quickSelectedItems() const {
    std::vector<ScanItem> out;
    for (auto& item : quickItems()) {
        if (!quickExcludedItemIDs_.contains(item.id)) out.push_back(std::move(item));
    }
    return out;
}

bool AppState::isQuickItemSelected(const ScanItem& item, GroupKind group) const {
    return !quickExcludedItemIDs_.contains(item.id) && hasQuickRule(item, group);
}

std::int64_t AppState::quickSelectedSize() const { return sizeOf(quickSelectedItems()); }
std::int64_t AppState::quickSelectedCount() const { return static_cast<std::int64_t>(quickSelectedItems().size()); }
std::int64_t AppState::quickSelectableCount() const { return static_cast<std::int64_t>(quickItems().size()); }

bool AppState::canCleanQuickPlan() const {
    if (cleanMode_ != CleanMode::quick || flow_.kind() != ScanFlow::Case::plan) return false;
    if (!quickReview_ || quickReview_->items.empty()) return false;
    std::set<Uuid> selected;
    for (const auto& item : quickSelectedItems()) selected.insert(item.id);
    // The ticked items must be exactly those that were reviewed. If A and B were reviewed and A is
    // then unticked, the sets differ and cleaning stays blocked until a review matches the
    // selection again.
    return selected == quickReview_->itemIDs();
}

std::vector<ScanItem> AppState::quickKeptItems() const {
    // Without a review the set is empty, so every visible item is listed as kept.
    const std::set<Uuid> reviewed = quickReview_ ? quickReview_->itemIDs() : std::set<Uuid>{};
    std::vector<ScanItem> out;
    for (const auto& g : QuickCleanRuleCatalog::visibleGroups(groups_)) {
        for (const auto& item : g.items) {
            if (!reviewed.contains(item.id)) out.push_back(item);
        }
    }
    return out;
}

void AppState::toggleQuickItem(const ScanItem& item, GroupKind group) {
    // Items without a quick rule start excluded; this check keeps a toggle from removing them from
    // that set.
    if (!hasQuickRule(item, group)) return;
    if (!quickExcludedItemIDs_.erase(item.id)) quickExcludedItemIDs_.insert(item.id);
    emit selectionChanged();
}

// Saves the choice by rule, not by item, so it carries over to later scans. A rule counts as
// chosen when at least one of its items is ticked.
void AppState::saveQuickSelection() {
    std::set<std::string> visible;
    std::set<std::string> chosen;
    const std::string home = environment_.home.string();
    for (const auto& g : groups_) {
        for (const auto& item : g.items) {
            const auto rule = QuickCleanRuleCatalog::ruleID(item, g.kind, home);
            if (!rule) continue;
            visible.insert(*rule);
            if (!quickExcludedItemIDs_.contains(item.id)) chosen.insert(*rule);
        }
    }
    std::set<std::string> enabled;
    for (const auto& r : quickPreferences_.enabledRuleIDs) {
        // Keeps saved rules that this scan had no items for, since the user had no chance to judge
        // them here. With a and b saved, and a scan showing b and c with just c ticked, the new
        // set is a and c.
        if (!visible.contains(r)) enabled.insert(r);
    }
    enabled.insert(chosen.begin(), chosen.end());
    quickPreferencesStore_.save(enabled, now());
    quickPreferences_ = quickPreferencesStore_.load();
    emit selectionChanged();
}

// Forgets the saved selection and returns to the defaults, using the same tests as finishQuickScan
// apart from the saved rules. The current result is updated at once, without a new scan.
void AppState::resetQuickSelection() {
    quickPreferencesStore_.clear();
    quickPreferences_ = quickPreferencesStore_.load();
    quickExcludedItemIDs_.clear();
    for (const auto& g : groups_) {
        for (const auto& item : g.items) {
            if (!hasQuickRule(item, g.kind) || !item.selectedByDefault()) quickExcludedItemIDs_.insert(item.id);
        }
    }
    emit selectionChanged();
}

}  // namespace tessary
