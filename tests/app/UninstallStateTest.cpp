/*
 * Drives the uninstall state through its whole flow: list, scanning, detail, working and done,
 * with a quit dialogue in between when the app is running. Fake engines stand in for the scan, the
 * deleters, the privileged runner and the history, and log what they were asked to do. Work runs
 * away from the main thread and its results come back through the Qt event loop, so a test has to
 * process events before it can see a new phase. Promises and shared futures hold an engine call at
 * a chosen point while the test looks at the state in between.
 */
#include "app/uninstall/UninstallState.h"
#include "core/apps/DesktopApps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>

#include "IsolatedContext.h"
#include "QtTestSupport.h"
#include "app/AppContext.h"
#include "core/i18n/LocalizationManager.h"
#include "support/TempDir.h"

namespace tessary {
namespace UninstallStateTest {

namespace fs = std::filesystem;
using QuitPhase = UninstallState::QuitPhase;
using test::processEventsUntil;

// Leaving out the id gives "com.acme." plus the name, so this helper cannot make an app without a
// bundle id; a test that needs one resets bundleID afterwards. app("Tool") has the id
// "com.acme.Tool", the key used in handles.
LocalApp app(const std::string& name, std::optional<std::string> id = std::nullopt, bool running = false) {
    LocalApp a;
    a.url = "/Applications/" + name + ".app";
    a.id = a.url;
    a.name = name;
    a.bundleID = id ? id : std::optional<std::string>("com.acme." + name);
    a.size = 1000;
    a.isRunning = running;
    return a;
}

ResidueItem residue(const fs::path& url, ResidueKind kind, std::int64_t size = 10, ResidueItem::Options o = {}) {
    return ResidueItem(url, kind, size, 1, "test", std::move(o));
}

// A running app that quits when asked, or not.
struct FakeHandle final : RunningAppHandle {
    // Atomic because the quit runs on another thread while the test may read or set these. The
    // gate is a plain object, so a test assigns it before it makes the request that will wait on
    // it.
    std::atomic<bool> quitsOnTerm{true};
    std::atomic<bool> quitsOnKill{true};
    std::atomic<bool> ended{false};
    // Set: a quit request waits for it, so that a test can act meanwhile.
    std::shared_future<void> gate;
    bool isTerminated() const override { return ended; }
    // The result says that the request was delivered, not that the app has quit. With quitsOnTerm
    // false it still returns true, and only isTerminated() shows that the app lives on. This is
    // how the tests reach the forced quit.
    bool terminate() override {
        if (gate.valid()) gate.wait();
        if (quitsOnTerm) ended = true;
        return true;
    }
    // Waits on the same gate as terminate(). A test that wants to hold only the forced quit sets
    // the gate after the graceful one has run.
    bool forceTerminate() override {
        if (gate.valid()) gate.wait();
        if (quitsOnKill) ended = true;
        return true;
    }
};

// Holds the fake engines and everything they read or log. SetUp wires the engines to the fields,
// so a test usually fills fields such as found, handles or undeletable first, then calls make()
// and drives the state.
class UninstallStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::coreApplication();
        // The language code is static, so it is set here instead of relying on what an earlier
        // test left.
        LocalizationManager::setCurrentCode("en");
        // The context is built on the temporary directory, and home is taken from it so that the
        // paths in the tests and those in the state agree.
        context = test::isolatedContext(tmp);
        home = context->environment().home;

