/*
 * Runs whole cleanups through CleanState on real folders in a temporary home and checks what is
 * deleted, reported and recorded. The usual path is a scan with a fake engine, the review, the
 * plan and startClean(), then pumping events until the flow is done. History is written
 * separately, so tests call waitForPendingWrites() or prepareForQuit() before they read it from
 * disk. Two fake runners take the place of the privileged step: one refuses, the other blocks
 * until released.
 */
#include <QThread>
#include <atomic>
#include <future>

#include "SessionFixture.h"
#include "app/AppSettings.h"
#include "core/history/CleanRecordHistoryStore.h"
#include "core/history/ScanSnapshotStore.h"

namespace tessary {
namespace CleanStateTest {

using test::folderItem;
using test::makeFolder;
using test::processEventsUntil;

// Answers every privileged script with a refusal.
class RefusingRunner final : public AdminScriptRunner {
public:
    // Mutable because run() is const, and atomic because the count may be raised on another thread
    // than the one that reads it.
    mutable std::atomic<int> calls{0};
    AdminRunResult run(std::string_view, std::string_view) const override {
        ++calls;
        return AdminRunResult::notAuthorized();
    }
};

// Holds the privileged step until the test lets it go.
class GatedRunner final : public AdminScriptRunner {
public:
    std::promise<void> release;
    // Members are initialized in the order they are declared, so the promise has to stand above
    // the future taken from it.
    std::shared_future<void> released = release.get_future().share();
    mutable std::atomic<bool> entered{false};
    AdminRunResult run(std::string_view, std::string_view) const override {
        // Raised before the wait, so a test that sees it knows the clean is now held inside the
        // privileged step.
        entered = true;
        released.wait();
        return AdminRunResult::output("");
    }
};

class CleanStateTest : public test::SessionFixture {
protected:
    // A deep result over `items`, the report accepted with every folder
    // cleanable, every folder selected and the plan open.
    void openDeepPlan(AppSession& state, const std::vector<ScanItem>& items) {
        // A failed ASSERT in a helper leaves only the helper, and the test body goes on. Look at
        // the first reported failure when later checks fail as well.
        test::deepScan(state, items);
        // Cleanable folders start selected.
        for (const auto& item : items) ASSERT_TRUE(state.review().isItemSelected(item));
        state.review().proceedToDeepPlan();
        ASSERT_EQ(state.navigation().flow(), ScanFlow::plan());
    }

    std::vector<CleanRecord> history() const {
        auto records = CleanRecordHistoryStore(historyFile()).load();
        // A load that yields no value becomes an empty list, so callers cannot tell it from a
        // history without records.
        return records ? *records : std::vector<CleanRecord>{};
    }

