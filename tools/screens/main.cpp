// tessary-screens: renders every screen in representative states to PNG
// files, from fixture state in a temporary folder, so that the screens can be
// looked at side by side. A developer tool; never shipped.
//
//   tessary-screens --out DIR [--lang CODE]
//
// Without --lang it renders English and German. Files go to DIR/<lang>/.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InsightsScreens.h"
#include "ScreenCapture.h"
#include "UninstallScreens.h"
#include "app/AppSession.h"
#include "app/settings/UpdateService.h"
#include "app/settings/UpdaterController.h"
#include "app/shell/CleanupHistoryState.h"
#include "core/history/CleanRecordHistoryStore.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "core/insights/DeepSessionStore.h"
#include "core/support/Environment.h"
#include "core/support/Settings.h"
#include "ui/components/CleanupReviewSheet.h"
#include "ui/disk/HomeView.h"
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
    explicit Fixture(const fs::path& root, std::vector<CleanRecord> history, NavSection nav) {
        env.home = root / "home";
        env.systemRoot = root / "root";
        env.dataHome = root / "data";
        env.cacheHome = root / "cache";
        env.stateHome = root / "state";
        env.resources = Environment::fromMachine().resources;
        for (const auto& d : {env.home, env.systemRoot, env.dataHome, env.cacheHome, env.stateHome}) {
            fs::create_directories(d);
        }
        settings = std::make_shared<MemorySettings>();
        const auto historyFile = CleanRecordHistoryStore::defaultURL(env);
        for (auto it = history.rbegin(); it != history.rend(); ++it) {
            (void)CleanRecordHistoryStore(historyFile).append(*it);
        }
        AppSession::Options options;
        options.environment = env;
        options.isolated = true;
        options.settings = settings;
        options.cleanupHistoryFile = historyFile;
        session = std::make_unique<AppSession>(DeepSessionStore(root / "report/deep-report.json"), options);
        session->scan().engines.volumeProbe = [] {
            return DiskScanState::VolumeInfo{"Macintosh HD", 994'662'584'320, 412'000'000'000};
        };
        session->fda().engines.fdaChecker = [] { return true; };
        session->scan().refreshDiskInfo();
        session->navigation().selectNav(nav);
        history_ = std::make_unique<CleanupHistoryState>(historyFile);
        shell = std::make_unique<ShellStates>(session->navigation(), session->scan(), session->report(), *history_,
                                              *settings);
        shell->setUninstall(&session->uninstall());
    }

    void waitForHistory() {
        for (int i = 0; i < 20; ++i) {
            history_->waitForLoads(std::chrono::seconds(5));
            settle();
        }
    }

    Environment env;
    std::shared_ptr<MemorySettings> settings;
    std::unique_ptr<AppSession> session;
    std::unique_ptr<CleanupHistoryState> history_;
    std::unique_ptr<ShellStates> shell;
};