        engines.installedApps = [this] { return apps; };
        engines.scanResidues = [this](const LocalApp& a) {
            std::lock_guard lock(mutex);
            // Looked up by name, not by id or path. A name without an entry gets an empty list, so
            // an app nobody prepared has no leftovers. The lookup can insert, which is why it
            // needs the lock.
            return found[a.name];
        };
        engines.runningBundleIDs = [this] { return running; };
        engines.itemDeleter = [this](const fs::path& p) {
            std::lock_guard lock(mutex);
            // Logged before the outcome is decided, so deleted lists attempts: a path in
            // undeletable appears here too, although the call returns false.
            deleted.push_back(p.string());
            return !undeletable.contains(p.string());
        };
        engines.historyAppender = [this](const CleanRecord& r) -> std::expected<void, std::string> {
            std::lock_guard lock(mutex);
            ++appendCalls;
            // Counts down the failures a test ordered. With appendFailures at 1 the first call
            // fails and the second stores the record; appendCalls counts both.
            if (appendFailures > 0) {
                --appendFailures;
                return std::unexpected(std::string("disk full"));
            }
            records.push_back(r);
            return {};
        };
        engines.bundleRemover = [this](const fs::path& p) {
            std::lock_guard lock(mutex);
            // Bundles go into the same log as single items, so an empty deleted means that neither
            // way of permanent removal was used.
            deleted.push_back(p.string());
            return UninstallExecution::BundleRemoval{UninstallExecution::BundleRemoval::Kind::removed, std::nullopt};
        };
        engines.adminRunner = [this](const std::vector<AdminUninstaller::Step>& steps, const std::string&) {
            // Tells the test that the privileged step has begun, then blocks until the test lets
            // it go. A test that gets here must have assigned adminRelease before, and may get
            // here only once, because a promise can be set a single time.
            adminStarted.set_value();
            adminRelease.wait();
            // Answers with one status per step.
            return std::vector<AdminUninstaller::Status>(steps.size(), AdminUninstaller::Status::done());
        };
        engines.userAgentBootout = [](const fs::path&) { return true; };
        engines.runningHandleFinder = [this](const std::string& id) -> std::shared_ptr<RunningAppHandle> {
            const auto it = handles.find(id);
            // Null stands for an app that is not running. The map is read at each call, so a test
            // can make an app appear or vanish between two steps of the dialogue.
            return it == handles.end() ? nullptr : it->second;
        };
        engines.fdaChecker = [this] { return fda; };
        // Returns at once, so an app that refuses to quit does not make the test wait in real
        // time.
        engines.quitter.sleep = [](double) {};
        engines.home = home;
    }

    // Replaces the state of an earlier call and destroys it, so a reference from that call must
    // not be used any more. Engines that a test wants to swap are set before this, or on the
    // returned state itself.
    UninstallState& make() {
        state = std::make_unique<UninstallState>(*context, engines);
        return *state;
    }

    // Opens `a` and waits for its leftovers.
    void open(UninstallState& s, const LocalApp& a) {
        // The app must not be marked as running: select() would then open the quit dialogue and
        // stay on the list, and the detail phase would not come.
        s.select(a);
        ASSERT_TRUE(processEventsUntil([&] { return s.flow() == UninstallFlow::detail; }));
    }

    void finish(UninstallState& s) {
        // Also serves an uninstall that resumes after the quit dialogue, since both end in the
        // done phase.
        ASSERT_TRUE(processEventsUntil([&] { return s.flow() == UninstallFlow::done; }));
    }

    test::TempDir tmp;
    std::unique_ptr<AppContext> context;
    fs::path home;
    UninstallState::Engines engines;
    // Declared after context, and so destroyed before it, because the state is built on a
    // reference to the context.
    std::unique_ptr<UninstallState> state;

    // Guards the containers that the scan, delete and history fakes touch from other threads. The
    // tests read the logs without it, once the work they wait for has ended.
    std::mutex mutex;
    std::vector<LocalApp> apps;
    std::map<std::string, std::vector<ResidueItem>> found;
    std::set<std::string> running;
    std::set<std::string> undeletable;
    std::vector<std::string> deleted;
    std::vector<CleanRecord> records;
    int appendCalls = 0;
    int appendFailures = 0;
    bool fda = true;
    std::map<std::string, std::shared_ptr<FakeHandle>> handles;
    // One pair for the whole fixture: the runner sets the first, the test releases the second.
    std::promise<void> adminStarted;
    std::shared_future<void> adminRelease;
};