    // Creates a real folder of 100 bytes below the fixture's system root, marked for the
    // privileged step. A test can then see on disk whether its contents survived.
    ScanItem adminItem(const std::string& name) {
        const auto folder = env.systemRoot / "Library/Caches" / name;
        makeFolder(folder, 100);
        ScanItem item = folderItem(folder, 100);
        item.adminCleanup = AdminCleanupAction::removeContents;
        return item;
    }
};

// The administrator prompt comes from a polkit agent; without one the
// privileged step could only be refused.
TEST(CleanStateAdminPrompt, NeedsAPolkitAgentUnlessRunningAsRoot) {
    // The first argument lists the running process names, the second says whether the program runs
    // as root. Root is enough by itself, even with an empty list.
    EXPECT_FALSE(CleanState::adminPromptPossible({}, false));
    EXPECT_FALSE(CleanState::adminPromptPossible({"bash", "Xvfb", "tessary", "dbus-daemon"}, false));
    EXPECT_TRUE(CleanState::adminPromptPossible({}, true));
    for (const char* agent : {"polkit-gnome-authentication-agent-1", "polkit-kde-authentication-agent-1",
                              "lxqt-policykit-agent", "lxpolkit", "gnome-shell", "xfce-polkit"}) {
        // The agent stands beside an unrelated process, so one match anywhere in the list has to
        // be enough.
        EXPECT_TRUE(CleanState::adminPromptPossible({"bash", agent}, false)) << agent;
    }
}

TEST_F(CleanStateTest, DeepPlanIsCleanedWithTheRealWorkersAndRecordedFromItsStart) {
    auto state = makeState();
    const auto a = env.home / "Big/a";
    const auto b = env.home / "Big/b";
    // The real sizes, 4096 and 8192, differ from the 5000 and 9000 the items claim below. The
    // freed total is checked against the real bytes.
    makeFolder(a, 4096);
    makeFolder(b, 8192);
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    openDeepPlan(*state, {folderItem(a, 5000), folderItem(b, 9000)});
    const auto scanID = state->review().currentDiskScanID();
    ASSERT_TRUE(scanID.has_value());

    // A snapshot of an earlier quick scan, and a remembered figure smaller
    // than what the clean frees.
    ScanSnapshotStore(tmp / "report/last-scan.json").save({}, false, std::chrono::system_clock::now(), true, "old");
    AppSettings::write(*settings, AppSettings::lastCleanableBytes, std::int64_t{1000});

    QThread* const mainThread = QThread::currentThread();
    bool progressOffMain = false;
    // With no context object the lambda runs in the emitting thread, and the |= keeps a single
    // wrong emission visible to the end.
    QObject::connect(&state->clean(), &CleanState::cleanProgressChanged,
                     [&] { progressOffMain |= QThread::currentThread() != mainThread; });
    // The clock is fixed only now, after the scan and the plan, so the record's date must come
    // from the clean itself.
    state->context().now = [start] { return start; };
    state->clean().startClean();
    EXPECT_EQ(state->navigation().flow().kind(), ScanFlow::Case::cleaning);
    // Progress is there as soon as startClean() returns, before any event is processed.
    ASSERT_TRUE(state->clean().cleanProgress().has_value());
    EXPECT_EQ(state->clean().cleanProgress()->totalItems, 2);
    EXPECT_TRUE(state->navigation().diskWorkInProgress());

    ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow() == ScanFlow::done(); }));
    EXPECT_FALSE(progressOffMain);
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_FALSE(std::filesystem::exists(b));
    ASSERT_TRUE(state->clean().cleanResult().has_value());
    EXPECT_EQ(state->clean().cleanResult()->cleanedItems.size(), 2u);
    EXPECT_EQ(state->clean().cleanResult()->failedCount, 0);
    // At least 4096 + 8192 = 12288 bytes. The check is a lower bound, so a count that comes out
    // higher also passes.
    EXPECT_GE(state->clean().cleanResult()->freedBytes, 4096 + 8192);
    EXPECT_FALSE(state->clean().cleanProgress().has_value());
    EXPECT_FALSE(state->clean().cleanRunning());
    // The remembered 1000 bytes less the 12288 or more just freed would be negative; the stored
    // figure stops at 0.
    EXPECT_EQ(AppSettings::read(*settings, AppSettings::lastCleanableBytes), 0);
    // Every folder of the plan was cleaned, so no kept item adds to the three protected entries.
    EXPECT_EQ(AppSettings::read(*settings, AppSettings::protectedCount), 3);
    // A cleaned folder must not be offered again, so it is locked, excluded and unavailable to the
    // plan all at once.
    for (const auto& item : state->clean().cleanResult()->cleanedItems) {
        EXPECT_TRUE(state->review().lockedItemIDs().contains(item.id));
        EXPECT_TRUE(state->review().excludedItemIDs().contains(item.id));
        EXPECT_TRUE(state->review().isDeepPlanItemUnavailable(item));
    }

    // The flow reaches done before the writes are sure to be finished, so the files are checked
    // only after this wait.
    ASSERT_TRUE(state->waitForPendingWrites(std::chrono::seconds(20)));
    EXPECT_FALSE(std::filesystem::exists(tmp / "report/last-scan.json"));
    const auto records = history();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].date, start);
    EXPECT_EQ(records[0].sourceScanID, scanID);
    EXPECT_EQ(records[0].kind, CleanRecordKind::disk);
    EXPECT_EQ(records[0].itemCount, 2);
    EXPECT_EQ(records[0].failedCount, 0);
    // The report on disk knows the cleaned folders are locked.
    ASSERT_TRUE(processEventsUntil([&] { return !state->report().deepStorageError(); }));
    // Loads the report through a new store, so the two locks are proven on disk and not just in
    // memory.
    const auto saved = DeepSessionStore(reportFile()).load();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->locked.size(), 2u);
}

