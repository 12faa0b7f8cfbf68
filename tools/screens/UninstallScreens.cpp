// The uninstaller's screens in representative states, for tessary-screens.

#include "UninstallScreens.h"

#include "ScreenCapture.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "app/AppContext.h"
#include "app/uninstall/UninstallState.h"
#include "core/apps/DesktopApps.h"
#include "core/support/Settings.h"
#include "ui/theme/Formatters.h"
#include "ui/uninstall/UninstallListScreen.h"
#include "ui/uninstall/UninstallView.h"

namespace tessary::screens {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fills in a LocalApp by hand; no bundle is made on disk. The id is the path, so two apps made
// with the same name would share an id. A missing `version` or `ago` leaves that field unset,
// which gives the list rows without a version or a last use.
LocalApp app(const std::string& name, const std::string& id, std::optional<std::string> version, std::int64_t size,
             std::optional<std::chrono::hours> ago, bool running = false) {
    LocalApp a;
    a.url = "/Applications/" + name + ".app";
    a.id = a.url;
    a.name = name;
    a.bundleID = id;
    a.version = std::move(version);
    a.size = size;
    // Counted back from now, so the age shown stays the same on each run: 24h * 75 is always 75
    // days ago, whatever the date.
    if (ago) a.lastUsed = std::chrono::system_clock::now() - *ago;
    a.isRunning = running;
    return a;
}

// Describes one leftover without creating anything at `url`. Sizes are passed in, so the totals in
// the pictures don't depend on the disk.
ResidueItem residue(const fs::path& url, ResidueKind kind, std::int64_t size, ResidueItem::Options o = {}) {
    return ResidueItem(url, kind, size, 3, "screens", std::move(o));
}

// A desktop app of the given format, with a drawn theme icon when `colour`
// is valid.
LocalApp desktopApp(const fs::path& root, DesktopAppKind kind, const std::string& name, const std::string& id,
                    const fs::path& deployment, std::int64_t size, const QColor& colour) {
    DesktopApp d;
    d.kind = kind;
    d.id = id;
    d.name = name;
    d.version = "1.4";
    d.size = size;
    d.deployment = deployment;
    d.desktopFile = "/usr/share/applications/" + id + ".desktop";
    // An invalid colour, such as the `{}` passed for Text Editor, skips the drawing and leaves
    // `iconFile` unset, so that app has no icon of its own.
    if (colour.isValid()) {
        const fs::path icon = root / "icons" / (id + ".png");
        fs::create_directories(icon.parent_path());
        QImage image(128, 128, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels; without this fill the corners outside the rounded
        // square could show noise.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        // The square leaves a margin of 8 on each side: 8 + 112 + 8 = 128, the image's width.
        p.drawRoundedRect(QRectF(8, 8, 112, 112), 26, 26);
        p.setPen(Qt::white);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 56, QFont::Bold));
        // Takes the first byte of the name, "S" for "Sketch Board", so the name has to start with
        // an ASCII letter.
        p.drawText(QRectF(8, 8, 112, 112), Qt::AlignCenter, QString::fromStdString(name.substr(0, 1)));
        // The painter has to let go of the image before it is saved.
        p.end();
        image.save(QString::fromStdString(icon.string()), "PNG");
        d.iconFile = icon;
    }
    return DesktopApps::localApp(d, false);
}