// A load already running and a list already loaded both make loadApps() do nothing, so three calls
// load once. After an uninstall the list must be fetched again, which going back to it does by
// itself.
TEST_F(UninstallStateTest, TheListLoadsOnceAndAfterAnUninstallAgain) {
    apps = {app("Tool")};
    int loads = 0;
    engines.installedApps = [&] {
        ++loads;
        return apps;
    };
    auto& s = make();
    s.loadApps();
    EXPECT_TRUE(s.isLoadingApps());
    s.loadApps();
    ASSERT_TRUE(processEventsUntil([&] { return !s.isLoadingApps(); }));
    s.loadApps();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(s.apps().size(), 1u);

    found["Tool"] = {residue(home / "Library/Caches/com.acme.Tool", ResidueKind::caches)};
    open(s, s.apps()[0]);
    s.uninstall();
    finish(s);
    // The fake engine would still return the app, so the empty list here is the state's own doing.
    // The app comes back with the second load.
    EXPECT_TRUE(s.apps().empty());
    s.backToList();
    ASSERT_TRUE(processEventsUntil([&] { return !s.isLoadingApps() && !s.apps().empty(); }));
    EXPECT_EQ(loads, 2);
}

// The first scan is held until the second one is on screen, then finishes late. Its result must
// not replace the leftovers or the target of the app chosen since.
TEST_F(UninstallStateTest, AStaleScanResultIsDropped) {
    std::promise<void> releaseFirst;
    std::shared_future<void> first = releaseFirst.get_future().share();
    // The future is captured by value while the rest goes by reference. Only "First" waits, so the
    // scan for "Second" can overtake it.
    engines.scanResidues = [&, first](const LocalApp& a) {
        if (a.name == "First") first.wait();
        return std::vector<ResidueItem>{residue(home / ("Library/Caches/" + a.name), ResidueKind::caches)};
    };
    auto& s = make();
    s.select(app("First"));
    EXPECT_EQ(s.flow(), UninstallFlow::scanning);
    s.backToList();
    s.select(app("Second"));
    ASSERT_TRUE(processEventsUntil([&] { return s.flow() == UninstallFlow::detail; }));
    releaseFirst.set_value();
    // Two steps are needed: the pool has to finish the late scan, and the event loop then has to
    // deliver its result. Without the second the test would pass before the stale result had a
    // chance to do harm.
    ASSERT_TRUE(context->workPool().waitForDone(20000));
    QCoreApplication::processEvents();
    ASSERT_EQ(s.residues().size(), 1u);
    EXPECT_EQ(s.residues()[0].url().filename(), "Second");
    EXPECT_EQ(s.target()->name, "Second");
    // select() does nothing outside the list.
    s.select(app("Third"));
    EXPECT_EQ(s.target()->name, "Second");
}

// Looking for leftovers or loading the list that stops by an error goes
// back to the list saying why, instead of scanning for ever.
TEST_F(UninstallStateTest, WorkThatThrowsGoesBackToTheListSayingWhy) {
    engines.scanResidues = [](const LocalApp&) -> std::vector<ResidueItem> {
        throw std::runtime_error("plist reader failed");
    };
    auto& s = make();
    s.select(app("First"));
    EXPECT_EQ(s.flow(), UninstallFlow::scanning);
    // Waits for both, since the flow alone would not show that the failure text is there.
    ASSERT_TRUE(processEventsUntil([&] { return s.flow() == UninstallFlow::list && s.failure().has_value(); }));
    EXPECT_EQ(*s.failure(), L("task.scanStopped", std::string("plist reader failed")));
    EXPECT_FALSE(s.target().has_value());
    s.dismissFailure();
    EXPECT_FALSE(s.failure().has_value());

    // The second half starts from a fresh state, with a list engine that throws. Both kinds of
    // failure use the same message key and put the text of the exception in it.
    state.reset();
    engines.installedApps = []() -> std::vector<LocalApp> { throw std::runtime_error("desktop entries"); };
    auto& again = make();
    again.loadApps();
    ASSERT_TRUE(processEventsUntil([&] { return !again.isLoadingApps(); }));
    ASSERT_TRUE(again.failure().has_value());
    EXPECT_EQ(*again.failure(), L("task.scanStopped", std::string("desktop entries")));
}