TEST_F(CleanStateTest, RefusedAuthorizationFailsOnlyTheAdministratorItems) {
    auto state = makeState();
    auto runner = std::make_shared<RefusingRunner>();
    // Set before startClean(), so that the privileged step meets this runner.
    state->clean().engines.adminRunner = runner;
    const auto normal = env.home / "Big/n";
    makeFolder(normal, 100);
    const ScanItem admin = adminItem("com.example.system");
    openDeepPlan(*state, {admin, folderItem(normal, 100)});

    bool sawAuthorization = false;
    std::vector<DiskCleanProgress> waves;  // the updates after the privileged step
    QObject::connect(&state->clean(), &CleanState::cleanProgressChanged, [&] {
        // The progress is empty once a clean has ended, so it has to be tested before it is read.
        if (!state->clean().cleanProgress()) return;
        if (state->clean().cleanProgress()->awaitingAuthorization) {
            sawAuthorization = true;
            EXPECT_EQ(state->clean().cleanProgress()->activeNames, std::vector<std::string>{admin.name});
        } else if (sawAuthorization) {
            // Updates before the authorization step are ignored; the flag makes the list start
            // with the first one after it.
            waves.push_back(*state->clean().cleanProgress());
        }
    });
    state->clean().startClean();
    ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow() == ScanFlow::done(); }));

    EXPECT_TRUE(sawAuthorization);
    // The refusal is final for this clean: the script is not tried a second time.
    EXPECT_EQ(runner->calls.load(), 1);
    // The first wave already counts the administrator item; once the wave's
    // last item is done no name is left to show.
    ASSERT_EQ(waves.size(), 2u);
    // Here 1 of 2 is complete, the refused administrator item, while folder "n" is in work. The
    // second update reaches 2 of 2 with no active name.
    EXPECT_EQ(waves[0].completedItems, 1);
    EXPECT_EQ(waves[0].activeNames, std::vector<std::string>{"n"});
    EXPECT_EQ(waves[1].completedItems, 2);
    EXPECT_TRUE(waves[1].activeNames.empty());
    // The refused folder keeps its file, and the ordinary folder beside it is still cleaned.
    EXPECT_TRUE(std::filesystem::exists(admin.url.path / "data.bin"));
    EXPECT_FALSE(std::filesystem::exists(normal));
    const auto& result = *state->clean().cleanResult();
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].reason, CleanFailure::Reason::notAuthorized);
    ASSERT_EQ(result.cleanedItems.size(), 1u);
    // The expected path is built through FileUrl::directory as in folderItem, so both sides have
    // the same form.
    EXPECT_EQ(result.cleanedItems[0].url.path, FileUrl::directory(normal).path);

    ASSERT_TRUE(state->waitForPendingWrites(std::chrono::seconds(20)));
    const auto records = history();
    ASSERT_EQ(records.size(), 1u);
    // itemCount holds successes only; the refused item appears in failedCount alone.
    EXPECT_EQ(records[0].itemCount, 1);
    EXPECT_EQ(records[0].failedCount, 1);
}

TEST_F(CleanStateTest, QuitWaitsForTheRunningCleanAndRecordsIt) {
    auto state = makeState();
    auto runner = std::make_shared<GatedRunner>();
    state->clean().engines.adminRunner = runner;
    const auto normal = env.home / "Big/n";
    makeFolder(normal, 100);
    openDeepPlan(*state, {adminItem("com.example.system"), folderItem(normal, 100)});
    state->clean().startClean();
    // The quit must meet a clean that is truly under way, so the test first waits until the worker
    // stands at the gate.
    ASSERT_TRUE(processEventsUntil([&] { return runner->entered.load(); }));

    // prepareForQuit() blocks this thread, so the gate has to be opened from another one. The 50
    // ms give the quit time to start waiting, and the jthread joins by itself at the end of the
    // test.
    std::jthread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        runner->release.set_value();
    });
    EXPECT_TRUE(state->prepareForQuit(std::chrono::seconds(20)));
    // Everything was applied and written before the quit returned, without
    // the event loop running again.
    EXPECT_EQ(state->navigation().flow(), ScanFlow::done());
    ASSERT_TRUE(state->clean().cleanResult().has_value());
    // Read without waitForPendingWrites() on purpose, because a successful quit has to leave the
    // record on disk already.
    const auto records = history();
    ASSERT_EQ(records.size(), 1u);
    // Compares the sum of cleaned and failed items, so the record must agree with the result
    // whichever way each item went.
    EXPECT_EQ(*records[0].itemCount + *records[0].failedCount,
              static_cast<std::int64_t>(state->clean().cleanResult()->cleanedItems.size()) +
                  state->clean().cleanResult()->failedCount);
}

