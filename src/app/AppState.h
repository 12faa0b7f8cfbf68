#pragma once

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/clean/AdminCleaner.h"
#include "core/clean/AdminScriptRunner.h"
#include "core/clean/CleanServices.h"
#include "core/clean/DiskScanRecord.h"
#include "core/clean/DiskScanSummary.h"
#include "core/clean/HistoryError.h"
#include "core/insights/DeepAnalysisFailure.h"
#include "core/insights/DeepSession.h"
#include "core/insights/DeepSessionStore.h"
#include "core/insights/DeepSummary.h"
#include "core/insights/InsightsService.h"
#include "core/model/CleanMode.h"
#include "core/model/CleanRecord.h"
#include "core/model/CleanResult.h"
#include "core/model/DecisionQuestion.h"
#include "core/model/DeepAnalysisVerdict.h"
#include "core/model/DeepConversationTurn.h"
#include "core/model/DeepFollowUpAction.h"
#include "core/model/DeepFollowUpReply.h"
#include "core/model/DiskCleanProgress.h"
#include "core/model/NavSection.h"
#include "core/model/ScanFlow.h"
#include "core/model/ScanGroup.h"
#include "core/model/ScanItem.h"
#include "core/rules/FDATargets.h"
#include "core/rules/QuickCleanPreferenceStore.h"
#include "core/rules/QuickCleanPreferences.h"
#include "core/rules/QuickCleanReview.h"
#include "core/rules/ScanSnapshotStore.h"
#include "core/scan/ScanOrderings.h"
#include "core/support/Environment.h"
#include "core/support/Settings.h"

namespace tessary {

struct AppStateOptions {
    Environment environment = Environment::fromMachine();
    // Absent: isolated exactly when DeepSessionStore::usesIsolatedStorage().
    std::optional<bool> isolated;
    // Absent: the standard settings, or the isolated suite in an isolated run.
    std::shared_ptr<Settings> settings;
    // The cleanup history file the default history appender writes (on the
    // state's write queue); absent: the program's history in the
    // environment's data folder.
    std::optional<std::filesystem::path> cleanupHistoryFile;
};

// The state behind the disk cleanup: navigation, the quick and deep scans,
// the selection of findings and the disk figures the screens show.
//
// One instance, created by the application entry (or a test) on the main
// thread, lives there and is only touched there. Engine calls run on the
// state's own thread pool; their results come back with QFuture::then(this)
// and are applied only while the generation counter they were started under
// is still current, so a result that a newer start or a cancel overtook
// changes nothing. A started clean is never cancelled by the user; quitting
// (prepareForQuit, or the destructor) lets the running wave end, starts no
// further wave, records what was done and waits for the pending writes.
// File writes (snapshot, scan history, AI report, cleanup history) run one at
// a time on the state's write queue, from value copies.
class AppState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppState)