// Five leftovers cover the selection rules: an admin bundle, a plain cache, a weak match, one with
// the never policy and a container. The review made from the selection is then changed in small
// ways to see which ones block the uninstall.
TEST_F(UninstallStateTest, SelectionDefaultsToggleAndTheReviewThatMayBeConfirmed) {
    ResidueItem::Options weak;
    weak.weakMatch = true;
    ResidueItem::Options never;
    never.selectionPolicy = UninstallSelectionPolicy::never;
    ResidueItem::Options admin;
    admin.needsAdmin = true;
    found["Tool"] = {residue("/Applications/Tool.app", ResidueKind::appBundle, 500, admin),
                     residue(home / "Library/Caches/com.acme.Tool", ResidueKind::caches, 20),
                     residue(home / "Library/Weak", ResidueKind::appSupport, 30, weak),
                     residue(home / "Library/Shared", ResidueKind::groupContainers, 40, never),
                     residue(home / "Library/Containers/com.acme.Tool", ResidueKind::containers, 50)};
    // Without full disk access the container needs it, which sets the banner, the action key and
    // the impact note checked below. It has to be false before the state scans.
    fda = false;
    auto& s = make();
    open(s, app("Tool"));
    const auto& r = s.residues();
    // The weak match and the never item start out deselected; the other three are selected.
    EXPECT_EQ(s.selectedIDs(), (std::set<Uuid>{r[0].id(), r[1].id(), r[4].id()}));
    EXPECT_TRUE(s.fdaRequired());
    s.toggle(r[3]);  // never: not selectable
    s.toggle(r[2]);
    s.toggle(r[1]);
    // The weak match went in, the cache went out, and the never item ignored its toggle. The size
    // follows: 500 + 30 + 50 = 580.
    EXPECT_EQ(s.selectedIDs(), (std::set<Uuid>{r[0].id(), r[2].id(), r[4].id()}));
    EXPECT_EQ(s.selectedSize(), 580);

    const auto items = s.reviewItems();
    ASSERT_EQ(items.size(), 3u);
    // The review keeps the order of the leftovers, so these are the bundle, the weak match and the
    // container, each with the method that its own needs call for.
    EXPECT_EQ(items[0].actionKey, "review.method.adminDelete");
    EXPECT_EQ(items[1].actionKey, "cleanup.method.permanent");
    EXPECT_EQ(items[2].actionKey, "review.method.needsFDA");
    const std::string impact = s.reviewImpact();
    EXPECT_NE(impact.find(LocalizationManager::translate("review.adminNote")), std::string::npos);
    EXPECT_NE(impact.find(LocalizationManager::translate("review.fdaNote")), std::string::npos);

    const CleanupReview good(items);
    EXPECT_TRUE(s.canUninstall(good));
    EXPECT_FALSE(s.canUninstall(CleanupReview()));
    // Each round changes one field of the middle item: its path, its size by a single byte, or its
    // method. Any one of them is enough to refuse, so what was confirmed has to match what would
    // be removed.
    for (int field = 0; field < 3; ++field) {
        auto changed = items;
        if (field == 0) changed[1].url = "/elsewhere";
        if (field == 1) changed[1].size += 1;
        if (field == 2) changed[1].actionKey = "cleanup.method.trash";
        EXPECT_FALSE(s.canUninstall(CleanupReview(changed))) << field;
    }
    // The review itself is unchanged here, but the selection it was made from is not, so it no
    // longer counts.
    s.toggle(r[2]);
    EXPECT_FALSE(s.canUninstall(good));
    s.uninstall(good);  // an older review starts nothing
    EXPECT_EQ(s.flow(), UninstallFlow::detail);

    // Access granted later: the banner goes and never comes back here.
    fda = true;
    s.recheckFullDiskAccess();
    EXPECT_FALSE(s.fdaRequired());
    fda = false;
    s.recheckFullDiskAccess();
    EXPECT_FALSE(s.fdaRequired());
}