// An updater that never checks: it only answers whether a check could start.
class StillUpdater final : public UpdaterController {
public:
    explicit StillUpdater(bool canCheck) : canCheck_(canCheck) {}
    void start(UpdaterDelegate&) override {}
    bool automaticallyChecksForUpdates() const override { return true; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    bool canCheckForUpdates() const override { return canCheck_; }
    bool configured() const override { return true; }
    void observeCanCheck(std::function<void(bool)> observer) override { observer(canCheck_); }
    void checkForUpdates() override {}

private:
    bool canCheck_;
};

int renderSettings(const fs::path& root, const fs::path& out) {
    int failures = 0;
    Fixture fx(root / "settings", {}, NavSection::home);
    UpdateService updates(std::make_unique<StillUpdater>(true), {});
    UpdateService checking(std::make_unique<StillUpdater>(false), {});
    const char* names[] = {"general", "media", "permissions", "updates"};
    for (int tab = 0; tab < 4; ++tab) {
        SettingsView view(fx.session->settings(), updates, tab);
        view.resize(SettingsView::kWindowSize);
        failures += !save(view, out / ("settings-" + std::string(names[tab]) + ".png"));
    }
    {
        SettingsView view(fx.session->settings(), checking, 3);
        view.resize(SettingsView::kWindowSize);
        failures += !save(view, out / "settings-updates-checking.png");
    }
    fx.session->fda().engines.fdaChecker = [] { return false; };
    fx.session->settings().refreshFdaGranted();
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

CleanupReview sampleReview(const fs::path& home) {
    return CleanupReview({
        {home / "Library/Caches/com.example.editor", 1'480'000'000, "cleanup.method.permanent"},
        {home / "Movies/Holiday 2023/clip-0001-with-a-rather-long-name-that-wraps-onto-a-second-line.mov", 820'500'000,
         "cleanup.method.trash"},
        {home / "Library/Application Support/Example/Logs", 96'000'000, "cleanup.method.permanent"},
        {"/var/tmp/example-cache", 4'200, "cleanup.method.permanent"},
    });
}

int renderLanguage(const std::string& lang, const fs::path& out) {
    LocalizationManager::setCurrentCode(lang);
    LocalizationManager::shared().setLanguage(lang);
    fs::create_directories(out);
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    int failures = 0;

    const std::vector<CleanRecord> history = {
        record(0, 3'421'000'000, 128, CleanRecordKind::disk),
        record(2, 0, 0, std::nullopt),
        record(5, 512'000'000, 12, CleanRecordKind::photos),
    };
    for (const NavSection nav : {NavSection::home, NavSection::smartScan, NavSection::photos, NavSection::uninstall}) {
        Fixture fx(root / ("window-" + std::string(rawValue(nav))), {}, nav);
        setHomeFolder(fx.env.home);
        MainWindow window(*fx.shell, LocalizationManager::shared());
        fx.waitForHistory();
        failures += !save(window, out / ("window-" + std::string(rawValue(nav)) + ".png"));
    }
    {
        Fixture fx(root / "home-history", history, NavSection::home);
        fx.settings->setValue("lastCleanableBytes", std::int64_t{7'340'000'000});
        fx.settings->setValue("lastDiskResultDate", 1.0);
        fx.settings->setValue("photo.lastReclaimable", std::int64_t{1'250'000'000});
        fx.settings->setValue("photo.lastScanDate", 1.0);
        MainWindow window(*fx.shell, LocalizationManager::shared());
        window.show();
        fx.waitForHistory();
        failures += !save(window, out / "window-home-history.png");
        window.resize(MainWindow::kMinimumSize);
        fx.waitForHistory();
        failures += !save(window, out / "window-home-history-narrow.png");
    }
    {
        const fs::path home = root / "review-home";
        setHomeFolder(home);
        CleanupReviewSheet empty(CleanupReview{}, "Nothing is selected.", "Delete", PrimaryButton::Tint::red, true);
        failures += !save(empty, out / "review-empty.png");
        CleanupReviewSheet items(sampleReview(home), "4 items are removed for good.\nThis cannot be undone.",
                                 QString::fromStdString(L("cleanup.method.permanent")), PrimaryButton::Tint::red, true);
        failures += !save(items, out / "review-items.png");
        CleanupReviewSheet changed(sampleReview(home), "4 items are removed for good.",
                                   QString::fromStdString(L("cleanup.method.permanent")), PrimaryButton::Tint::red,
                                   false);
        failures += !save(changed, out / "review-changed.png");
        CleanupReview compress = sampleReview(home);
        compress.estimatedSavings = 1'100'000'000;
        compress.videoQuality = VideoQuality::hd720;
        CleanupReviewSheet video(compress, "Videos are replaced by smaller copies.", "Compress",
                                 PrimaryButton::Tint::blue, true);
        failures += !save(video, out / "review-video.png");
    }
    failures += renderSettings(root, out);
    failures += screens::renderInsights(root / "insights", out);
    failures += screens::renderUninstall(out, root, save);
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fixture runs: never the user's settings or AI report.
    qputenv("TESSARY_TEST_RUN", "1");
    QApplication app(argc, argv);

    fs::path out;
    std::vector<std::string> languages;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg == "--lang" && i + 1 < argc) {
            languages.emplace_back(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: tessary-screens --out DIR [--lang CODE]\n");
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "usage: tessary-screens --out DIR [--lang CODE]\n");
        return 2;
    }
    if (languages.empty()) languages = {"en", "de"};
    for (const auto& lang : languages) {
        if (!LocalizationManager::languageFolder(lang)) {
            std::fprintf(stderr, "tessary-screens: unknown language %s\n", lang.c_str());
            return 2;
        }
    }

    Settings::installStandard(std::make_shared<MemorySettings>());
    LocalizationManager::useResources(Environment::fromMachine().resources);
    if (!Symbols::loadFont()) std::fprintf(stderr, "tessary-screens: icon font missing; symbols are left out\n");
    ThemeStyle::apply(app);

    int failures = 0;
    for (const auto& lang : languages) failures += renderLanguage(lang, out / lang);
    return failures == 0 ? 0 : 1;
}