public:
    using ScanProgress = std::function<void(const std::string&)>;
    // Runs off the main thread; may call the progress callback from any thread.
    using Scanner = std::function<std::vector<ScanGroup>(const ScanProgress&, std::stop_token)>;
    using FdaChecker = std::function<bool()>;
    struct VolumeInfo {
        std::string name;
        std::int64_t total = 0;
        std::int64_t free = 0;
    };
    using VolumeProbe = std::function<std::optional<VolumeInfo>()>;
    // The file-system identity of a folder (device and inode), absent for a
    // symbolic link, a non-folder or an unreadable path. Any thread.
    using IdentityProbe = std::function<std::optional<std::string>(const std::string& path)>;
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // Appends one record to the cleanup history; called from the clean's
    // background thread, so it must be callable from any thread.
    using HistoryAppender = std::function<void(CleanRecord)>;
    // Shows the given items in the file manager. Main thread; must not block.
    using RevealProvider = std::function<void(const std::vector<std::filesystem::path>&)>;
    // Opens one folder in the file manager; false when that failed.
    using OpenDirectoryProvider = std::function<bool(const std::filesystem::path&)>;
    using PathProbe = std::function<bool(const std::filesystem::path&)>;
    using Action = std::function<void()>;

    using Options = AppStateOptions;

    explicit AppState(DeepSessionStore deepSessionStore, Options options = {}, QObject* parent = nullptr);
    ~AppState() override;

    // Engines, replaceable from outside (tests, the developer tool).
    Scanner quickScanner;
    Scanner deepScanner;
    Scanner fdaScanner;
    FdaChecker fdaChecker;
    VolumeProbe volumeProbe;
    IdentityProbe inspectionIdentity;
    Clock now;
    HistoryAppender historyAppender;
    // The privileged step of a clean and the checks the cleaners make right
    // before deleting; the defaults are the shipped runner (pkexec) and the
    // real checks for the state's environment.
    std::shared_ptr<const AdminScriptRunner> adminRunner;
    AdminCleaner::Roots adminRoots;
    CleanServices cleanServices;
    RevealProvider deepRevealProvider;
    OpenDirectoryProvider finderOpenDirectoryProvider;
    PathProbe finderURLIsReachable;
    // Sends the user where Full Disk Access is granted. Linux has no such
    // settings pane, so the default only logs.
    Action fdaSettingsOpener;

    // Published fields.
    NavSection nav() const { return nav_; }
    const ScanFlow& flow() const { return flow_; }
    CleanMode cleanMode() const { return cleanMode_; }
    bool diskOverviewVisible() const { return diskOverviewVisible_; }
    const std::optional<DiskCleanProgress>& cleanProgress() const { return cleanProgress_; }
    const std::vector<DiskScanSummary>& diskScans() const { return diskScans_; }
    bool diskHistoryError() const { return diskHistoryError_; }
    const std::vector<ScanGroup>& groups() const { return groups_; }
    const std::vector<DecisionQuestion>& questions() const { return questions_; }
    int currentQuestionIndex() const { return currentQuestionIndex_; }
    const std::map<Uuid, bool>& decisions() const { return decisions_; }
    const std::unordered_set<Uuid>& excludedItemIDs() const { return excludedItemIDs_; }
    const std::unordered_set<Uuid>& quickExcludedItemIDs() const { return quickExcludedItemIDs_; }
    const std::unordered_set<Uuid>& lockedItemIDs() const { return lockedItemIDs_; }
    bool quickRememberSelection() const { return quickRememberSelection_; }
    const std::optional<QuickCleanReview>& quickReview() const { return quickReview_; }
    const std::map<Uuid, DeepAnalysisVerdict>& deepVerdicts() const { return deepVerdicts_; }
    const std::vector<ScanItem>& deepDiscoveredItems() const { return deepDiscoveredItems_; }
    const std::map<Uuid, DeepAnalysisVerdict>& deepDiscoveredVerdicts() const { return deepDiscoveredVerdicts_; }
    const std::unordered_set<Uuid>& deepConfirmedDiscoveredIDs() const { return deepConfirmedDiscoveredIDs_; }
    const std::optional<DeepSession>& deepSession() const { return deepSession_; }
    bool deepStorageError() const { return deepStorageError_; }
    bool deepAnalysisPending() const { return deepAnalysisPending_; }
    bool deepAnalysisFailed() const { return deepAnalysisFailed_; }
    bool deepFollowUpPending() const { return deepFollowUpPending_; }
    bool deepInspectionPending() const { return deepInspectionPending_; }
    bool deepShowingAnalysis() const { return deepShowingAnalysis_; }
    const std::optional<CleanResult>& cleanResult() const { return cleanResult_; }
    std::int64_t diskTotal() const { return diskTotal_; }
    std::int64_t diskFree() const { return diskFree_; }
    bool fdaJustGranted() const { return fdaJustGranted_; }
    const std::vector<FDATarget>& fdaBlocked() const { return fdaBlocked_; }
    bool deepActionError() const { return deepActionError_; }
    const std::optional<std::string>& finderRevealError() const { return finderRevealError_; }
    void clearFinderRevealError();

    // Plain fields that flows and tests read.
    const std::optional<std::string>& currentDiskScanID() const { return currentDiskScanID_; }
    std::int64_t snapshotRestoreGeneration() const { return snapshotRestoreGeneration_; }
    std::int64_t diskHistoryGeneration() const { return diskHistoryGeneration_; }
    std::int64_t aiExplanationGeneration() const { return aiExplanationGeneration_; }
    std::int64_t deepConversationGeneration() const { return deepConversationGeneration_; }
    const std::map<Uuid, std::string>& deepItemIdentities() const { return deepItemIdentities_; }
    const QuickCleanPreferences& quickPreferences() const { return quickPreferences_; }
    const ScanSnapshotStore& snapshotStore() const { return snapshotStore_; }
    const QuickCleanPreferenceStore& quickPreferencesStore() const { return quickPreferencesStore_; }
    const DeepSessionStore& deepSessionStore() const { return deepSessionStore_; }
    bool restoredDeepReport() const { return restoredDeepReport_; }
    Settings& settings() const { return *settings_; }

    // Stored settings.
    double lastScanTimestamp() const;
    double lastDiskResultTimestamp() const;
    std::int64_t lastCleanableBytes() const;
    std::int64_t storedProtectedCount() const;
    bool fdaBannerDismissed() const;
    void setFdaBannerDismissed(bool dismissed);

    // Derived values, computed on every read.
    std::filesystem::path diskScanStoreURL() const;
    std::int64_t totalCleanable() const;
    int healthScore() const;
    std::string lastScanText() const;
    std::string protectedCountText() const;
    std::string diskDisplayName() const;
    bool hasSavedDeepReport() const;
    std::string deepEntryTitle() const;
    bool diskWorkInProgress() const;
    bool canResumeDiskWork() const;
    std::string diskWorkTitle() const;
    std::string toolbarSubtitle() const;

    // Navigation and start-up helpers.
    void syncUIContext();
    void refreshDiskInfo();
    void showDiskOverview();
    void resumeDiskWork();
    void selectNav(NavSection section);

    // Scans. Both return at once; a start while disk work runs is ignored.
    void startQuickScan(const std::string& source = "unknown");
    void startScan(const std::string& source);
    // Stops the running scan: its result, if it still arrives, is dropped and
    // the flow returns to idle.
    void cancelScan();
    void resetDeepConversation();
    // Publishes a full result with default selections (restore, top-up).
    void applyScanned(std::vector<ScanGroup> groups);

    // Selection: decision questions.
    const DecisionQuestion* currentQuestion() const;
    std::vector<const DecisionQuestion*> confirmedQuestions() const;
    std::vector<const DecisionQuestion*> skippedQuestions() const;
    std::vector<ScanItem> selectedItems(const DecisionQuestion& question) const;
    std::int64_t selectedSize(const DecisionQuestion& question) const;
    std::int64_t confirmedSize() const;
    std::vector<ScanItem> deepPlannedItems() const;
    std::vector<ScanItem> excludedFromConfirmed() const;

    // Selection: items.
    bool isItemSelected(const ScanItem& item) const;
    bool isItemLocked(const ScanItem& item) const { return lockedItemIDs_.contains(item.id); }
    std::optional<DeepAnalysisVerdict> deepVerdict(const ScanItem& item) const;
    void toggleItem(const ScanItem& item);
    void setDeepItemSelected(const ScanItem& item, bool selected);

    // Selection: deep mode.
    std::vector<ScanItem> deepItems() const;
    std::vector<ScanItem> deepKnownItems() const;
    std::vector<ScanItem> deepSelectedItems() const;
    std::int64_t deepSelectedSize() const;
    std::int64_t deepPotentialSize() const;
    bool canReviewDeepPlan() const;
    bool canCleanDeepPlan() const;
    bool isDeepPlanItemUnavailable(const ScanItem& item) const { return !canPlanDeepItem(item, std::nullopt); }

    // Selection: quick mode.
    std::vector<ScanItem> quickItems() const;
    std::vector<ScanItem> quickSelectedItems() const;
    bool isQuickItemSelected(const ScanItem& item, GroupKind group) const;
    std::int64_t quickSelectedSize() const;
    std::int64_t quickSelectedCount() const;
    std::int64_t quickSelectableCount() const;
    bool canCleanQuickPlan() const;
    std::vector<ScanItem> quickKeptItems() const;
    bool quickHasSavedSelection() const { return quickPreferences_.hasSavedSelection; }
    void toggleQuickItem(const ScanItem& item, GroupKind group);
    void saveQuickSelection();
    void resetQuickSelection();

    // The report of the current deep scan written to its store; false when
    // nothing could be written (and nothing is written outside deep mode).
    bool persistDeepSession();

    // Blocks until every queued write has run, at most `timeout`; true when
    // none is left. Used at quit and by tests.
    bool waitForPendingWrites(std::chrono::milliseconds timeout);

    // ---- The AI report, its follow-up conversation and actions, the AI
    // notes on unknown folders (AppStateDeepReport.cpp, AppStateFollowUp.cpp,
    // AppStateExplanations.cpp).
    //
    // Every AI request and every follow-up inspection runs on the state's AI
    // pool with a stop token; its result comes back on the main thread and is
    // applied only under the generation it was started with. Destroying the
    // state stops them all.

    // Explains or analyses folders: (items, language code, request context)
    // to the reply, nothing when no usable reply came. Runs off the main
    // thread; the context carries the report id header, the failure capture
    // and the stop token.
    using InsightsProvider = std::function<std::optional<InsightsService::Outcome>(
        const std::vector<ScanItem>&, const std::string&, const InsightsService::RequestContext&)>;
    // Sends a follow-up question; nothing when the request failed. Off the
    // main thread; the context carries the report and turn ids.
    using FollowUpProvider = std::function<std::optional<DeepFollowUpReply>(const InsightsService::FollowUpContext&,
                                                                            const InsightsService::RequestContext&)>;
    // Inspects one folder with an item limit. Off the main thread; works only
    // on its arguments.
    using DirectoryInspector =
        std::function<ScanEngine::DeepDirectoryInspection(const ScanItem&, int limit, std::stop_token)>;

    // Defaults: the AI service at the configured address (the settings'
    // "insightsBaseURL" override, else the production address), the scan
    // engine's inspection with 400000 entries and 25 seconds at most.
    InsightsProvider insightsProvider;
    InsightsProvider deepInsightsProvider;
    FollowUpProvider deepFollowUpProvider;
    DirectoryInspector deepDirectoryInspector;

    const std::map<Uuid, std::string>& aiItemNotes() const { return aiItemNotes_; }
    const std::unordered_set<Uuid>& aiPendingItemIDs() const { return aiPendingItemIDs_; }
    const std::optional<InsightsService::DeepSummary>& deepSummary() const { return deepSummary_; }
    const std::optional<DeepAnalysisFailure>& deepAnalysisFailure() const { return deepAnalysisFailure_; }
    const std::vector<DeepConversationTurn>& deepConversation() const { return deepConversation_; }
    const std::map<std::string, std::set<Uuid>>& deepActionExcludedIDs() const { return deepActionExcludedIDs_; }
    const std::vector<Uuid>& deepQuestionFocusIDs() const { return deepQuestionFocusIDs_; }
    const std::map<Uuid, Uuid>& deepItemParents() const { return deepItemParents_; }
    const std::map<Uuid, std::int64_t>& deepMeasuredBytes() const { return deepMeasuredBytes_; }
    const std::unordered_set<Uuid>& deepIncompleteRoots() const { return deepIncompleteRoots_; }

    // The action card's choice: the items taken out of one proposed action,
    // under the key of the turn id text followed by the action's id.
    void setDeepActionExcludedIDs(const std::string& actionKey, std::set<Uuid> ids);
    // The question composer's focus.
    void setDeepQuestionFocusIDs(std::vector<Uuid> ids);

    // The AI report.
    void retryDeepAnalysis();
    void resumeSavedDeepReport();
    bool canAskDeepQuestion() const;

    // Follow-up questions. Both return at once; the turn shows the progress.
    void askDeepQuestion(const std::string& question, const std::vector<Uuid>& focusIDs);
    void retryDeepQuestion(const Uuid& turnID);
    // Stops the running question: its request is abandoned, its turn is
    // marked failed and the pending flags are cleared at once.
    void cancelDeepQuestion();
    // Whether a reply to a question with these focus ids may be accepted.
    bool validFollowUpReply(const DeepFollowUpReply& reply, const std::vector<Uuid>& focusIDs) const;
    // Carries out a proposed action; true when it was carried out. Absent
    // `selectedIDs`: every item the action names.
    bool performDeepAction(const DeepFollowUpAction& action, const Uuid& turnID,
                           const std::optional<std::set<Uuid>>& selectedIDs = std::nullopt);

    // AI notes on the folders of the unknownLarge group.
    std::optional<std::string> aiNote(const ScanItem& item) const;
    bool isAIPending(const ScanItem& item) const;
    int aiPendingCount(const ScanGroup& group) const;

    // Re-renders the stored result texts in the new interface language and
    // asks for the AI texts again in it.
    void relocalizeScanContent(const std::string& from, const std::string& to);

    // Blocks until every running AI request and inspection has returned, at
    // most `timeout`; their results are then queued on the main thread. True
    // when none is left. Used by tests and the developer tool.
    bool waitForAIWork(std::chrono::milliseconds timeout);

    // --- Plan and clean ---
    void proceedToQuickPlan();
    void proceedToDeepPlan();
    // Leaves the plan for the review; in deep mode `showAnalysis` (when
    // given) chooses whether the AI analysis page is shown.
    void backToConfirm(std::optional<bool> showAnalysis = std::nullopt);
    void startClean();
    void startQuickClean();
    void backToDeepReport();
    void backToHome();
    void proceedToConfirm();
    void answerCurrentQuestion(bool confirmed);
    void jumpToQuestion(int index);
    // A clean has started and its end has not been applied yet.
    bool cleanRunning() const { return cleanRun_ != nullptr; }
    // The values of one running clean, shared by its background task and the
    // quit path (defined with the clean flow).
    struct CleanRun;

    // Quit: stops the running scan, lets a running clean finish its current
    // step (no further wave starts), records what it did, then waits for
    // every queued write. Blocks the calling (main) thread for at most
    // `timeout`; false when something was still running at the bound (a
    // record of what had finished by then is written all the same).
    bool prepareForQuit(std::chrono::milliseconds timeout);

    // --- Scan history and the AI report on disk ---
    // Queues a write of the AI report from a copy of the state and returns at
    // once; for the many moments whose callers do not wait for the result
    // (selection toggles, navigation). The newest queued copy wins.
    void persistDeepSessionLater();
    void refreshDiskScans();

    // --- Full Disk Access ---
    void recheckFDABlocked();
    void resumeAfterFDARestart();
    void topUpFDAScan(const std::string& source = "fda_granted");
    void dismissFDABanner();
    void openFDASettings();

    // --- The file manager ---
    bool revealInFinder(const std::vector<std::filesystem::path>& urls);
    bool openDirectoryInFinder(const std::filesystem::path& url);