// When every deletion fails, the flow still ends in done with a result, but the history gets no
// record: a count of 0, the failed path listed, and no call to the appender.
TEST_F(UninstallStateTest, AnUninstallThatRemovedNothingIsNotRecorded) {
    const fs::path cache = home / "Library/Caches/com.acme.Tool";
    found["Tool"] = {residue(cache, ResidueKind::caches)};
    undeletable = {cache.string()};
    auto& s = make();
    open(s, app("Tool"));
    std::promise<void> hold;
    // Swapped on the state itself after the scan, before the uninstall starts. It blocks so that
    // the working phase lasts long enough to be looked at, then reports failure.
    s.engines.itemDeleter = [gate = hold.get_future().share()](const fs::path&) {
        gate.wait();
        return false;
    };
    s.uninstall(CleanupReview(s.reviewItems()));
    EXPECT_EQ(s.flow(), UninstallFlow::working);
    s.backToList();  // ignored while working
    EXPECT_EQ(s.flow(), UninstallFlow::working);
    hold.set_value();
    finish(s);
    EXPECT_EQ(appendCalls, 0);
    ASSERT_TRUE(s.result().has_value());
    EXPECT_EQ(s.result()->count, 0);
    EXPECT_EQ(s.result()->failed, std::vector<std::string>{cache.string()});
    EXPECT_EQ(s.resultTitleKey(), "cleanup.result.failed");
}

TEST_F(UninstallStateTest, ResultTitlesAndTheHistoryRecord) {
    struct Case {
        bool withBundle;
        bool failOne;
        std::string title;
    };
    // The title depends on two things: whether the app bundle itself was among the removed items,
    // and whether something failed. A failure wins, even when the bundle has gone.
    const Case cases[] = {
        {true, false, "uninstall.done.title"},
        {false, false, "cleanup.result.success"},
        {true, true, "cleanup.result.partial"},
    };
    for (const auto& c : cases) {
        // The fixture lives through all three rounds, so the record of the round before has to go
        // or the count of one below would not hold.
        records.clear();
        const fs::path cache = home / "Library/Caches/com.acme.Tool";
        const fs::path prefs = home / "Library/Preferences/com.acme.Tool.plist";
        found["Tool"] = {residue(cache, ResidueKind::caches, 30), residue(prefs, ResidueKind::preferences, 5)};
        if (c.withBundle) found["Tool"].push_back(residue("/Applications/Tool.app", ResidueKind::appBundle, 900));
        undeletable.clear();
        // Only the preferences file fails, which leaves the cache and the bundle removed and gives
        // a failed count of 1.
        if (c.failOne) undeletable = {prefs.string()};
        auto& s = make();
        // Before any uninstall there is no result, and the title says so.
        EXPECT_EQ(s.resultTitleKey(), "cleanup.result.empty");
        open(s, app("Tool"));
        s.uninstall();
        finish(s);
        EXPECT_EQ(s.resultTitleKey(), c.title);
        ASSERT_EQ(records.size(), 1u);
        const CleanRecord& r = records.front();
        EXPECT_EQ(r.kind, CleanRecordKind::uninstall);
        EXPECT_EQ(r.itemCount, static_cast<std::int64_t>(r.items.size()));
        EXPECT_EQ(r.failedCount, c.failOne ? 1 : 0);
        EXPECT_EQ(r.freedBytes, s.result()->freed);
        EXPECT_EQ(r.duration, 0);
        EXPECT_FALSE(r.sourceScanID.has_value());
    }
}

TEST_F(UninstallStateTest, AFailedHistoryAppendIsRetriedOnceThenReported) {
    found["Tool"] = {residue(home / "Library/Caches/com.acme.Tool", ResidueKind::caches)};
    {
        // One failure: the second try stores the record, and the user hears nothing of it.
        appendFailures = 1;
        auto& s = make();
        open(s, app("Tool"));
        s.uninstall();
        finish(s);
        EXPECT_EQ(appendCalls, 2);
        EXPECT_EQ(records.size(), 1u);
        EXPECT_TRUE(s.notices().empty());
    }
    {
        appendCalls = 0;
        // Two failures use up both tries. A third call would succeed in this fake, so a count of 2
        // shows that none is made; the notice is all that remains.
        appendFailures = 2;
        auto& s = make();
        open(s, app("Tool"));
        s.uninstall();
        finish(s);
        EXPECT_EQ(appendCalls, 2);
        EXPECT_EQ(s.notices(), std::vector<UninstallNotice>{UninstallNotice::historyNotSaved});
    }
}

