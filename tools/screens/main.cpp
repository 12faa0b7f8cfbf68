// tessary-screens: renders every screen in representative states to PNG
// files, from fixture state in a temporary folder, so that the screens can be
// looked at side by side. A developer tool; never shipped.
//
//   tessary-screens --out DIR [--lang CODE]
//   tessary-screens --stall TREE
//   tessary-screens --play CLIP [--seconds N]
//   tessary-screens --folder-stall FOLDER [--groups N]
//   tessary-screens --photo-grid COUNT
//
// Without --lang it renders English and German. Files go to DIR/<lang>/.
// --stall is the main-thread benchmark: the window open on the disk-cleanup
// section, a quick scan of TREE/home (and TREE/root, as bench/gen-home.py
// lays them out), and a timer that notes how late its ticks come; it prints
// the longest stall while the scan runs and when its result is shown.

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FolderScreens.h"
#include "InsightsScreens.h"
#include "PhotoReviewScreens.h"
#include "PhotoScreens.h"
#include "RepairCropScreens.h"
#include "ScreenCapture.h"
#include "UninstallScreens.h"
#include "VideoScreens.h"
#include "app/AppSession.h"
#include "app/settings/UpdateService.h"
#include "app/settings/UpdaterController.h"
#include "app/shell/CleanupHistoryState.h"
#include "app/shell/FolderNoticeState.h"
#include "app/video/VideoToolRecord.h"
#include "core/clean/AdminScriptRunner.h"
#include "core/clean/FileCleaner.h"
#include "core/history/CleanRecordHistoryStore.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "core/insights/DeepSessionStore.h"
#include "core/support/Environment.h"
#include "core/support/Settings.h"
#include "ui/components/CleanupReviewSheet.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/SecondaryButton.h"
#include "ui/disk/CleanHistorySection.h"
#include "ui/disk/CleanHistorySheet.h"
#include "ui/disk/CleanupDetailsView.h"
#include "ui/disk/DiskCleanupHomeView.h"
#include "ui/disk/DoneView.h"
#include "ui/disk/FDAScanBanner.h"
#include "ui/disk/HomeView.h"
#include "ui/disk/PlanView.h"
#include "ui/disk/ScanProgressView.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/ShellStates.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/ThemeStyle.h"

namespace fs = std::filesystem;
using namespace tessary;