// A history file that reads but is no history is kept aside and the clean is
// recorded in a fresh one; the state says where the old file went.
TEST_F(CleanStateTest, ADamagedCleanupHistoryIsKeptAsideAndReported) {
    auto state = makeState();
    std::filesystem::create_directories(historyFile().parent_path());
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the clean starts.
    std::ofstream(historyFile()) << "{}";
    const auto a = env.home / "Big/a";
    makeFolder(a, 100);
    openDeepPlan(*state, {folderItem(a, 100)});
    int reports = 0;
    QObject::connect(&state->clean(), &CleanState::cleanupHistorySetAsideChanged, [&] { ++reports; });

    state->clean().startClean();
    ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow() == ScanFlow::done(); }));
    ASSERT_TRUE(state->waitForPendingWrites(std::chrono::seconds(20)));
    // The finished write alone is not enough: the path of the old file reaches the state through
    // the event loop, so events are pumped once more.
    ASSERT_TRUE(processEventsUntil([&] { return state->clean().cleanupHistorySetAside().has_value(); }));
    EXPECT_EQ(reports, 1);
    const auto keptAs = *state->clean().cleanupHistorySetAside();
    EXPECT_EQ(keptAs.parent_path(), historyFile().parent_path());
    // The old content is kept unchanged under the new name, and the fresh history holds only this
    // clean.
    EXPECT_EQ(test::readFile(keptAs), "{}");
    ASSERT_EQ(history().size(), 1u);
}

TEST_F(CleanStateTest, QuitAtItsBoundRecordsWhatWasDoneOnce) {
    // Created outside the inner scope, so the runner outlives the state whose worker waits in it.
    auto runner = std::make_shared<GatedRunner>();
    const auto normal = env.home / "Big/n";
    makeFolder(normal, 100);
    {
        auto state = makeState();
        state->clean().engines.adminRunner = runner;
        openDeepPlan(*state, {adminItem("com.example.system"), folderItem(normal, 100)});
        state->clean().startClean();
        ASSERT_TRUE(processEventsUntil([&] { return runner->entered.load(); }));

        // The gate is still shut, so the 50 ms run out and the quit reports false. It must still
        // have handed over a record of the work done so far.
        EXPECT_FALSE(state->prepareForQuit(std::chrono::milliseconds(50)));
        ASSERT_TRUE(state->waitForPendingWrites(std::chrono::seconds(20)));
        const auto records = history();
        ASSERT_EQ(records.size(), 1u);
        // The worker never got past the privileged step, so the record counts neither a success
        // nor a failure.
        EXPECT_EQ(records[0].itemCount, 0);
        EXPECT_EQ(records[0].failedCount, 0);
        // Opened while the state still exists; its destruction follows at the end of the scope.
        // The checks after it show what the late end of the clean left on disk.
        runner->release.set_value();
    }
    // The clean ended after the bound: no wave started, no second record.
    EXPECT_TRUE(std::filesystem::exists(normal));
    // Still one record: the clean that ended late must not add its own to the one written at the
    // bound.
    EXPECT_EQ(history().size(), 1u);
}