// The flag must be up exactly while the privileged runner works. The runner is held in the middle
// so that the test can see the flag set, and then released to see it drop.
TEST_F(UninstallStateTest, AwaitingAuthorizationCoversThePrivilegedStep) {
    ResidueItem::Options admin;
    admin.needsAdmin = true;
    admin.adminTarget = AdminBundleTarget{"/Applications/Tool.app", "com.acme.Tool", "1:2", "1:3"};
    found["Tool"] = {residue("/Applications/Tool.app", ResidueKind::appBundle, 900, admin)};
    std::promise<void> release;
    adminRelease = release.get_future().share();
    // Both ends are prepared before the uninstall starts, because the runner waits on adminRelease
    // as soon as it is called.
    auto started = adminStarted.get_future();
    auto& s = make();
    open(s, app("Tool"));
    s.uninstall();
    // Blocks the main thread until the runner has been entered. The flag reaches the state through
    // the event loop, so it is awaited separately on the next line.
    started.wait();
    ASSERT_TRUE(processEventsUntil([&] { return s.awaitingAuthorization(); }));
    EXPECT_EQ(s.flow(), UninstallFlow::working);
    release.set_value();
    finish(s);
    EXPECT_FALSE(s.awaitingAuthorization());
    EXPECT_EQ(s.resultTitleKey(), "uninstall.done.title");
}