namespace {

using screens::save;
using screens::settle;

// Builds a bare history record; callers add items, failures and a tool name afterwards. One
// `items` number fills both the file and the item count. The age is counted in whole 24-hour steps
// back from now, so record(4, ...) is dated 96 hours ago whatever the time of day.
CleanRecord record(int daysAgo, std::int64_t freed, std::int64_t items, std::optional<CleanRecordKind> kind) {
    CleanRecord r;
    r.date = std::chrono::system_clock::now() - std::chrono::hours(24 * daysAgo);
    r.freedBytes = freed;
    r.fileCount = items;
    r.itemCount = items;
    r.kind = kind;
    return r;
}

// One fixture run of the window's states over a home in `root`.
struct Fixture {
    // Sets one scene up in a fixed order: folders, settings, the history file on disk, the session
    // over them, the canned engines, then the history state and the shell. The history has to be
    // in its file before CleanupHistoryState is built over that path, and the engines have to be
    // replaced before the session is first asked for disk facts.
    explicit Fixture(const fs::path& root, std::vector<CleanRecord> history, NavSection nav) {
        env.home = root / "home";
        env.systemRoot = root / "root";
        env.dataHome = root / "data";
        env.cacheHome = root / "cache";
        env.stateHome = root / "state";
        // The resources are the one part taken from the real machine, because the fixture creates
        // no resource folder of its own. The five folders above all lie under `root`, so a scene
        // reads and writes its own tree.
        env.resources = Environment::fromMachine().resources;
        for (const auto& d : {env.home, env.systemRoot, env.dataHome, env.cacheHome, env.stateHome}) {
            fs::create_directories(d);
        }
        settings = std::make_shared<MemorySettings>();
        const auto historyFile = CleanRecordHistoryStore::defaultURL(env);
        // Callers list their records newest first, and the file is appended to from the back, so
        // it grows in the order real cleanups would have written it. With diskHistory() the record
        // of day 8 is appended first and the one of day 0 last.
        for (auto it = history.rbegin(); it != history.rend(); ++it) {
            (void)CleanRecordHistoryStore(historyFile).append(*it);
        }
        AppSession::Options options;
        options.environment = env;
        options.isolated = true;
        options.settings = settings;
        options.cleanupHistoryFile = historyFile;
        session = std::make_unique<AppSession>(DeepSessionStore(root / "report/deep-report.json"), options);
        // Fixed volume figures keep the pictures the same on machines with different disks. The
        // probe has to be in place before refreshDiskInfo() below.
        session->scan().engines.volumeProbe = [] {
            return DiskScanState::VolumeInfo{"/home", 994'662'584'320, 412'000'000'000, 532'000'000'000};
        };
        // The defaults let a scene start with nothing in its way: disk access granted, a service
        // configured, an administrator prompt available. A scene about the opposite replaces the
        // checker after construction, as renderDeepNotConfigured() and renderQuickReview() do.
        session->fda().engines.fdaChecker = [] { return true; };
        session->report().engines.serviceConfigured = [] { return true; };
        session->clean().engines.adminPromptAvailable = [] { return true; };
        session->scan().refreshDiskInfo();
        session->navigation().selectNav(nav);
        history_ = std::make_unique<CleanupHistoryState>(historyFile);
        shell = std::make_unique<ShellStates>(*session, *history_, *settings);
        shell->setUninstall(&session->uninstall());
        shell->setPhotos(&session->photos(), &session->folder());
        shell->setVideoCrop(&session->videoCrop());
    }

    // Alternates between waiting for loads and letting the event loop run. One wait would not do:
    // a load that begins while settle() handles events is picked up by the next of the 20 rounds.
    // Call it after a change that makes a view read the history again, and before saving the
    // picture.
    void waitForHistory() {
        for (int i = 0; i < 20; ++i) {
            history_->waitForLoads(std::chrono::seconds(5));
            settle();
        }
    }

    // The order of these members matters. They are destroyed from last to first, so the shell goes
    // before the history state, the session and the settings it was built over. Moving `shell` up
    // would leave it standing while the objects passed to it are already gone.
    Environment env;
    std::shared_ptr<MemorySettings> settings;
    std::unique_ptr<AppSession> session;
    std::unique_ptr<CleanupHistoryState> history_;
    std::unique_ptr<ShellStates> shell;
};

// An updater that never checks: it only answers whether a check could start.
class StillUpdater final : public UpdaterController {
public:
    // The two flags give the three states the updates tab is drawn in: (true) is ready to check,
    // (false) is configured but unable to start a check, as while one is running, and (false,
    // false) has no feed configured.
    explicit StillUpdater(bool canCheck, bool configured = true) : canCheck_(canCheck), configured_(configured) {}
    void start(UpdaterDelegate&) override {}
    bool automaticallyChecksForUpdates() const override { return true; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    bool canCheckForUpdates() const override { return canCheck_; }
    bool configured() const override { return configured_; }
    // The observer is told the value once, at once, and is not kept: `canCheck_` is fixed at
    // construction, so there is no later change to report.
    void observeCanCheck(std::function<void(bool)> observer) override { observer(canCheck_); }
    void checkForUpdates() override {}

private:
    bool canCheck_;
    bool configured_;
};

// Draws the settings tabs from one fixture that is changed as it goes, so the order of the blocks
// matters: the pictures of the default state come first, then access is withdrawn and settings are
// altered for the last two.
int renderSettings(const fs::path& root, const fs::path& out) {
    int failures = 0;
    Fixture fx(root / "settings", {}, NavSection::home);
    UpdateService updates(std::make_unique<StillUpdater>(true), {});
    UpdateService checking(std::make_unique<StillUpdater>(false), {});
    const char* names[] = {"general", "media", "permissions", "updates"};
    // The tab number is also the index into `names`, so the two have to stay in step. The literal
    // 3 used further down is the updates tab, and 1 and 2 in the last loop are media and
    // permissions.
    for (int tab = 0; tab < 4; ++tab) {
        SettingsView view(fx.session->settings(), updates, tab);
        view.resize(SettingsView::kWindowSize);
        // save() answers whether the file was written, so its negation adds 1 for a failure and 0
        // otherwise. The render functions pass such counts upwards until main() turns the total
        // into the exit status.
        failures += !save(view, out / ("settings-" + std::string(names[tab]) + ".png"));
    }
    {
        SettingsView view(fx.session->settings(), checking, 3);
        view.resize(SettingsView::kWindowSize);
        failures += !save(view, out / "settings-updates-checking.png");
    }
    {
        UpdateService noFeed(std::make_unique<StillUpdater>(false, false), {});
        SettingsView view(fx.session->settings(), noFeed, 3);
        view.resize(SettingsView::kWindowSize);
        failures += !save(view, out / "settings-updates-no-feed.png");
    }
    // Replacing the checker alone changes nothing that was already worked out, so the settings
    // state is told to ask again before the permissions tab is drawn.
    fx.session->fda().engines.fdaChecker = [] { return false; };
    fx.session->settings().refreshFdaGranted();
    // These are written straight to the store under their raw keys, past the settings state, so
    // the keys and the value texts have to match what the app reads. If a key is renamed there,
    // the media picture falls back to the default look.
    fx.settings->setValue("photo.sim", std::string("strict"));
    fx.settings->setValue("video.compressQuality", std::string("sd540"));
    fx.settings->setValue("folder.video.deleteValidatedOriginal", true);
    for (const auto& [tab, name] : {std::pair{1, "media-changed"}, std::pair{2, "permissions-denied"}}) {
        SettingsView view(fx.session->settings(), updates, tab);
        view.resize(SettingsView::kWindowSize);
        failures += !save(view, out / ("settings-" + std::string(name) + ".png"));
    }
    return failures;
}

// Four rows chosen for their shapes: two deletion methods, a file name long enough to wrap, a path
// outside `home`, and sizes from 4,200 bytes to 1.48 GB. Together they come to 2,396,504,200
// bytes. The paths are only text here; nothing is created at them.
CleanupReview sampleReview(const fs::path& home) {
    return CleanupReview({
        {home / "Library/Caches/com.example.editor", 1'480'000'000, "cleanup.method.permanent"},
        {home / "Movies/Holiday 2023/clip-0001-with-a-rather-long-name-that-wraps-onto-a-second-line.mov", 820'500'000,
         "cleanup.method.trash"},
        {home / "Library/Application Support/Example/Logs", 96'000'000, "cleanup.method.permanent"},
        {"/var/tmp/example-cache", 4'200, "cleanup.method.permanent"},
    });
}

// Holds the privileged step of a cleanup until released, so that the
// progress screen can be caught waiting for the password prompt.
class GatedRunner final : public AdminScriptRunner {
public:
    // `release` has to be declared before `released`: members are initialised in declaration
    // order, and the second takes its future from the first. set_value() may be called only once,
    // after which run() no longer blocks.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Blocks the calling thread until `release` is fulfilled, then reports success with empty
    // output and no script run. The main thread does the releasing, so this must be called on
    // another thread, or the two would wait for each other.
    AdminRunResult run(std::string_view, std::string_view) const override {
        released.wait();
        return AdminRunResult::output("");
    }
};

// Polls `done` while keeping the event loop alive, which queued results from worker threads need
// in order to arrive. 2000 rounds with a 5 ms sleep give it at least 10 seconds. The condition is
// asked once more at the end, so the answer is false only if it still does not hold.
bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Makes a scan result with something real behind it: the folder exists and holds one file of 64
// bytes, so a cleanup has something to remove, while the size shown is whatever the caller passes.
// That lets a picture show 1.48 GB without writing it.
ScanItem fixtureItem(const fs::path& folder, const std::string& name, std::int64_t size, std::string detail = {}) {
    fs::create_directories(folder);
    std::ofstream(folder / "data.bin") << std::string(64, 'x');
    ScanItem item;
    item.url = FileUrl::directory(folder);
    item.name = name;
    item.detail = std::move(detail);
    item.size = size;
    item.fileCount = 1;
    return item;
}

// A quick result with a few caches, two of which the cleanup cannot remove.
std::vector<ScanGroup> quickGroups(const fs::path& home) {
    return {
        {GroupKind::systemCache,
         {fixtureItem(home / "Library/Caches/com.example.editor", "Example Editor", 1'480'000'000, "App cache"),
          fixtureItem(home / "Library/Caches/com.example.browser", "Example Browser", 612'000'000),
          fixtureItem(home / "Library/Containers/com.example.locked", "Locked container", 12'000'000)}},
        {GroupKind::devCache,
         {fixtureItem(home / ".cache/pip", "pip cache", 380'000'000, "Python packages"),
          fixtureItem(home / ".cache/locked-npm", "npm cache", 96'000'000)}},
    };
}

// Cleans every path but the "locked" ones, which fail as not permitted.
void lockSome(AppSession& session) {
    // The original function is copied out first and captured by value. The wrapper would otherwise
    // call whatever sits in the slot, which by then is the wrapper itself, and recurse without
    // end.
    auto remove = session.clean().engines.cleanServices.files.remove;
    session.clean().engines.cleanServices.files.remove =
        [remove](const FileCleaner::Entry& entry) -> std::expected<void, Error> {
        // The test looks for the word anywhere in the path. Of the quickGroups() folders it
        // matches `com.example.locked` (12 MB) and `locked-npm` (96 MB), and lets the other three
        // through. A scene folder whose own name contained the word would make every removal fail.
        if (entry.path.string().find("locked") != std::string::npos) {
            return std::unexpected(Error::fromErrno(EACCES, "remove", entry.path.string()));
        }
        return remove(entry);
    };
}

// Replaces the scanner with one that hands back the prepared groups, then starts a scan the normal
// way so the session passes through its real states. The groups are captured by value because the
// scanner may be called after the caller's copy is gone. Returns once the flow has reached the
// diagnosis, or after waitFor() gives up.
void quickScan(AppSession& session, std::vector<ScanGroup> groups) {
    session.scan().engines.quickScanner = [groups](const DiskScanState::ScanProgress&, std::stop_token) {
        return groups;
    };
    session.scan().startQuickScan("screens");
    waitFor([&] { return session.navigation().flow() == ScanFlow::diagnosis(); });
}

// A video tool's run as its record reads: a file that took its original's
// place carries the original's size; a failure carries the tool's reason.
CleanRecord videoRun(int daysAgo, const std::string& tool, const std::string& method,
                     std::vector<VideoToolRecord::File> files, std::vector<VideoToolRecord::Failure> failures) {
    // make() hands back its record in a wrapper that is dereferenced here without a test, so a run
    // built by this function has to be one that make() accepts. The runs in diskHistory() each
    // carry at least one file or one failure.
    VideoToolRecord::Run run;
    run.tool = tool;
    run.method = method;
    run.files = std::move(files);
    run.failures = std::move(failures);
    run.took = std::chrono::seconds(95);
    run.at = std::chrono::system_clock::now() - std::chrono::hours(24 * daysAgo);
    return *VideoToolRecord::make(run);
}

// Builds nine records, one a day from today back to day 8, newest first as Fixture expects. `home`
// is only used to spell out paths, so it has to be the same folder the fixture will call its home;
// nothing has to exist there.
std::vector<CleanRecord> diskHistory(const fs::path& home) {
    // The totals agree with the items below: 1,480,000,000 + 612,000,000 + 0 = 2,092,000,000 bytes
    // over three items. The item that could not be removed is not one of the three; it appears as
    // the single failure, which `failedCount` has to match.
    CleanRecord partial = record(0, 2'092'000'000, 3, CleanRecordKind::disk);
    partial.items = {{"Example Editor", (home / ".cache/example-editor").string(), 1'480'000'000, "delete", {}},
                     {"Example Browser", (home / ".cache/example-browser").string(), 612'000'000, "delete", {}},
                     {"Build output", (home / "Projects/app/build").string(), 0, "containerContents", {}}};
    partial.failedCount = 1;
    CleanFailure busy;
    busy.name = "Locked container";
    busy.path = (home / ".local/share/example-locked").string();
    busy.reason = CleanFailure::Reason::permission;
    partial.failures = std::vector<CleanFailure>{busy};
    CleanRecord uninstall = record(1, 812'000'000, 1, std::nullopt);
    uninstall.items = {{"Example App", "/opt/example-app", 812'000'000, "uninstall", {}}};
    CleanRecord slim = record(4, 1'180'000'000, 3, CleanRecordKind::video);
    slim.tool = "videoCompress";
    const fs::path movies = home / "Videos/Holiday 2023";
    // The crop tool's and the repair tool's runs: one video failed with the
    // tool's reason, a copy that took its original's place under the
    // original's name, a whole run that failed, a copy larger than before.
    const std::string encodeFailed = L("folder.fail.encodeFailed");
    return {partial,
            uninstall,
            videoRun(2, "videoCrop", "crop", {{movies / "Trailer.mp4", 2'310'000'000, 2'660'000'000}},
                     {{movies / "Broadcast news.mp4", encodeFailed}}),
            record(3, 0, 0, std::nullopt),
            slim,
            record(5, 512'000'000, 12, CleanRecordKind::photos),
            videoRun(6, "videoRepair", "repair", {{movies / "Concert.mov", 402'000'000, 405'000'000}}, {}),
            videoRun(7, "videoCrop", "crop", {},
                     {{movies / "Film night.mov", encodeFailed}, {movies / "Phone.mp4", encodeFailed}}),
            videoRun(8, "videoCrop", "crop", {{movies / "Interview.mp4", 2'720'000'000, 2'660'000'000}}, {})};
}

// The disk-cleanup home over a history and saved scans, the archive open.
int renderDiskHome(const fs::path& root, const fs::path& out) {
    int failures = 0;
    Fixture fx(root / "disk-home", diskHistory(root / "disk-home/home"), NavSection::smartScan);
    // The home folder is set through a free function, so the value outlives the scene that set it.
    // A scene that shows paths sets its own right after its fixture, or it would still have the
    // folder of the scene before.
    setHomeFolder(fx.env.home);
    quickScan(*fx.session, quickGroups(fx.env.home));
    // The finished scan leaves the flow at the diagnosis. Showing the overview on top of that,
    // without resetting the flow, is what gives the first picture its current task.
    fx.session->navigation().showDiskOverview();
    MainWindow window(*fx.shell, LocalizationManager::shared());
    window.show();
    fx.waitForHistory();
    failures += !save(window, out / "disk-home-current-task.png");
    // Setting the flow to idle takes the current task away, so the second picture shows the
    // archive alone. The list is expanded only after the history has been waited for, and
    // expanding it is followed by another wait.
    fx.session->navigation().setFlow(ScanFlow::idle());
    fx.waitForHistory();
    if (auto* home = window.detail()->findChild<DiskCleanupHomeView*>()) home->setScansExpanded(true);
    fx.waitForHistory();
    failures += !save(window, out / "disk-home-archive.png");
    return failures;
}

// The disk-cleanup home where no AI service address is set: the deep
// analysis says so before anything starts.
int renderDeepNotConfigured(const fs::path& root, const fs::path& out) {
    Fixture fx(root / "disk-no-ai", {}, NavSection::smartScan);
    setHomeFolder(fx.env.home);
    // This has to come after the fixture, whose constructor installs a checker that says yes, and
    // before the window is built over the session.
    fx.session->report().engines.serviceConfigured = [] { return false; };
    MainWindow window(*fx.shell, LocalizationManager::shared());
    window.show();
    fx.waitForHistory();
    return !save(window, out / "disk-home-ai-not-configured.png");
}

// The quick review with the Full Disk Access banner over its groups.
int renderQuickReview(const fs::path& root, const fs::path& out) {
    int failures = 0;
    Fixture fx(root / "disk-review", {}, NavSection::smartScan);
    setHomeFolder(fx.env.home);
    fs::create_directories(fx.env.home / "Library/Mail");
    quickScan(*fx.session, quickGroups(fx.env.home));
    // Access is withdrawn only after the quick scan has finished, so the groups are complete and
    // the banner appears over a full review. The recheck is needed because swapping the checker
    // does not by itself update the blocked state.
    fx.session->fda().engines.fdaChecker = [] { return false; };
    fx.session->fda().recheckFDABlocked();
    MainWindow window(*fx.shell, LocalizationManager::shared());
    failures += !save(window, out / "disk-quick-review.png");
    return failures;
}

// The quick scan under way.
int renderScanProgress(const fs::path& root, const fs::path& out) {
    int failures = 0;
    Fixture fx(root / "disk-progress", {}, NavSection::smartScan);
    setHomeFolder(fx.env.home);
    fx.session->navigation().setCleanMode(CleanMode::quick);
    // The flow is set by hand and no scan is started, so the screen stays at this step for as long
    // as the picture takes instead of racing a worker that might finish first.
    fx.session->navigation().setFlow(ScanFlow::scanning(L("scan.step.devCache")));
    // A scan started from the section hides its overview; without that the
    // window would show the disk-cleanup home over the running scan.
    fx.session->navigation().setDiskOverviewVisible(false);
    MainWindow window(*fx.shell, LocalizationManager::shared());
    failures += !save(window, out / "disk-scan-progress.png");
    return failures;
}

// The quick plan, then its cleanup waiting for the administrator prompt.
int renderCleanProgress(const fs::path& root, const fs::path& out) {
    int failures = 0;
    Fixture fx(root / "disk-clean", {}, NavSection::smartScan);
    setHomeFolder(fx.env.home);
    // The runner is shared: the session's engines hold it for the cleanup, while this function
    // keeps its own pointer to open the gate later.
    auto runner = std::make_shared<GatedRunner>();
    fx.session->clean().engines.adminRunner = runner;
    auto groups = quickGroups(fx.env.home);
    // A system cache, removed by the privileged step.
    ScanItem system = fixtureItem(fx.env.systemRoot / "Library/Caches/com.example.system", "System cache", 220'000'000);
    // This marks the item for the privileged step. None of the quickGroups() items carries the
    // mark, so without it the cleanup would have nothing to ask the administrator for, and the
    // wait below would run until it timed out.
    system.adminCleanup = AdminCleanupAction::removeContents;
    groups[0].items.push_back(system);
    quickScan(*fx.session, groups);
    fx.session->quickSelection().proceedToQuickPlan();
    MainWindow window(*fx.shell, LocalizationManager::shared());
    failures += !save(window, out / "disk-plan-quick.png");
    fx.session->clean().startClean();
    // The progress is empty until the cleanup has reported for the first time, hence the test of
    // `p` before looking at its flag.
    waitFor([&] {
        const auto& p = fx.session->clean().cleanProgress();
        return p && p->awaitingAuthorization;
    });
    // The progress screen redraws a few times a second.
    const auto redraw = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    // Spends 400 ms in the event loop rather than in a plain sleep, because the redraw itself is
    // driven by events. Sleeping would leave the screen as it was before the prompt state arrived.
    waitFor([&] { return std::chrono::steady_clock::now() > redraw; });
    failures += !save(window, out / "disk-clean-progress-admin.png");
    // The gate has to be opened before waiting for the end: the worker is parked inside
    // GatedRunner::run() and the flow cannot reach done without it. Leaving it closed would also
    // keep the worker waiting while the fixture is torn down.
    runner->release.set_value();
    waitFor([&] { return fx.session->navigation().flow() == ScanFlow::done(); });
    (void)fx.session->waitForPendingWrites(std::chrono::seconds(10));
    return failures;
}

// A cleanup that could not remove everything, and its details.
int renderDone(const fs::path& root, const fs::path& out) {
    int failures = 0;
    Fixture fx(root / "disk-done", {}, NavSection::smartScan);
    setHomeFolder(fx.env.home);
    // The failing remover has to be installed before startClean(), since that is the run whose
    // partial result is drawn.
    lockSome(*fx.session);
    quickScan(*fx.session, quickGroups(fx.env.home));
    fx.session->quickSelection().proceedToQuickPlan();
    fx.session->clean().startClean();
    waitFor([&] { return fx.session->navigation().flow() == ScanFlow::done(); });
    MainWindow window(*fx.shell, LocalizationManager::shared());
    failures += !save(window, out / "disk-done-partial.png");
    if (auto* done = window.detail()->findChild<DoneView*>()) {
        // The button is clicked by the name of its slot, which runs the same handler as a real
        // click without needing a mouse position. settle() then gives the details time to open
        // before they are asked for.
        QMetaObject::invokeMethod(done->detailsButton(), "click");
        settle();
        if (auto* details = done->openDetails()) failures += !save(*details, out / "disk-done-details.png");
    }
    (void)fx.session->waitForPendingWrites(std::chrono::seconds(10));
    return failures;
}

// The cleanup history: every record, one record open, a damaged file.
int renderHistory(const fs::path& root, const fs::path& out) {
    int failures = 0;
    Fixture fx(root / "disk-history", diskHistory(root / "disk-history/home"), NavSection::smartScan);
    setHomeFolder(fx.env.home);
    CleanHistorySheet all(*fx.history_, std::nullopt);
    all.resize(CleanHistorySheet::kSize);
    all.show();
    fx.waitForHistory();
    failures += !save(all, out / "disk-history-all.png");
    const auto records = diskHistory(fx.env.home);
    // A sheet for one record is opened by the record's id, so the records are read back from the
    // file the sheets themselves use. If the file cannot be read or holds nothing, the two
    // single-record pictures are left out.
    auto loaded = CleanRecordHistoryStore(fx.session->context().cleanupHistoryFile()).load();
    if (loaded && !loaded->empty()) {
        CleanHistorySheet one(*fx.history_, loaded->front().id);
        one.resize(CleanHistorySheet::kSize);
        one.show();
        fx.waitForHistory();
        failures += !save(one, out / "disk-history-record.png");
        // Picks the crop run of day 2, which has one finished file and one failed one. The crop
        // run of day 7 has two failures and the other video runs have none, so adding a video run
        // with a single failure could change which record is drawn.
        const auto crop = std::ranges::find_if(
            *loaded, [](const CleanRecord& r) { return r.kind == CleanRecordKind::video && r.failedCount == 1; });
        if (crop != loaded->end()) {
            CleanHistorySheet video(*fx.history_, crop->id);
            video.resize(CleanHistorySheet::kSize);
            video.show();
            fx.waitForHistory();
            failures += !save(video, out / "disk-history-video.png");
        }
    }
    // This comes last because it destroys the history the sheets above read. The stream is a
    // temporary, so it is flushed and closed at the end of the statement, before the next sheet
    // loads the file.
    std::ofstream(fx.session->context().cleanupHistoryFile(), std::ios::trunc) << "{ damaged";
    CleanHistorySheet damaged(*fx.history_, std::nullopt);
    damaged.resize(CleanHistorySheet::kSize);
    damaged.show();
    fx.waitForHistory();
    failures += !save(damaged, out / "disk-history-damaged.png");
    return failures;
}

// The Full Disk Access banner, blocked and then granted.
int renderFdaBanner(const fs::path& root, const fs::path& out) {
    int failures = 0;
    Fixture fx(root / "disk-fda", {}, NavSection::smartScan);
    for (const char* p : {"Library/Containers", "Library/Application Support/MobileSync/Backup", "Library/Mail"}) {
        fs::create_directories(fx.env.home / p);
    }
    bool granted = false;
    // The checker captures `granted` by reference, so flipping the variable later changes its
    // answer without installing a new one. The same banner object is drawn twice and shows the
    // change from blocked to granted, not a fresh start in the second state.
    fx.session->fda().engines.fdaChecker = [&granted] { return granted; };
    fx.session->fda().recheckFDABlocked();
    FDAScanBanner banner(fx.session->fda(), fx.session->scan());
    banner.resize(760, 80);
    failures += !save(banner, out / "fda-banner-blocked.png");
    granted = true;
    fx.session->fda().recheckFDABlocked();
    failures += !save(banner, out / "fda-banner-granted.png");
    return failures;
}

// The scenes below each build their fixture in a subfolder of their own under `root`, so a file
// that one of them removes or damages is not seen by the next.
int renderDisk(const fs::path& root, const fs::path& out) {
    int failures = renderDiskHome(root, out);
    failures += renderDeepNotConfigured(root, out);
    failures += renderQuickReview(root, out);
    failures += renderScanProgress(root, out);
    failures += renderCleanProgress(root, out);
    failures += renderDone(root, out);
    failures += renderHistory(root, out);
    failures += renderFdaBanner(root, out);
    return failures;
}

// The window with the history sheet open from its home page, the sheet drawn
// centred over the window it dims (the sheet is a window of its own).
bool saveWithSheet(MainWindow& window, const fs::path& file) {
    // The cast is on the detail widget itself, not on its children, so this works only while the
    // home page is the page shown. On another page it answers false and writes no file.
    auto* home = qobject_cast<HomeView*>(window.detail());
    if (home == nullptr) return false;
    emit home->historyRequested(QString());
    QWidget* sheet = window.openSheet();
    if (sheet == nullptr) return false;
    settle();
    // grab() draws the window and its child widgets, not other top-level windows, so the sheet has
    // to be grabbed separately and painted in.
    QPixmap picture = window.grab();
    // Half of the difference in size centres the sheet: in a window 1000 wide a sheet of 600
    // starts at 200. The painter is a temporary that ends with this statement, which it must,
    // because the pixmap is saved further down and should not have an active painter then.
    QPainter(&picture).drawPixmap((window.width() - sheet->width()) / 2, (window.height() - sheet->height()) / 2,
                                  sheet->grab());
    // Closing the sheet lets the window drop its dimming, so that later pictures of the same
    // window are not darkened. The pointer is not used after this.
    sheet->close();
    settle();
    const bool ok = picture.save(QString::fromStdString(file.string()), "PNG");
    std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "wrote" : "could not write", file.c_str());
    return ok;
}

int renderLanguage(const std::string& lang, const fs::path& out) {
    // The language is switched before anything else because the texts are looked up with L() while
    // fixtures and widgets are being built; what was built under the previous language would keep
    // its words.
    LocalizationManager::setCurrentCode(lang);
    LocalizationManager::shared().setLanguage(lang);
    fs::create_directories(out);
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    int failures = 0;

    // The two cleanups the home page lists are the whole history, so that
    // "Freed recently" (every record) is what the first row freed: the
    // Photos cleanup moved its files to the Trash and freed nothing.
    CleanRecord photos = record(5, 0, 2, CleanRecordKind::photos);
    // The trashed total follows from the two items: the original of the first (6,300,000 bytes)
    // went to the Trash, not its compressed copy, and the second went whole (505,700,000), which
    // makes 512,000,000.
    photos.trashedBytes = 512'000'000;
    // This spells out the home that the fixture in `root / "home-history"` will have further down.
    // The two have to be changed together, or the history would name files outside the home of the
    // window that shows it.
    const fs::path pictures = root / "home-history/home/Pictures/2024";
    photos.items = {{.name = "IMG_0042.heic",
                     .path = (pictures / "IMG_0042.heic").string(),
                     .size = 2'100'000,
                     .method = "compress",
                     .originalSize = 6'300'000,
                     .originalPath = (pictures / "IMG_0042.JPG").string(),
                     .originalWent = "trash"},
                    {.name = "Screenshot 2024-05-02.png",
                     .path = (pictures / "Screenshot 2024-05-02.png").string(),
                     .size = 505'700'000,
                     .method = "trash",
                     .went = "trash"}};
    const std::vector<CleanRecord> history = {record(0, 3'421'000'000, 128, CleanRecordKind::disk), photos};
    for (const NavSection nav : {NavSection::home, NavSection::smartScan, NavSection::photos, NavSection::uninstall}) {
        Fixture fx(root / ("window-" + std::string(rawValue(nav))), {}, nav);
        setHomeFolder(fx.env.home);
        MainWindow window(*fx.shell, LocalizationManager::shared());
        fx.waitForHistory();
        failures += !save(window, out / ("window-" + std::string(rawValue(nav)) + ".png"));
    }
    {
        // Folder variables the program did not use, told above the screen.
        Fixture fx(root / "window-folder-notice", {}, NavSection::home);
        setHomeFolder(fx.env.home);
        // Two notices, one without a last path and one that names a `.git` folder there, so both
        // forms appear in one picture. They are declared before the window and so are destroyed
        // after it.
        FolderNoticeState notices({
            {"XDG_CACHE_HOME", fx.env.home, fx.env.home / ".cache", {}},
            {"XDG_STATE_HOME", fx.env.home / "projects", fx.env.home / ".local/state",
             fx.env.home / "projects/site/.git"},
        });
        MainWindow window(*fx.shell, LocalizationManager::shared());
        window.setFolderNotices(notices);
        fx.waitForHistory();
        failures += !save(window, out / "window-folder-notice.png");
    }
    {
        Fixture fx(root / "home-history", history, NavSection::home);
        // The Smart Scan cleaned today, so its scan ran today.
        const double today = std::chrono::duration<double>(history.front().date.time_since_epoch()).count();
        fx.settings->setValue("lastCleanableBytes", std::int64_t{7'340'000'000});
        fx.settings->setValue("lastScanDate", today);
        fx.settings->setValue("lastDiskResultDate", today);
        fx.settings->setValue("photo.lastReclaimable", std::int64_t{1'250'000'000});
        // In the same unit this is one second into 1970, so the Photos scan counts as very old,
        // next to a Smart Scan from today.
        fx.settings->setValue("photo.lastScanDate", 1.0);
        MainWindow window(*fx.shell, LocalizationManager::shared());
        window.show();
        fx.waitForHistory();
        failures += !save(window, out / "window-home-history.png");
        failures += !saveWithSheet(window, out / "window-history-sheet.png");
        // The narrow picture reuses the window, so it comes after the pictures at normal size and
        // after the sheet has been closed.
        window.resize(MainWindow::kMinimumSize);
        fx.waitForHistory();
        failures += !save(window, out / "window-home-history-narrow.png");
    }
    {
        const fs::path home = root / "review-home";
        setHomeFolder(home);
        // The impact line is the tools' own warning text, in the language
        // rendered.
        const QString impact = QString::fromStdString(L("cleanup.deleteWarning"));
        const QString remove = QString::fromStdString(L("cleanup.method.permanent"));
        CleanupReviewSheet empty(CleanupReview{}, QString::fromStdString(L("plan.nothingSelected")), remove,
                                 PrimaryButton::Tint::red, true);
        failures += !save(empty, out / "review-empty.png");
        CleanupReviewSheet items(sampleReview(home), impact, remove, PrimaryButton::Tint::red, true);
        failures += !save(items, out / "review-items.png");
        // The review and the texts are those of the sheet before; only the last argument differs,
        // so the two pictures can be compared for that one state.
        CleanupReviewSheet changed(sampleReview(home), impact, remove, PrimaryButton::Tint::red, false);
        failures += !save(changed, out / "review-changed.png");
        CleanupReview compress = sampleReview(home);
        // The estimate is set below what the four sample items add up to (about 2.4 GB), as a
        // compression keeps part of each file.
        compress.estimatedSavings = 1'100'000'000;
        compress.videoQuality = VideoQuality::hd720;
        CleanupReviewSheet video(compress, QString::fromStdString(L("home.tool.videoHint")),
                                 QString::fromStdString(L("home.tool.video")), PrimaryButton::Tint::blue, true);
        failures += !save(video, out / "review-video.png");
    }
    {
        // A filled primary button that the keyboard focused shows the ring.
        QWidget box;
        auto* row = new QHBoxLayout(&box);
        row->setContentsMargins(24, 24, 24, 24);
        auto* before = new SecondaryButton(std::nullopt, QString::fromStdString(L("common.cancel")), 44);
        auto* primary =
            new PrimaryButton(std::string("magnifyingglass"), QString::fromStdString(L("common.startScan")));
        // Adding the buttons to the layout makes `box` their parent. It lives on the stack and
        // deletes them, and the layout, when the block ends.
        row->addWidget(before);
        row->addWidget(primary);
        box.show();
        // A widget gets the keyboard focus only in an active window, so the box is activated and
        // the events are handled before setFocus(). The Tab reason marks the focus as coming from
        // the keyboard, which is the case the ring is drawn for.
        box.activateWindow();
        QApplication::processEvents();
        primary->setFocus(Qt::TabFocusReason);
        failures += !save(box, out / "focus-primary-button.png");
    }
    // Watch the order of the folders in these calls: the first three take the working folder first
    // and the output folder second, the others the other way round. Both are paths, so the
    // compiler accepts a swapped pair.
    failures += renderDisk(root, out);
    failures += renderSettings(root, out);
    failures += screens::renderInsights(root / "insights", out);
    failures += screens::renderUninstall(out, root, save);
    failures += screens::renderVideo(out, root / "video", save);
    failures += screens::renderPhotos(out, root, save);
    failures += screens::renderRepairCrop(out, root / "repair-crop", save);
    failures += screens::renderFolder(out, root / "folder", save);
    failures += screens::renderPhotoReview(out, root, save);
    return failures;
}

// The longest gap between the ticks of a fast timer beyond its interval:
// how long the main thread was kept from its event loop.
int measureStalls(const fs::path& tree) {
    // Unlike Fixture, this leaves the session's engines as they are, so the real scanner walks the
    // given tree. The data, cache and state folders go to a temporary place, which keeps the
    // program's own files out of the tree being measured.
    QTemporaryDir tmp;
    const fs::path scratch = tmp.path().toStdString();
    Environment env;
    env.home = tree / "home";
    env.systemRoot = tree / "root";
    env.dataHome = scratch / "data";
    env.cacheHome = scratch / "cache";
    env.stateHome = scratch / "state";
    env.resources = Environment::fromMachine().resources;
    for (const auto& d : {env.dataHome, env.cacheHome, env.stateHome}) fs::create_directories(d);
    auto settings = std::make_shared<MemorySettings>();
    AppSession::Options options;
    options.environment = env;
    options.isolated = true;
    options.settings = settings;
    AppSession session(DeepSessionStore(scratch / "report/deep-report.json"), options);
    CleanupHistoryState history(session.context().cleanupHistoryFile());
    ShellStates shell(session, history, *settings);
    setHomeFolder(env.home);
    session.navigation().selectNav(NavSection::smartScan);
    MainWindow window(shell, LocalizationManager::shared());
    window.show();
    settle();

    constexpr auto kInterval = std::chrono::milliseconds(5);
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    double scanStall = 0, resultStall = 0;
    bool scanning = false;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        // Ticks that come 37 ms apart count as 32 ms late, since 5 ms were expected. An early tick
        // gives a negative number, which never beats the starting 0. `last` moves with each tick,
        // so every gap is judged on its own and small delays do not add up.
        const double late = std::chrono::duration<double, std::milli>(now - last - kInterval).count();
        (scanning ? scanStall : resultStall) = std::max(scanning ? scanStall : resultStall, late);
        last = now;
    });
    ticker.start(kInterval);
    const auto started = Clock::now();
    // The flag and `last` are set right before the scan starts. Work that startQuickScan() does on
    // this thread therefore counts as a stall of the scan, and the time spent before it does not.
    scanning = true;
    last = Clock::now();
    session.scan().startQuickScan("bench");
    // Waiting for more events lets the thread sleep between them instead of spinning, which would
    // distort the measurement. The ticker delivers an event every few milliseconds, so the wait
    // comes back and the flow is looked at again.
    while (session.navigation().flow().kind() == ScanFlow::Case::scanning) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // From here on late ticks count towards the result's figure. A tick held up by building the
    // result screen is handled after this line if it is delivered in the loop below, and then
    // lands there.
    scanning = false;
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // The result's screen is built and drawn within the next ticks.
    const auto settleUntil = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < settleUntil) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("{\"scanSeconds\": %.2f, \"maxStallMsDuringScan\": %.1f, \"maxStallMsShowingResult\": %.1f}\n", seconds,
                scanStall, resultStall);
    // Only the stall during the scan decides the exit status, with 50 ms as the limit: 49.9 passes
    // and 50.0 fails. The stall while the result is shown is printed but not judged.
    return scanStall < 50 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this variable when the application object is created, so it has to be set before
    // that. A value already in the environment is respected, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fixture runs: never the user's settings or AI report.
    qputenv("TESSARY_TEST_RUN", "1");
    QApplication app(argc, argv);

    fs::path out;
    fs::path stallTree;
    fs::path playClip;
    double playSeconds = 60;
    fs::path folderStall;
    int folderGroups = 0;
    int photoGrid = 0;
    std::vector<std::string> languages;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option counts only if a value follows it. `--out` as the last argument falls through
        // to the usage text and exit status 2, like an unknown option. `--lang` may be given
        // several times, and the languages are rendered in that order.
        if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg == "--lang" && i + 1 < argc) {
            languages.emplace_back(argv[++i]);
        } else if (arg == "--stall" && i + 1 < argc) {
            stallTree = argv[++i];
        } else if (arg == "--folder-stall" && i + 1 < argc) {
            folderStall = argv[++i];
        } else if (arg == "--groups" && i + 1 < argc) {
            folderGroups = std::atoi(argv[++i]);
        } else if (arg == "--play" && i + 1 < argc) {
            playClip = argv[++i];
        } else if (arg == "--photo-grid" && i + 1 < argc) {
            // atoi() gives 0 for text that is not a number, and 0 is also the value for an option
            // that was not given, so `--photo-grid x` does not start the grid benchmark.
            photoGrid = std::atoi(argv[++i]);
        } else if (arg == "--seconds" && i + 1 < argc) {
            playSeconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: tessary-screens --out DIR [--lang CODE] | --stall TREE | --play CLIP [--seconds N] | "
                         "--folder-stall FOLDER [--groups N] | --photo-grid COUNT\n");
            return 2;
        }
    }
    // The modes are tried in a fixed order and the first one asked for wins: playback, photo grid,
    // folder results, scan stall, then rendering. With `--play` and `--out` together nothing is
    // rendered.
    if (!playClip.empty()) {
        // The settings store, the resources, the icon font and the theme are set up before a
        // widget is built, in each mode. The store in memory stands in for the standard one, so a
        // benchmark depends on no saved preferences and leaves none behind.
        Settings::installStandard(std::make_shared<MemorySettings>());
        LocalizationManager::useResources(Environment::fromMachine().resources);
        (void)Symbols::loadFont();
        ThemeStyle::apply(app);
        return screens::measurePlayback(playClip, playSeconds);
    }
    if (!folderStall.empty() || photoGrid > 0) {
        Settings::installStandard(std::make_shared<MemorySettings>());
        LocalizationManager::useResources(Environment::fromMachine().resources);
        (void)Symbols::loadFont();
        ThemeStyle::apply(app);
        if (photoGrid > 0) return screens::measurePhotoGrid(photoGrid);
        return screens::measureFolderResults(folderStall, folderGroups);
    }
    if (!stallTree.empty()) {
        Settings::installStandard(std::make_shared<MemorySettings>());
        LocalizationManager::useResources(Environment::fromMachine().resources);
        (void)Symbols::loadFont();
        ThemeStyle::apply(app);
        return measureStalls(stallTree);
    }
    if (out.empty()) {
        std::fprintf(stderr,
                     "usage: tessary-screens --out DIR [--lang CODE] | --stall TREE | --play CLIP [--seconds N] | "
                     "--folder-stall FOLDER [--groups N] | --photo-grid COUNT\n");
        return 2;
    }
    if (languages.empty()) languages = {"en", "de"};
    // All languages are checked before the first one is rendered, so a bad one ends the run with
    // status 2 and no pictures, rather than after part of the set was written.
    for (const auto& lang : languages) {
        // Without a font for its script a language renders as empty boxes.
        const auto script = lang == "ja"        ? QFontDatabase::Japanese
                            : lang == "ko"      ? QFontDatabase::Korean
                            : lang == "zh-Hans" ? QFontDatabase::SimplifiedChinese
                            : lang == "zh-Hant" ? QFontDatabase::TraditionalChinese
                                                : QFontDatabase::Latin;
        if (QFontDatabase::families(script).isEmpty()) {
            std::fprintf(stderr, "tessary-screens: no font for %s; install fonts-noto-cjk (scripts/install-deps)\n",
                         lang.c_str());
            return 2;
        }
        // An unknown code passes the font test above as if it were written in Latin letters, and
        // is turned away here because it has no language folder.
        if (!LocalizationManager::languageFolder(lang)) {
            std::fprintf(stderr, "tessary-screens: unknown language %s\n", lang.c_str());
            return 2;
        }
    }

    Settings::installStandard(std::make_shared<MemorySettings>());
    LocalizationManager::useResources(Environment::fromMachine().resources);
    // A missing icon font is only reported, since the pictures are still usable without symbols. A
    // missing text font ended the run above.
    if (!Symbols::loadFont()) std::fprintf(stderr, "tessary-screens: icon font missing; symbols are left out\n");
    ThemeStyle::apply(app);

    int failures = 0;
    for (const auto& lang : languages) failures += renderLanguage(lang, out / lang);
    // The count is reduced to 0 or 1 because an exit status usually keeps only its low 8 bits: 256
    // failures would otherwise read as success.
    return failures == 0 ? 0 : 1;
}