TEST_F(CleanStateTest, RestoredItemWhoseFolderChangedIdentityIsRefused) {
    auto state = makeState();
    const auto a = env.home / "Big/a";
    makeFolder(a, 100);
    openDeepPlan(*state, {folderItem(a, 100)});
    // Marks the report as restored, the case in which a folder has to be the same one that was
    // scanned. The plan is still cleanable here because nothing has changed yet.
    DeepReportTestAccess::markRestored(*state);
    const ScanItem item = state->review().deepItems().at(0);
    EXPECT_FALSE(state->review().isDeepPlanItemUnavailable(item));
    EXPECT_TRUE(state->review().canCleanDeepPlan());

    // The old folder keeps its inode, so the new one cannot reuse it.
    std::filesystem::rename(a, env.home / "Big/a-old");
    std::filesystem::create_directories(a);
    // The path exists again but belongs to another folder, so a check of the path alone would let
    // the new one be deleted.
    EXPECT_TRUE(state->review().isDeepPlanItemUnavailable(item));
    EXPECT_FALSE(state->review().canCleanDeepPlan());

    // The start is refused: the flow goes from the plan back to diagnosis, an error is raised, no
    // worker runs and no history is written.
    state->clean().startClean();
    EXPECT_EQ(state->navigation().flow(), ScanFlow::diagnosis());
    EXPECT_TRUE(state->followUp().deepActionError());
    EXPECT_FALSE(state->clean().cleanRunning());
    ASSERT_TRUE(state->waitForPendingWrites(std::chrono::seconds(20)));
    EXPECT_TRUE(history().empty());
}

// Every quick scan turns remembering on; the quick clean stores the choice
// only while it is on.
TEST_F(CleanStateTest, QuickCleanStoresTheChoiceOnlyWhenRemembered) {
    auto state = makeState();
    const auto cache = env.home / "Library/Caches/com.example.app";
    const auto other = env.home / "Library/Caches/com.example.other";
    state->scan().engines.quickScanner = [&](const DiskScanState::ScanProgress&, std::stop_token) {
        // The folders are made inside the scanner because each pass deletes the first one, and the
        // second scan needs it back.
        makeFolder(cache, 100);
        makeFolder(other, 100);
        return std::vector<ScanGroup>{{GroupKind::systemCache, {folderItem(cache, 100), folderItem(other, 100)}}};
    };
    auto& quick = state->quickSelection();
    // Starts without a stored choice, otherwise the first pass could find one it did not write.
    state->context().quickPreferencesStore().clear();
    int rememberChanges = 0;
    QObject::connect(&quick, &QuickSelectionState::quickRememberSelectionChanged, [&] { ++rememberChanges; });
    // The order matters: a choice stored by the true pass would still be there afterwards and
    // break the check of the false pass.
    for (const bool remember : {false, true}) {
        state->scan().startQuickScan();
        ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow() == ScanFlow::diagnosis(); }));
        EXPECT_TRUE(quick.quickRememberSelection());
        quick.setQuickRememberSelection(remember);
        const auto items = quick.quickItems();
        ASSERT_EQ(items.size(), 2u);
        // Switches the second folder off, so the selection differs from the one the scan proposed.
        quick.toggleQuickItem(items[1], GroupKind::systemCache);
        quick.proceedToQuickPlan();
        state->clean().startClean();
        ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow() == ScanFlow::done(); }));
        EXPECT_EQ(quick.quickHasSavedSelection(), remember) << remember;
        state->clean().backToHome();
    }
    // The first pass switches off, one change. The second scan switches on again, two. Setting
    // true when it is already true sends no signal.
    EXPECT_EQ(rememberChanges, 2) << "switched off, then on again by the second scan";
}