// Every row of the quit dialogue's table.
TEST_F(UninstallStateTest, TheQuitDialogueFollowsItsTable) {
    found["Tool"] = {residue("/Applications/Tool.app", ResidueKind::appBundle, 900)};
    auto handle = std::make_shared<FakeHandle>();
    const LocalApp tool = app("Tool", std::nullopt, true);
    // The blocks below share the handle and the handles map, and each makes its own state. What
    // one block registers stays for the next unless replaced.
    const auto waitPhase = [&](UninstallState& s, auto pred) { return processEventsUntil([&] { return pred(s); }); };

    {
        // select of a running app; requestQuit with nothing found: closed and scanning.
        apps = {tool};
        auto& s = make();
        s.loadApps();
        ASSERT_TRUE(processEventsUntil([&] { return !s.isLoadingApps(); }));
        s.select(tool);
        EXPECT_EQ(s.quitCandidate(), tool);
        EXPECT_EQ(s.quitPhase(), QuitPhase::idle);
        EXPECT_EQ(s.flow(), UninstallFlow::list);
        s.confirmForceQuit();  // only from confirmForce
        EXPECT_EQ(s.quitPhase(), QuitPhase::idle);
        // No handle is registered yet, so the quit request finds nothing to wait for and completes
        // within the call. The list entry loses its running mark, too.
        s.requestQuit();
        EXPECT_FALSE(s.quitCandidate().has_value());
        EXPECT_FALSE(s.apps()[0].isRunning);
        EXPECT_NE(s.flow(), UninstallFlow::list);  // the leftover search started
        EXPECT_EQ(s.target()->name, "Tool");
    }
    {
        // Found: waiting; the graceful quit succeeds: closed and scanning.
        handles["com.acme.Tool"] = handle;
        auto& s = make();
        s.select(tool);
        std::promise<void> hold;
        // Keeps the quit request from finishing, so that the waiting phase can be checked and a
        // second request tried in it.
        handle->gate = hold.get_future().share();
        s.requestQuit();
        EXPECT_EQ(s.quitPhase(), QuitPhase::waiting);
        s.requestQuit();  // only from idle
        hold.set_value();
        ASSERT_TRUE(waitPhase(s, [](UninstallState& x) { return !x.quitCandidate(); }));
        EXPECT_NE(s.flow(), UninstallFlow::list);  // the leftover search started
        EXPECT_EQ(s.target()->name, "Tool");
    }
    {
        // Times out: confirmForce; the forced quit fails: failed; cancel closes.
        handle = std::make_shared<FakeHandle>();
        handle->quitsOnTerm = false;
        handle->quitsOnKill = false;
        handles["com.acme.Tool"] = handle;
        auto& s = make();
        s.select(tool);
        s.requestQuit();
        ASSERT_TRUE(waitPhase(s, [](UninstallState& x) { return x.quitPhase() == QuitPhase::confirmForce; }));
        std::promise<void> hold;
        // Set only now, after the graceful quit has failed, so that it holds the forced quit
        // alone.
        handle->gate = hold.get_future().share();
        s.confirmForceQuit();
        EXPECT_EQ(s.quitPhase(), QuitPhase::waiting);
        hold.set_value();
        ASSERT_TRUE(waitPhase(s, [](UninstallState& x) { return x.quitPhase() == QuitPhase::failed; }));
        // From failed neither request does anything; cancelling is the way out, and it leads back
        // to the list without a scan.
        s.requestQuit();
        s.confirmForceQuit();
        EXPECT_EQ(s.quitPhase(), QuitPhase::failed);
        s.cancelQuit();
        EXPECT_FALSE(s.quitCandidate().has_value());
        EXPECT_EQ(s.quitPhase(), QuitPhase::idle);
        EXPECT_EQ(s.flow(), UninstallFlow::list);
    }
    {
        // confirmForce, the forced quit succeeds: closed and scanning.
        handle = std::make_shared<FakeHandle>();
        handle->quitsOnTerm = false;
        handles["com.acme.Tool"] = handle;
        auto& s = make();
        s.select(tool);
        s.requestQuit();
        ASSERT_TRUE(waitPhase(s, [](UninstallState& x) { return x.quitPhase() == QuitPhase::confirmForce; }));
        s.confirmForceQuit();
        ASSERT_TRUE(waitPhase(s, [](UninstallState& x) { return !x.quitCandidate(); }));
        EXPECT_NE(s.flow(), UninstallFlow::list);  // the leftover search started
        EXPECT_EQ(s.target()->name, "Tool");
    }
    {
        // confirmForce with nothing found any more: closed and scanning.
        handle = std::make_shared<FakeHandle>();
        handle->quitsOnTerm = false;
        handles["com.acme.Tool"] = handle;
        auto& s = make();
        s.select(tool);
        s.requestQuit();
        ASSERT_TRUE(waitPhase(s, [](UninstallState& x) { return x.quitPhase() == QuitPhase::confirmForce; }));
        // The app is looked up again at the forced quit. Having vanished in the meantime, it
        // counts as closed, and no kill is needed.
        handles.clear();
        s.confirmForceQuit();
        EXPECT_FALSE(s.quitCandidate().has_value());
        EXPECT_NE(s.flow(), UninstallFlow::list);  // the leftover search started
        EXPECT_EQ(s.target()->name, "Tool");
    }
    {
        // Cancelled while waiting: the late outcome changes nothing.
        handle = std::make_shared<FakeHandle>();
        handles["com.acme.Tool"] = handle;
        auto& s = make();
        s.select(tool);
        std::promise<void> hold;
        handle->gate = hold.get_future().share();
        s.requestQuit();
        EXPECT_EQ(s.quitPhase(), QuitPhase::waiting);
        // The quit is still held at this point and succeeds only afterwards. Its success must not
        // start the leftover search for a dialogue that is already closed.
        s.cancelQuit();
        hold.set_value();
        ASSERT_TRUE(context->workPool().waitForDone(20000));
        QCoreApplication::processEvents();
        EXPECT_FALSE(s.quitCandidate().has_value());
        EXPECT_EQ(s.flow(), UninstallFlow::list);
    }
    {
        // uninstall() finds the target running: the dialogue opens and the
        // uninstall resumes once the app has quit.
        handle = std::make_shared<FakeHandle>();
        handles["com.acme.Tool"] = handle;
        auto& s = make();
        // The app is marked as not running, yet a handle exists for its id. select() goes by the
        // mark and opens it, while uninstall() asks the handle finder and so notices that it runs.
        open(s, app("Tool"));
        s.uninstall();
        EXPECT_EQ(s.quitCandidate()->name, "Tool");
        EXPECT_EQ(s.flow(), UninstallFlow::detail);
        s.requestQuit();
        finish(s);
        EXPECT_EQ(s.resultTitleKey(), "uninstall.done.title");
    }
    {
        // Deselecting the bundle skips the running check; no bundle id never asks.
        handles["com.acme.Tool"] = std::make_shared<FakeHandle>();
        found["Tool"].push_back(residue(home / "Library/Caches/com.acme.Tool", ResidueKind::caches));
        auto& s = make();
        open(s, app("Tool"));
        // The first leftover is the bundle. With only the cache selected the app may keep running.
        s.toggle(s.residues()[0]);
        s.uninstall();
        EXPECT_FALSE(s.quitCandidate().has_value());
        finish(s);
        auto& t = make();
        // The bundle is selected again and the handle is still registered, but without an id there
        // is nothing to look it up by. The leftovers are still found, as the fake goes by name.
        LocalApp anonymous = app("Tool");
        anonymous.bundleID.reset();
        open(t, anonymous);
        t.uninstall();
        EXPECT_FALSE(t.quitCandidate().has_value());
        finish(t);
    }
}

