// The program: creates the state objects with their real engines, shows the
// window, and at quit lets the queued writes finish.

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppSession.h"
#include "app/QtSettingsStore.h"
#include "app/settings/StandardUpdaterController.h"
#include "app/settings/UpdateService.h"
#include "app/shell/CleanupHistoryState.h"
#include "core/folder/FolderReplacementJournal.h"
#include "core/i18n/AppEdition.h"
#include "core/i18n/LocalizationManager.h"
#include "core/insights/DeepSessionStore.h"
#include "core/support/Environment.h"
#include "core/telemetry/AnalyticsTracker.h"
#include "core/telemetry/CrashReporter.h"
#include "platform/DesktopPreferences.h"
#include "ui/repair/VideoToolPanels.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/QuitGuard.h"
#include "ui/shell/ShellStates.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Motion.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/ThemeStyle.h"

namespace {

// With TESSARY_REPORT_FIRST_SHOW set, the wall-clock time of the window's
// first paint goes to standard output (nanoseconds since the epoch), for the
// launch benchmark.
class FirstShowReporter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            timespec ts{};
            clock_gettime(CLOCK_REALTIME, &ts);
            std::printf("first-show %lld\n", static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec);
            std::fflush(stdout);
            watched->removeEventFilter(this);
        }
        return false;
    }
};

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// What keeps the window from opening, when the platform Qt would pick has no
// display to draw on; nothing when it can start. Qt aborts the process when
// it cannot reach a display, so this is told before it tries.
std::optional<std::string> missingDisplay(const std::vector<std::string>& arguments) {
    for (const auto& a : arguments)
        if (a == "-platform" || a.starts_with("-platform=")) return std::nullopt;
    const std::string_view platform = isSet("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    if (platform.starts_with("xcb")) {
        if (!isSet("DISPLAY")) return "DISPLAY is not set";
    } else if (platform.starts_with("wayland")) {
        if (!isSet("WAYLAND_DISPLAY")) return "WAYLAND_DISPLAY is not set";
    } else if (platform.empty() && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
        return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    return std::nullopt;
}

// --help and --version answer without a window; an exit status when one of
// them (or a missing display) ends the program here.
std::optional<int> answerWithoutWindow(const std::vector<std::string>& arguments) {
    for (const auto& a : arguments) {
        if (a == "--help" || a == "-h") {
            std::printf(
                "Usage: tessary [--help] [--version]\n"
                "Opens the Tessary window: disk cleanup, AI analysis, app uninstaller, photo and folder cleanup "
                "and video tools.\n"
                "It needs a display; without one, run it under Xvfb: xvfb-run -a tessary\n");
            return 0;
        }
        if (a == "--version") {
            std::printf("Tessary %s\n", tessary::AppEdition::version().c_str());
            return 0;
        }
    }
    if (auto missing = missingDisplay(arguments)) {
        std::fprintf(stderr, "tessary: no display (%s); run it under Xvfb instead: xvfb-run -a tessary\n",
                     missing->c_str());
        return 1;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tessary;
    if (auto status = answerWithoutWindow(std::vector<std::string>(argv + 1, argv + argc))) return *status;
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Morvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessary"));
    // Docks and task switchers find the icon through the desktop entry the
    // installation puts in place under this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(TESSARY_BUNDLE_ID));

    std::vector<std::string> arguments(argv + 1, argv + argc);
    const Environment env = Environment::fromMachine();
    // Automation and test runs never touch the user's real settings.
    std::shared_ptr<Settings> settings;
    if (DeepSessionStore::usesIsolatedStorage(arguments)) {
        settings = std::make_shared<MemorySettings>();
    } else {
        settings = std::make_shared<QtSettingsStore>();
    }
    Settings::installStandard(settings);
    // A folder cleanup that a crash stopped in the middle of a replacement
    // left an original under a backup name: it gets its name back before any
    // new cleanup can touch that folder. Automation runs keep off the user's
    // files.
    if (!DeepSessionStore::usesIsolatedStorage(arguments)) (void)FolderReplacementJournal::recover();
    LocalizationManager::useResources(env.resources);
    LocalizationManager& localization = LocalizationManager::shared();

    Symbols::loadFont();
    Motion::setReduced(DesktopPreferences::reducesMotion());
    ThemeStyle::apply(app);
    setHomeFolder(env.home);
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(AppEdition::displayName()));

    AppSession::Options options;
    options.environment = env;
    options.settings = settings;
    AppSession session(DeepSessionStore::makeDefault(env, arguments), options);
    CleanupHistoryState history(session.context().cleanupHistoryFile());
    // The history store announces every cleanup it recorded, on the main
    // thread.
    session.context().cleanupHistory().setChangeHandler([guard = QPointer<CleanupHistoryState>(&history)] {
        if (guard) guard->notifyChanged();
    });
    ShellStates shell(session, history, session.context().settings());
    shell.setUninstall(&session.uninstall());
    shell.setPhotos(&session.photos(), &session.folder());
    shell.setVideoCrop(&session.videoCrop());
    VideoToolPanels::install(session.photos().videoRepair(), &session.videoCrop());
    QObject::connect(&session.uninstall(), &UninstallState::historyRecorded, &history,
                     &CleanupHistoryState::notifyChanged);

    // The updater reads its configuration per check, so a feed address set
    // while the program runs is used by the next check.
    UpdateService updates(
        std::make_unique<StandardUpdaterController>(
            *settings, [settings, env] { return UpdaterConfig::fromBuild(*settings, env, AppEdition::version()); }),
        UpdateService::defaultEngines());

    MainWindow window(shell, localization);
    window.setSettingsStates(session.settings(), updates);
    FirstShowReporter reporter;
    if (qEnvironmentVariableIsSet("TESSARY_REPORT_FIRST_SHOW")) window.installEventFilter(&reporter);
    window.show();

    // The launch sequence runs once the event loop has started.
    QTimer::singleShot(0, &app, [] {
        CrashReporter::shared().start();
        AnalyticsTracker::shared().configure();
        AnalyticsTracker::shared().trackAppLaunched();
        CrashReporter::shared().sendTestEventIfRequested();
    });

    const int status = QApplication::exec();
    const QuitGuard guard(
        [&session] {
            return session.clean().cleanRunning() || !session.waitForPendingWrites(std::chrono::milliseconds(0));
        },
        [&session](std::chrono::milliseconds limit) { return session.prepareForQuit(limit); });
    guard.finish();
    return status;
}