signals:
    void navigationChanged();  // nav, flow, cleanMode, diskOverviewVisible, deepShowingAnalysis
    void resultChanged();      // groups, questions, currentQuestionIndex, decisions, cleanResult
    void selectionChanged();   // the id sets, quick review and preferences
    void deepChanged();        // report, verdicts, pending and failure flags
    void diskInfoChanged();    // diskTotal, diskFree, diskName
    void historyChanged();     // diskScans, diskHistoryError
    void settingsChanged();    // the stored settings
    void cleanProgressChanged();
    void fdaChanged();  // fdaBlocked, fdaJustGranted

private:
    // Tests reach the AI report's verdicts through this until a test can
    // drive the report flow itself.
    friend struct AppStateTestAccess;
    struct ProgressMailbox;
    // What a scan task's result becomes on the main thread.
    enum class ScanFinish { quick, deep, topUpQuick, topUpFull };

    void setFlow(ScanFlow flow);
    void setNav(NavSection nav);
    void setCleanMode(CleanMode mode);
    void setDiskOverviewVisible(bool visible);
    void resetResultForScan(bool resetQuickRemember);
    void startScanTask(const Scanner& scanner, ScanFinish finish, std::vector<ScanGroup> earlier = {});
    void finishQuickScan(std::vector<ScanGroup> groups, bool fdaGranted);
    void finishDeepScan(std::vector<ScanGroup> groups);
    void saveDiskScan(DiskScanRecord record);
    void applyProgress();
    bool hasQuickRule(const ScanItem& item, GroupKind group) const;
    bool isDiscovered(const Uuid& id) const { return deepDiscoveredIndex_.contains(id); }
    bool canPlanDeepItem(const ScanItem& item, std::optional<DeepVerdictKind> proposed) const;
    std::int64_t nowSeconds() const;

    // --- Plan, clean, persistence and Full Disk Access ---
    struct PreparedReport;
    void installCleanDefaults(const std::filesystem::path& cleanupHistoryFile);
    void installFinderDefaults();
    void executeClean(std::vector<ScanItem> items, std::int64_t keptCount, std::string mode);
    void applyCleanProgress(const std::shared_ptr<CleanRun>& run, std::vector<std::size_t> active, bool awaiting,
                            std::int64_t completed, std::int64_t freed);
    void finishClean(const std::shared_ptr<CleanRun>& run);
    void trackCleanCompleted(const CleanResult& result, std::int64_t keptCount);
    PreparedReport prepareDeepSession();
    // Queues the write behind every earlier one and waits for it.
    bool writeDeepSessionNow(const DeepSession& session);
    void applyReportWrite(const DeepSession& written, bool ok);
    void archiveDeepSession(const DeepSession& session);
    void applyDiskHistory(std::expected<std::vector<DiskScanSummary>, HistoryError> outcome);
    void importSnapshotAtStartUp();
    void finishScan(std::vector<ScanGroup> groups, bool fdaGranted);
    double scanDuration() const;
    void trackModeScanCompleted(CleanMode mode);
    void trackScanCompleted();

    Environment environment_;
    std::shared_ptr<Settings> settings_;
    DeepSessionStore deepSessionStore_;
    ScanSnapshotStore snapshotStore_;
    QuickCleanPreferenceStore quickPreferencesStore_;

    NavSection nav_ = NavSection::home;
    ScanFlow flow_ = ScanFlow::idle();
    std::optional<DiskCleanProgress> cleanProgress_;
    bool diskOverviewVisible_ = false;
    std::vector<DiskScanSummary> diskScans_;
    bool diskHistoryError_ = false;
    bool diskHistoryWriteFailed_ = false;
    std::int64_t diskHistoryGeneration_ = 0;
    std::int64_t snapshotRestoreGeneration_ = 0;
    std::optional<std::string> currentDiskScanID_;
    CleanMode cleanMode_ = CleanMode::deep;
    std::vector<ScanGroup> groups_;
    std::vector<DecisionQuestion> questions_;
    int currentQuestionIndex_ = 0;
    std::map<Uuid, bool> decisions_;
    std::unordered_set<Uuid> excludedItemIDs_;
    std::unordered_set<Uuid> quickExcludedItemIDs_;
    bool quickRememberSelection_ = true;
    std::optional<QuickCleanReview> quickReview_;
    std::unordered_set<Uuid> aiPendingItemIDs_;
    std::unordered_set<Uuid> lockedItemIDs_;
    std::map<Uuid, DeepAnalysisVerdict> deepVerdicts_;
    bool deepShowingAnalysis_ = false;
    bool deepFollowUpPending_ = false;
    bool deepActionError_ = false;
    bool deepInspectionPending_ = false;
    std::vector<ScanItem> deepDiscoveredItems_;
    std::unordered_set<Uuid> deepDiscoveredIndex_;
    std::map<Uuid, DeepAnalysisVerdict> deepDiscoveredVerdicts_;
    std::unordered_set<Uuid> deepConfirmedDiscoveredIDs_;
    std::map<Uuid, Uuid> deepItemParents_;
    std::map<Uuid, std::string> deepItemIdentities_;
    std::map<Uuid, std::int64_t> deepMeasuredBytes_;
    std::unordered_set<Uuid> deepIncompleteRoots_;
    std::int64_t deepConversationGeneration_ = 0;
    std::optional<DeepSession> deepSession_;
    bool deepStorageError_ = false;
    bool restoredDeepReport_ = false;
    bool deepAnalysisPending_ = false;
    bool deepAnalysisFailed_ = false;
    std::optional<CleanResult> cleanResult_;
    std::int64_t diskTotal_ = 0;
    std::int64_t diskFree_ = 0;
    std::string diskName_;
    bool fdaJustGranted_ = false;
    std::optional<std::chrono::system_clock::time_point> scanStartedAt_;
    std::int64_t aiExplanationGeneration_ = 0;
    QuickCleanPreferences quickPreferences_;
    std::vector<FDATarget> fdaBlocked_;
    std::optional<std::string> finderRevealError_;
    std::shared_ptr<CleanRun> cleanRun_;
    // The AI report writes queued so far; a queued write that a newer one
    // overtook skips its file work.
    std::int64_t reportWriteSequence_ = 0;
    std::shared_ptr<std::atomic<std::int64_t>> latestReportWrite_ = std::make_shared<std::atomic<std::int64_t>>(0);

    // Every accepted scan start and every cancel raises it; a scan result is
    // applied only under the generation it was started with.
    std::int64_t scanGeneration_ = 0;
    std::stop_source scanStop_;
    std::shared_ptr<ProgressMailbox> progress_;
    QTimer progressTimer_;
    QThreadPool pool_;
    // One thread: writes run one at a time, in the order they were queued.
    QThreadPool persistence_;

    // ---- AI report, follow-up and explanations.
    struct QuestionRun;
    void initDeepReportEngines();
    void requestDeepAnalysis(const std::string& languageCode);
    void analyzeDeepCandidates(std::int64_t generation, const std::string& languageCode);
    void finishDeepAnalysis(std::int64_t generation, const std::string& languageCode, std::vector<ScanItem> items,
                            std::chrono::steady_clock::time_point started,
                            std::optional<InsightsService::Outcome> reply, std::optional<DeepAnalysisFailure> captured);
    void requestAIExplanations(const std::string& languageCode);
    void explainUnknownDirectories(std::int64_t generation, const std::string& languageCode);
    void inspectNextTarget(std::shared_ptr<QuestionRun> run);
    void mergeInspection(const ScanItem& target, ScanEngine::DeepDirectoryInspection result, QuestionRun& run);
    void sendQuestion(std::shared_ptr<QuestionRun> run);
    void submitDeepQuestion(InsightsService::FollowUpContext context, const Uuid& turnID, std::int64_t generation,
                            const std::string& language);
    void finishFollowUp(std::int64_t request, const Uuid& turnID, std::int64_t generation, const std::string& language,
                        std::optional<DeepFollowUpReply> reply);
    void endFollowUpRequest();
    DeepConversationTurn* findTurn(const Uuid& id);
    void resetAIStop();

    std::map<Uuid, std::string> aiItemNotes_;
    std::optional<InsightsService::DeepSummary> deepSummary_;
    std::optional<DeepAnalysisFailure> deepAnalysisFailure_;
    std::vector<DeepConversationTurn> deepConversation_;
    std::map<std::string, std::set<Uuid>> deepActionExcludedIDs_;
    std::vector<Uuid> deepQuestionFocusIDs_;
    // Raised by every follow-up request and every cancel: the pending flag
    // belongs to the request under the current value, and only that request
    // may clear it.
    std::int64_t deepFollowUpRequest_ = 0;
    std::optional<Uuid> deepFollowUpTurn_;  // the turn of the running question
    std::stop_source aiStop_;               // the report and explanation requests
    std::stop_source followUpStop_;         // the running question
    QThreadPool aiPool_;
    // Declared last: destroyed first, so the AI pool's wait at destruction
    // never sits out a request's time-out.
    struct StopOnDestroy {
        AppState& state;
        ~StopOnDestroy();
    } stopOnDestroy_{*this};
};

}  // namespace tessary