// A desktop app takes other routes than a bundle: its own handle finder, its own remover, and the
// trash for its data. The order matters as well, since the remover may run only after the app has
// quit.
TEST_F(UninstallStateTest, ARunningDesktopAppQuitsBeforeItsFormatsToolRunsAndItsDataGoesToTheTrash) {
    DesktopApp flatpak;
    flatpak.kind = DesktopAppKind::flatpak;
    flatpak.id = "org.example.Paint";
    flatpak.name = "Paint";
    flatpak.deployment = home / ".local/share/flatpak/app/org.example.Paint";
    LocalApp paint = DesktopApps::localApp(flatpak, false);
    const fs::path data = home / ".var/app/org.example.Paint";
    found["Paint"] = {residue(paint.url, ResidueKind::appBundle, 100), residue(data, ResidueKind::containers, 5)};
    auto handle = std::make_shared<FakeHandle>();
    engines.desktopHandleFinder = [&](const DesktopApp& a) -> std::shared_ptr<RunningAppHandle> {
        return a.id == "org.example.Paint" ? handle : nullptr;
    };
    std::vector<std::string> removedWhileRunning;
    std::vector<std::string> removals;
    std::vector<std::string> trashed;
    engines.desktopRemover = [&](const DesktopApp& a) {
        std::lock_guard lock(mutex);
        removals.push_back(a.id);
        // Notes the handle's state at the moment of removal; checking it after the end could not
        // tell which came first.
        if (!handle->isTerminated()) removedWhileRunning.push_back(a.id);
        return DesktopAppRemoval::Outcome{DesktopAppRemoval::Outcome::Kind::removed, {}, {}};
    };
    engines.itemTrasher = [&](const ResidueItem& item) {
        std::lock_guard lock(mutex);
        trashed.push_back(item.url().string());
        return true;
    };
    auto& s = make();
    open(s, paint);
    // The same two items that are removed below, each shown with the method that will be used on
    // it.
    EXPECT_EQ(s.reviewItems(), (std::vector<CleanupReviewItem>{{paint.url, 100, "uninstall.removal.flatpak"},
                                                               {data, 5, "cleanup.method.trash"}}));

    // Still running: the quit dialogue, and nothing removed.
    s.uninstall();
    ASSERT_TRUE(s.quitCandidate().has_value());
    EXPECT_EQ(s.flow(), UninstallFlow::detail);
    EXPECT_TRUE(removals.empty());

    s.requestQuit();
    finish(s);
    EXPECT_EQ(removals, (std::vector<std::string>{"org.example.Paint"}));
    EXPECT_TRUE(removedWhileRunning.empty());
    EXPECT_EQ(trashed, (std::vector<std::string>{data.string()}));
    // The permanent deleter and the bundle remover both write to this list, so empty rules out
    // both.
    EXPECT_TRUE(deleted.empty());  // never a bundle's permanent removal
    EXPECT_EQ(s.resultTitleKey(), "uninstall.done.title");
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].items.size(), 2u);
    EXPECT_EQ(records[0].items[0].method, "uninstall");  // by its format's tool
    EXPECT_EQ(records[0].items[1].method, "trash");
}

}  // namespace UninstallStateTest
}  // namespace tessary