TEST_F(CleanStateTest, QuickPlanFollowsTheReviewedSelection) {
    auto state = makeState();
    const auto cache = env.home / "Library/Caches/com.example.app";
    const auto other = env.home / "Library/Caches/com.example.other";
    makeFolder(cache, 100);
    makeFolder(other, 100);
    state->scan().engines.quickScanner = [&](const DiskScanState::ScanProgress&, std::stop_token) {
        return std::vector<ScanGroup>{{GroupKind::systemCache, {folderItem(cache, 100), folderItem(other, 100)}}};
    };
    state->scan().startQuickScan();
    ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow() == ScanFlow::diagnosis(); }));
    const auto items = state->quickSelection().quickItems();
    ASSERT_EQ(items.size(), 2u);
    // Switched off before the review, so the reviewed plan holds only the cache folder.
    state->quickSelection().toggleQuickItem(items[1], GroupKind::systemCache);
    state->quickSelection().proceedToQuickPlan();
    ASSERT_EQ(state->navigation().flow(), ScanFlow::plan());
    EXPECT_TRUE(state->quickSelection().canCleanQuickPlan());
    // A toggle after the review blocks the clean until it is undone.
    state->quickSelection().toggleQuickItem(items[1], GroupKind::systemCache);
    // The second folder is on again while the review was made without it, so the plan no longer
    // matches what the user confirmed.
    EXPECT_FALSE(state->quickSelection().canCleanQuickPlan());
    state->clean().startClean();
    // The refused start leaves the user on the plan screen, so the selection can still be
    // corrected.
    EXPECT_EQ(state->navigation().flow(), ScanFlow::plan());
    state->quickSelection().toggleQuickItem(items[1], GroupKind::systemCache);

    state->clean().startClean();
    ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow() == ScanFlow::done(); }));
    EXPECT_FALSE(std::filesystem::exists(cache));
    EXPECT_TRUE(std::filesystem::exists(other));
    // One kept quick item plus the three protected entries.
    EXPECT_EQ(AppSettings::read(*settings, AppSettings::protectedCount), 4);
    ASSERT_TRUE(state->waitForPendingWrites(std::chrono::seconds(20)));
    const auto prefs = state->context().quickPreferencesStore().load();
    EXPECT_TRUE(prefs.hasSavedSelection);
    // Only the rule of the cleaned folder is stored as enabled; the one switched off is missing
    // from the set.
    EXPECT_EQ(prefs.enabledRuleIDs.size(), 1u);

    state->clean().backToHome();
    EXPECT_EQ(state->navigation().flow(), ScanFlow::idle());
    EXPECT_EQ(state->navigation().nav(), NavSection::home);
    // Going home resets the mode to deep although this was a quick clean, but the result of the
    // clean stays readable.
    EXPECT_EQ(state->navigation().cleanMode(), CleanMode::deep);
    EXPECT_TRUE(state->clean().cleanResult().has_value());
}

TEST_F(CleanStateTest, QuestionByQuestionAnswersLeadToThePlan) {
    auto state = makeState();
    ScanItem chosen = folderItem(env.home / "Library/Caches/a", 10);
    ScanItem off = folderItem(env.home / "Library/Logs/b", 10);
    // The items come in two separate groups. How many questions that makes is left open, hence the
    // size test before the jump.
    state->scan().applyScanned({{GroupKind::systemCache, {chosen}}, {GroupKind::systemCache, {off}}});
    state->review().proceedToConfirm();
    ASSERT_EQ(state->navigation().flow(), ScanFlow::confirm());
    ASSERT_FALSE(state->review().questions().empty());
    // An unanswered question other than the current one cannot be reached.
    if (state->review().questions().size() > 1) {
        state->review().jumpToQuestion(1);
        EXPECT_EQ(state->review().currentQuestionIndex(), 0);
    }
    // A yes on a question with nothing chosen is stored as no.
    for (const auto& item : state->review().questions()[0].items) {
        // Switches off whatever is still selected, since toggling an item that is already off
        // would select it.
        if (state->review().isItemSelected(item)) state->review().toggleItem(item);
    }
    // The id is taken before answering, because decisions are keyed by question id and an answer
    // can move the current question on.
    const Uuid first = state->review().questions()[0].id;
    state->review().answerCurrentQuestion(true);
    EXPECT_FALSE(state->review().decisions().at(first));
    while (state->navigation().flow() == ScanFlow::confirm()) state->review().answerCurrentQuestion(true);
    // Each answer leads on to the next question, and the last one opens the plan.
    EXPECT_EQ(state->navigation().flow(), ScanFlow::plan());
    // The first question has been answered by now, so unlike the jump above this one is allowed,
    // even from the plan.
    state->review().jumpToQuestion(0);
    EXPECT_EQ(state->review().currentQuestionIndex(), 0);
}

}  // namespace CleanStateTest
}  // namespace tessary