// One uninstaller session over fake engines: the constructor builds context, state and view and
// waits for the app list, then a scene may swap single engines through `state->engines` and drive
// the flow with the methods below. The engine lambdas capture `this`, so a Scene must stay where
// it was built and outlive any work that calls them.
struct Scene {
    explicit Scene(const fs::path& root) {
        context = isolatedContext(root);
        home = context->environment().home;
        setHomeFolder(home);

        // The order matters, because the scenes pick apps by index: 0 is the one whose leftovers
        // `found` lists, 2 is marked as running, 5 is the flatpak and 7 the Debian package.
        apps = {
            app("Pixel Studio", "com.pixel.studio", "4.2.1", 2'840'000'000, 24h * 3),
            app("Tessera Notes", "org.tessera.notes", "12", 412'000'000, 24h * 75),
            app("Mail Relay", "net.relay.mail", std::nullopt, 96'500'000, std::nullopt, true),
            app("Sound Booth", "com.booth.sound", " ", 1'200'000'000, 5h),
            app("Chart Maker", "com.charts.maker", "2.0", 58'000'000, 24h * 40),
            desktopApp(root, DesktopAppKind::flatpak, "Sketch Board", "org.example.SketchBoard",
                       home / ".local/share/flatpak/app/org.example.SketchBoard", 734'000'000,
                       QColor(0xE0, 0x6C, 0x3C)),
            desktopApp(root, DesktopAppKind::appImage, "Frame Viewer", "frame-viewer",
                       home / "Applications/FrameViewer-2.1-x86_64.AppImage", 121'000'000, QColor(0x3C, 0x8C, 0xE0)),
            desktopApp(root, DesktopAppKind::debianPackage, "Text Editor", "text-editor", {}, 18'000'000, {})};
        ResidueItem::Options admin;
        admin.needsAdmin = true;
        admin.adminTarget = AdminBundleTarget{"/Applications/Pixel Studio.app", "com.pixel.studio", "1:2", "1:3"};
        ResidueItem::Options weak;
        weak.weakMatch = true;
        ResidueItem::Options never;
        never.selectionPolicy = UninstallSelectionPolicy::never;
        never.role = UninstallDataRole::sharedVendor;
        never.hasOtherOwner = true;
        ResidueItem::Options launch;
        launch.needsAdmin = true;
        launch.launchLabel = "com.pixel.studio.helper";
        // Pixel Studio's leftovers. Among them are two items that need admin rights, one weak
        // match and one that is never selected, so a single detail picture covers these cases.
        found = {
            residue("/Applications/Pixel Studio.app", ResidueKind::appBundle, 2'840'000'000, admin),
            residue(home / "Library/Application Support/Pixel Studio", ResidueKind::appSupport, 640'000'000),
            residue(home / "Library/Caches/com.pixel.studio", ResidueKind::caches, 310'000'000),
            residue(home / "Library/Caches/PixelShared", ResidueKind::caches, 12'000'000, weak),
            residue(home / "Library/Preferences/com.pixel.studio.plist", ResidueKind::preferences, 12'000),
            residue(home / "Library/Containers/com.pixel.studio", ResidueKind::containers, 88'000'000),
            residue(home / "Library/Group Containers/group.pixel.shared", ResidueKind::groupContainers, 4'000'000,
                    never),
            residue("/Library/LaunchDaemons/com.pixel.studio.helper.plist", ResidueKind::systemLaunch, 4'000, launch)};

        // This engine and the next read the members when called, not when set. Replacing `found`
        // before an app is selected therefore changes what the scan returns.
        engines.installedApps = [this] { return apps; };
        engines.scanResidues = [this](const LocalApp&) { return found; };
        engines.runningBundleIDs = [] { return std::set<std::string>{"net.relay.mail"}; };
        // Reports success without touching the disk, except for paths listed in `undeletable`.
        engines.itemDeleter = [this](const fs::path& p) { return !undeletable.contains(p.string()); };
        engines.historyAppender = [](const CleanRecord&) -> std::expected<void, std::string> { return {}; };
        engines.bundleRemover = [](const fs::path&) {
            return UninstallExecution::BundleRemoval{UninstallExecution::BundleRemoval::Kind::removed, std::nullopt};
        };
        engines.adminRunner = [this](const std::vector<AdminUninstaller::Step>& steps, const std::string&) {
            if (holdAdmin) holdAdmin->wait();
            // One status for each step, in a list as long as `steps`; the engines the scenes put
            // in its place keep to the same rule.
            return std::vector<AdminUninstaller::Status>(steps.size(), adminStatus);
        };
        engines.userAgentBootout = [](const fs::path&) { return true; };
        engines.runningHandleFinder = [](const std::string&) { return std::shared_ptr<RunningAppHandle>(); };
        engines.fdaChecker = [this] { return fda; };
        engines.home = home;
        engines.revealer = [](const std::vector<fs::path>&) {};
        state = std::make_unique<UninstallState>(*context, engines);
        // The view gets the system clock, the same one app() counts back from, so the ages it
        // works out agree with the sample data.
        view = std::make_unique<UninstallView>(*state, [] { return std::chrono::system_clock::now(); });
        view->resize(1040, 760);
        view->show();
        // Both tests are needed: before loading has begun nothing is loading either, but the list
        // is still empty. After twenty seconds the wait gives up and the scene goes on with what
        // is there.
        settleUntil([this] { return !state->isLoadingApps() && !state->apps().empty(); });
    }

    // The order is vital. A task blocked on the gate can't finish until `release` is set, so
    // waiting for the pool first would hang. The wait itself keeps the members alive until no pool
    // task can still call a lambda that reads them.
    ~Scene() {
        if (release) release->set_value();
        context->workPool().waitForDone();
    }

    // Selects Pixel Studio and waits for its scan to lead to the detail page. This works for an
    // app that isn't running; a running one brings up the quit alert instead.
    void openStudio() {
        state->select(apps[0]);
        settleUntil([this] { return state->flow() == UninstallFlow::detail; });
    }

    // A desktop app with its data in the XDG folders; `offered` false: its
    // own item is left to the system's package manager.
    void openDesktopApp(std::size_t index, bool offered) {
        // `index` must name an entry made by desktopApp(), 5 to 7, because app() sets no
        // `desktopApp` and the id is read from it below.
        const LocalApp& a = apps[index];
        ResidueItem::Options own;
        if (!offered) own.selectionPolicy = UninstallSelectionPolicy::never;
        ResidueItem::Options weak;
        weak.weakMatch = true;
        const std::string id = a.desktopApp->id;
        // Has to be set before select(), since the scan returns whatever `found` holds. For index
        // 5 the paths are `.var/app/org.example.SketchBoard`, `.config/org.example.SketchBoard`,
        // `.cache/Sketch Board` (by name, hence the weak match) and `.org.example.SketchBoard`.
        found = {residue(a.url, ResidueKind::appBundle, a.size, own),
                 residue(home / ".var/app" / id, ResidueKind::containers, 96'000'000),
                 residue(home / ".config" / id, ResidueKind::preferences, 40'000),
                 residue(home / ".cache" / a.name, ResidueKind::caches, 12'000'000, weak),
                 // An older program's folder of its own at the top of the home.
                 residue(home / ("." + id), ResidueKind::appSupport, 210'000'000)};
        state->select(a);
        settleUntil([this] { return state->flow() == UninstallFlow::detail; });
    }

    // Runs the whole flow from selection to the result page. Engines that should fail have to be
    // swapped in before this call, as nothing is left to influence once it returns.
    void uninstallStudio() {
        openStudio();
        state->uninstall();
        settleUntil([this] { return state->flow() == UninstallFlow::done; });
    }

    // Declared first so that it is destroyed last: the view refers to the state and the state to
    // the context, and members go in reverse order.
    std::unique_ptr<AppContext> context;
    fs::path home;
    std::vector<LocalApp> apps;
    std::vector<ResidueItem> found;
    std::set<std::string> undeletable;
    AdminUninstaller::Status adminStatus = AdminUninstaller::Status::done();
    bool fda = true;
    // Set by a scene that blocks its admin step; the destructor fulfils it so that the step can
    // end.
    std::unique_ptr<std::promise<void>> release;
    std::shared_ptr<std::shared_future<void>> holdAdmin;
    UninstallState::Engines engines;
    std::unique_ptr<UninstallState> state;
    std::unique_ptr<UninstallView> view;
};

}  // namespace

// Each block builds its own Scene in its own folder, so no state carries over from one picture to
// the next, and the block's end waits for that scene's background work. Each save that returns
// false adds one to the result.
int renderUninstall(const fs::path& out, const fs::path& root, const Saver& save) {
    int failures = 0;
    {
        Scene s(root / "uninstall-list");
        failures += !save(*s.view, out / "uninstall-list.png");
        s.view->listScreen()->searchField()->setText("no such app");
        failures += !save(*s.view, out / "uninstall-no-match.png");
        s.view->listScreen()->searchField()->clear();
        s.state->select(s.apps[2]);  // running: the quit alert
        // The alert doesn't exist until the events that follow the selection have run.
        settleUntil([&] { return s.view->quitAlert() != nullptr; });
        if (auto* alert = s.view->quitAlert()) failures += !save(*alert, out / "uninstall-quit-alert.png");
    }
    {
        Scene s(root / "uninstall-scanning");
        s.engines.scanResidues = [](const LocalApp&) {
            // Keeps the scan busy long enough for the picture to be taken while it still runs; the
            // empty result is never shown.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return std::vector<ResidueItem>{};
        };
        s.state->engines = s.engines;
        s.state->select(s.apps[0]);
        // A single round, not settleUntil: waiting for the detail page would let the scan finish
        // and lose the state to be shown.
        QApplication::processEvents();
        failures += !save(*s.view, out / "uninstall-scanning.png");
    }
    {
        Scene s(root / "uninstall-detail");
        s.fda = false;
        s.state->engines.fdaChecker = [] { return false; };
        s.openStudio();
        failures += !save(*s.view, out / "uninstall-detail.png");
    }
    {
        Scene s(root / "uninstall-detail-flatpak");
        s.openDesktopApp(5, true);
        failures += !save(*s.view, out / "uninstall-detail-flatpak.png");
    }
    {
        Scene s(root / "uninstall-done-flatpak");
        // The Scene constructor fakes neither this engine nor `itemTrasher`, so both are set
        // before uninstall() runs; they report success and remove nothing.
        s.state->engines.desktopRemover = [](const DesktopApp&) {
            return DesktopAppRemoval::Outcome{DesktopAppRemoval::Outcome::Kind::removed, {}, {}};
        };
        s.state->engines.itemTrasher = [](const ResidueItem&) { return true; };
        s.openDesktopApp(5, true);
        s.state->uninstall();
        settleUntil([&] { return s.state->flow() == UninstallFlow::done; });
        failures += !save(*s.view, out / "uninstall-done-flatpak.png");
    }
    {
        Scene s(root / "uninstall-detail-package");
        // Index 7 is the Debian package; `false` leaves its own item unselectable, while its data
        // folders are still listed.
        s.openDesktopApp(7, false);
        failures += !save(*s.view, out / "uninstall-detail-package.png");
    }
    {
        Scene s(root / "uninstall-working");
        s.release = std::make_unique<std::promise<void>>();
        // The lambda holds the gate by shared pointer, so it can wait on it without reading the
        // Scene. The gate opens only when the Scene's destructor sets `release`, after the picture
        // has been saved.
        auto gate = std::make_shared<std::shared_future<void>>(s.release->get_future().share());
        s.state->engines.adminRunner = [gate](const std::vector<AdminUninstaller::Step>& steps, const std::string&) {
            gate->wait();
            return std::vector<AdminUninstaller::Status>(steps.size(), AdminUninstaller::Status::done());
        };
        s.openStudio();
        s.state->uninstall();
        // Waits for the pause at the admin step. Waiting for `done` would run into the time limit,
        // because the gate is still shut.
        settleUntil([&] { return s.state->awaitingAuthorization(); });
        failures += !save(*s.view, out / "uninstall-working-authorization.png");
    }
    {
        Scene s(root / "uninstall-done");
        s.uninstallStudio();
        failures += !save(*s.view, out / "uninstall-done.png");
    }
    {
        Scene s(root / "uninstall-done-partial");
        s.state->engines.adminRunner = [](const std::vector<AdminUninstaller::Step>& steps, const std::string&) {
            std::vector<AdminUninstaller::Status> statuses(steps.size(), AdminUninstaller::Status::done());
            // Only the second step is refused: three steps would give done, notAuthorized, done.
            // The test guards the index when there are fewer than two steps.
            if (statuses.size() > 1)
                statuses[1] = AdminUninstaller::Status::of(AdminUninstaller::Status::Kind::notAuthorized);
            return statuses;
        };
        s.state->engines.fdaChecker = [] { return false; };
        // Must equal the container's path in `found` exactly, as the deleter compares whole paths.
        // That one item then fails while the other deletions succeed, giving a partial result
        // along with the refused admin step.
        const fs::path container = s.home / "Library/Containers/com.pixel.studio";
        s.state->engines.itemDeleter = [container](const fs::path& p) { return p != container; };
        s.uninstallStudio();
        failures += !save(*s.view, out / "uninstall-done-partial.png");
    }
    {
        Scene s(root / "uninstall-done-failed");
        s.state->engines.adminRunner = [](const std::vector<AdminUninstaller::Step>& steps, const std::string&) {
            // Here each admin step fails, not just one as in the partial scene.
            return std::vector<AdminUninstaller::Status>(
                steps.size(), AdminUninstaller::Status::of(AdminUninstaller::Status::Kind::changed));
        };
        s.uninstallStudio();
        failures += !save(*s.view, out / "uninstall-done-failed.png");
    }
    {
        Scene s(root / "uninstall-done-blocked");
        s.state->engines.adminRunner = [](const std::vector<AdminUninstaller::Step>& steps, const std::string&) {
            return std::vector<AdminUninstaller::Status>(
                steps.size(), AdminUninstaller::Status::of(AdminUninstaller::Status::Kind::blocked));
        };
        s.uninstallStudio();
        failures += !save(*s.view, out / "uninstall-done-blocked.png");
    }
    return failures;
}

}  // namespace tessary::screens
