// The program: creates the state objects with their real engines, shows the
// window, and at quit lets the queued writes finish.

#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <csignal>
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
#include "app/shell/FolderNoticeState.h"
#include "core/folder/FolderReplacementJournal.h"
#include "core/i18n/AppEdition.h"
#include "core/i18n/LocalizationManager.h"
#include "core/insights/DeepSessionStore.h"
#include "core/support/Environment.h"
#include "core/telemetry/AnalyticsTracker.h"
#include "core/telemetry/CrashReporter.h"
#include "platform/DesktopPreferences.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/QuitGuard.h"
#include "ui/shell/ShellStates.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Motion.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/ThemeStyle.h"
#include "ui/video/VideoToolPanels.h"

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

// The options the program takes besides Qt's own: answers without a window
// and the automation runs' switches.
bool isOwnOption(std::string_view a) {
    static constexpr std::string_view own[] = {
        "--help", "-h", "--version", "--deep-report-ui-preview", "--quick-clean-ui-preview", "--deep-analysis-smoke"};
    return std::ranges::find(own, a) != std::end(own);
}

// The first argument that is neither ours nor one QApplication takes (with
// the value that follows it, where it has one).
std::optional<std::string> unknownArgument(const std::vector<std::string>& arguments) {
    static constexpr std::string_view qtWithValue[] = {"-platform",
                                                       "-platformpluginpath",
                                                       "-platformtheme",
                                                       "-plugin",
                                                       "-qwindowgeometry",
                                                       "-qwindowicon",
                                                       "-qwindowtitle",
                                                       "-session",
                                                       "-style",
                                                       "-stylesheet",
                                                       "-display",
                                                       "-geometry",
                                                       "-name",
                                                       "-title",
                                                       "-visual",
                                                       "-ncols",
                                                       "-im",
                                                       "-qmljsdebugger"};
    static constexpr std::string_view qtFlags[] = {"-reverse", "-widgetcount", "-cmap", "-nograb", "-dograb", "-sync"};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (isOwnOption(a) || std::ranges::find(qtFlags, a) != std::end(qtFlags)) continue;
        if (std::ranges::find(qtWithValue, a) != std::end(qtWithValue) && i + 1 < arguments.size()) {
            ++i;
            continue;
        }
        const auto equals = a.find('=');
        if (equals != std::string::npos &&
            std::ranges::find(qtWithValue, std::string_view(a).substr(0, equals)) != std::end(qtWithValue))
            continue;
        return a;
    }
    return std::nullopt;
}

// A logout, `kill` or Ctrl-C ends the program as closing its window would:
// the queued writes finish and the private scratch folders (the settings'
// among them) are removed. The handler only writes a byte; the quit happens
// on the main thread.
class TerminationSignals final {
public:
    TerminationSignals() {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) return;
        writeEnd = fds_[0];
        notifier_ = std::make_unique<QSocketNotifier>(fds_[1], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            char byte = 0;
            (void)::read(fds_[1], &byte, 1);
            QCoreApplication::quit();
        });
        struct sigaction action {};
        action.sa_handler = [](int) {
            const char byte = 1;
            if (writeEnd >= 0) (void)!::write(writeEnd, &byte, 1);
        };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
    }
    ~TerminationSignals() {
        notifier_.reset();
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    static inline int writeEnd = -1;
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

constexpr const char* kUsage = "Usage: tessary [--help] [--version]\n";

// --help and --version answer without a window, an unknown option is refused; an exit status when one of
// them (or a missing display) ends the program here.
std::optional<int> answerWithoutWindow(const std::vector<std::string>& arguments) {
    for (const auto& a : arguments) {
        if (a == "--help" || a == "-h") {
            std::printf("%s", kUsage);
            std::printf(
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
    if (auto unknown = unknownArgument(arguments)) {
        std::fprintf(stderr, "tessary: unknown option '%s'\n%s", unknown->c_str(), kUsage);
        return 2;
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
    const TerminationSignals terminationSignals;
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

    // A folder variable replaced by its default is told in the window too:
    // the system log alone may be lost.
    FolderNoticeState folderNotices(Environment::replacedOnMachine());
    MainWindow window(shell, localization);
    window.setSettingsStates(session.settings(), updates);
    window.setFolderNotices(folderNotices);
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
