#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent>
#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "UiTestSupport.h"
#include "app/AppSession.h"
#include "app/FakeUpdaterController.h"
#include "app/QtTestSupport.h"
#include "app/settings/UpdateService.h"
#include "app/shell/CleanupHistoryState.h"
#include "core/history/CleanRecordHistoryStore.h"
#include "core/i18n/Localization.h"
#include "support/TempDir.h"
#include "ui/components/Keyboard.h"
#include "ui/disk/HomeUtilitySection.h"
#include "ui/disk/HomeView.h"
#include "ui/folder/FolderCleanView.h"
#include "ui/folder/FolderResultsView.h"
#include "ui/photos/PhotoCleanupView.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/UpdatesSettingsPage.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/NavRow.h"
#include "ui/shell/PlaceholderPage.h"
#include "ui/shell/QuitGuard.h"
#include "ui/shell/ShellStates.h"
#include "ui/shell/SidebarView.h"

namespace tessary {
namespace MainWindowTest {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::uiApplication();
        env.home = tmp.mkdir("home");
        env.systemRoot = tmp.mkdir("root");
        env.dataHome = tmp.mkdir("data");
        env.cacheHome = tmp.mkdir("cache");
        env.stateHome = tmp.mkdir("state");
        env.resources = Environment::fromMachine().resources;
        settings = std::make_shared<MemorySettings>();
        AppSession::Options options;
        options.environment = env;
        options.isolated = true;
        options.settings = settings;
        session = std::make_unique<AppSession>(DeepSessionStore(tmp / "report/deep-report.json"), options);
        session->scan().engines.volumeProbe = [] { return DiskScanState::VolumeInfo{"Fixture", 1000, 400, 600}; };
        session->fda().engines.fdaChecker = [] { return true; };
        history = std::make_unique<CleanupHistoryState>(session->context().cleanupHistoryFile());
        shell = std::make_unique<ShellStates>(*session, *history, *settings);
        localization = std::make_unique<LocalizationManager>(std::make_shared<MemorySettings>(),
                                                             [] { return std::vector<std::string>{"en"}; });
    }
    void TearDown() override {
        // Screens a window replaced wait for their deferred deletion, which a
        // test's own event processing never runs; they go before the states
        // they are connected to.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LocalizationManager::setCurrentCode("en");
    }

    test::TempDir tmp;
    Environment env;
    std::shared_ptr<MemorySettings> settings;
    std::unique_ptr<AppSession> session;
    std::unique_ptr<CleanupHistoryState> history;
    std::unique_ptr<ShellStates> shell;
    std::unique_ptr<LocalizationManager> localization;
};

TEST_F(MainWindowTest, SizesAndTheDetailFollowsTheSection) {
    MainWindow window(*shell, *localization);
    window.show();
    EXPECT_EQ(window.minimumSize(), QSize(1180, 760));
    EXPECT_EQ(window.size(), QSize(1280, 840));
    window.resize(900, 600);
    EXPECT_EQ(window.size(), QSize(1180, 760));
    EXPECT_EQ(window.sidebar()->width(), SidebarView::kWidth);
    EXPECT_NE(qobject_cast<HomeView*>(window.detail()), nullptr);

    QTest::mouseClick(window.sidebar()->row(NavSection::photos), Qt::LeftButton);
    EXPECT_EQ(session->navigation().nav(), NavSection::photos);
    auto* page = qobject_cast<PlaceholderPage*>(window.detail());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), test::text("nav.photos"));
    EXPECT_TRUE(window.sidebar()->row(NavSection::photos)->selected());
}

// The home's folder card asks for a folder first: cancelled, the home stays;
// chosen, the Photos section shows the folder tool on it. Choosing the Photos
// section again leaves the tool for the landing.
TEST_F(MainWindowTest, TheFolderCardAsksForAFolderAndThePhotosSectionLeadsBackToItsLanding) {
    shell->setPhotos(&session->photos(), &session->folder());
    shell->setVideoCrop(&session->videoCrop());
    const auto folder = tmp.mkdir("home/Trip");
    std::optional<std::string> answer;
    int asked = 0;
    shell->setFolderChooser([&](QWidget*) {
        ++asked;
        return answer;
    });
    MainWindow window(*shell, *localization);
    window.show();
    const auto pressFolderCard = [&] {
        auto* home = qobject_cast<HomeView*>(window.detail());
        ASSERT_NE(home, nullptr);
        emit home->folderRequested();
    };

    pressFolderCard();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(session->navigation().nav(), NavSection::home);
    EXPECT_EQ(session->folder().flow(), FolderCleanFlow::idle);

    answer = folder.string();
    session->photos().setVideoRepairVisible(true);
    pressFolderCard();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(session->navigation().nav(), NavSection::photos);
    EXPECT_EQ(session->folder().rootURL(), folder.string());
    EXPECT_FALSE(session->photos().videoRepairVisible());
    auto* photos = qobject_cast<PhotoCleanupView*>(window.detail());
    ASSERT_NE(photos, nullptr);
    EXPECT_EQ(photos->screen(), PhotoCleanupView::Screen::folder);
    EXPECT_NE(qobject_cast<FolderCleanView*>(photos->content()), nullptr);
    ASSERT_TRUE(test::processEventsUntil([&] { return !session->folder().isBusy(); }));

    QTest::mouseClick(window.sidebar()->row(NavSection::photos), Qt::LeftButton);
    EXPECT_EQ(session->folder().flow(), FolderCleanFlow::idle);
    photos = qobject_cast<PhotoCleanupView*>(window.detail());
    ASSERT_NE(photos, nullptr);
    EXPECT_EQ(photos->screen(), PhotoCleanupView::Screen::access);

    // While the folder tool works, the card opens the Photos section on that
    // work without asking.
    session->navigation().selectNav(NavSection::home);
    session->folder().pick(folder.string());
    pressFolderCard();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(session->navigation().nav(), NavSection::photos);
    ASSERT_TRUE(test::processEventsUntil([&] { return !session->folder().isBusy(); }));
}

TEST_F(MainWindowTest, LanguageChangeRebuildsTextsAndKeepsStateAndTheAlert) {
    MainWindow window(*shell, *localization);
    window.show();
    // A scan that runs until the test lets it end.
    std::atomic<bool> release{false};
    session->scan().engines.quickScanner = [&release](const DiskScanState::ScanProgress&, std::stop_token stop) {
        while (!release && !stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::vector<ScanGroup>{};
    };
    session->scan().startQuickScan("test");
    ASSERT_TRUE(session->navigation().diskWorkInProgress());
    const NavSection section = session->navigation().nav();
    session->navigation().engines.finderURLIsReachable = [](const std::filesystem::path&) { return false; };
    session->navigation().revealInFinder({env.home / "gone"});
    ASSERT_TRUE(session->navigation().finderRevealError().has_value());
    ASSERT_TRUE(test::processEventsUntil([&] { return window.finderAlert() && window.finderAlert()->isVisible(); }));
    QMessageBox* alert = window.finderAlert();
    const SidebarView* before = window.sidebar();

    LocalizationManager::setCurrentCode("de");
    localization->setLanguage("de");
    ASSERT_TRUE(test::processEventsUntil([&] { return window.sidebar() != before; }));
    EXPECT_EQ(window.sidebar()->row(NavSection::home)->text(), test::text("nav.home"));
    EXPECT_EQ(test::text("nav.home"), QString::fromStdString(LocalizationManager::translate("nav.home", "de")));
    EXPECT_TRUE(window.sidebar()->row(section)->selected());
    EXPECT_EQ(session->navigation().nav(), section);
    EXPECT_TRUE(session->navigation().diskWorkInProgress());  // the scan goes on
    EXPECT_EQ(window.finderAlert(), alert);
    EXPECT_TRUE(alert->isVisible());

    // Closing the alert clears the error.
    alert->reject();
    ASSERT_TRUE(test::processEventsUntil([&] { return !session->navigation().finderRevealError(); }));
    release = true;
    session->scan().cancelScan();
}

TEST_F(MainWindowTest, QuitWaitsForASlowWriteAndNotWhenNothingIsQueued) {
    // The slow write lasts until the quit has begun to drain, so the guard
    // always meets it still queued, however the threads are scheduled; the
    // bound only keeps a guard that never drains from hanging the test.
    std::promise<void> draining;
    const std::shared_future<void> drainStarted = draining.get_future().share();
    int drains = 0;
    const auto pending = [this] {
        return session->clean().cleanRunning() || !session->waitForPendingWrites(std::chrono::milliseconds(0));
    };
    const auto drain = [this, &drains, &draining](std::chrono::milliseconds limit) {
        if (++drains == 1) draining.set_value();
        return session->prepareForQuit(limit);
    };
    // What the session queued at start (reading the history) has run.
    ASSERT_TRUE(session->waitForPendingWrites(std::chrono::seconds(20)));
    EXPECT_TRUE(QuitGuard(pending, drain).finish());
    EXPECT_EQ(drains, 0);

    std::atomic<bool> written{false};
    (void)QtConcurrent::run(&session->context().writeQueue(), [&written, drainStarted] {
        (void)drainStarted.wait_for(std::chrono::seconds(20));
        written = true;
    });
    EXPECT_TRUE(QuitGuard(pending, drain).finish());
    EXPECT_EQ(drains, 1);
    EXPECT_TRUE(written);
}

TEST_F(MainWindowTest, TheSettingsEntryOpensOneWindowAndTheUpdateItemFollowsTheService) {
    test::FakeUpdaterController::Log updater;
    UpdateService updates(std::make_unique<test::FakeUpdaterController>(updater), {});
    MainWindow window(*shell, *localization);
    window.setSettingsStates(session->settings(), updates);
    window.show();
    QTest::mouseClick(window.sidebar()->settingsEntry(), Qt::LeftButton);
    auto* view = qobject_cast<SettingsView*>(window.settingsWindow());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isWindow());
    EXPECT_EQ(view->size(), SettingsView::kWindowSize);
    EXPECT_EQ(view->selectedTab(), 0);
    QTest::mouseClick(window.sidebar()->settingsEntry(), Qt::LeftButton);
    EXPECT_EQ(window.settingsWindow(), view);  // brought to the front, not opened twice

    QAction* item = window.sidebar()->checkForUpdatesAction();
    EXPECT_EQ(item->text(), test::text("settings.update.check"));
    EXPECT_FALSE(item->isEnabled());
    updater.setCanCheck(true);
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(updater.checks, 1);
    // The check ends with one message.
    updater.delegate->didFinishUpdateCycle(UpdateError::updater(UpdateError::noUpdate));
    ASSERT_NE(window.updateAlert(), nullptr);
    EXPECT_EQ(window.updateAlert()->text(),
              QString::fromStdString(L("update.result.upToDate", UpdateService::currentVersion())));
    window.updateAlert()->close();
    view->close();
}

// A build without an update feed says why its check stays off, in the menu
// and in the settings.
TEST_F(MainWindowTest, WithoutAnUpdateFeedTheCheckSaysWhyItIsOff) {
    test::FakeUpdaterController::Log updater;
    updater.configured = false;
    UpdateService updates(std::make_unique<test::FakeUpdaterController>(updater), {});
    MainWindow window(*shell, *localization);
    window.setSettingsStates(session->settings(), updates);
    QAction* item = window.sidebar()->checkForUpdatesAction();
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(item->toolTip(), test::text("settings.update.noFeed"));
    UpdatesSettingsPage page(updates);
    bool said = false;
    for (auto* label : page.findChildren<QLabel*>()) said |= label->text() == test::text("settings.update.noFeed");
    EXPECT_TRUE(said);
}

TEST_F(MainWindowTest, CtrlCommaOpensTheSettingsAndEscapeOrCtrlWClosesThem) {
    test::FakeUpdaterController::Log updater;
    UpdateService updates(std::make_unique<test::FakeUpdaterController>(updater), {});
    MainWindow window(*shell, *localization);
    window.setSettingsStates(session->settings(), updates);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (const QKeySequence& closeKeys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_Comma));
        QPointer<QWidget> settingsWindow = window.settingsWindow();
        ASSERT_NE(settingsWindow, nullptr);
        settingsWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(settingsWindow));
        QTest::keySequence(settingsWindow, closeKeys);
        ASSERT_TRUE(test::processEventsUntil([&] { return settingsWindow.isNull() || !settingsWindow->isVisible(); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window.settingsWindow(), nullptr);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
}

// A control inside a screen that a click replaces gives its focus up; the
// focus never lands on a sidebar row, where Space would switch sections.
TEST_F(MainWindowTest, SpaceAfterASectionChangeDoesNotSwitchSections) {
    MainWindow window(*shell, *localization);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* button = window.detail()->findChild<QAbstractButton*>();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(test::giveFocus(button));
    session->navigation().selectNav(NavSection::smartScan);
    ASSERT_EQ(session->navigation().nav(), NavSection::smartScan);
    QWidget* focus = QApplication::focusWidget();
    EXPECT_FALSE(focus && window.sidebar()->isAncestorOf(focus));
    QTest::keyClick(focus ? focus : &window, Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_EQ(session->navigation().nav(), NavSection::smartScan);
    // A sidebar row takes the focus only from the keyboard.
    QTest::mouseClick(window.sidebar()->row(NavSection::uninstall), Qt::LeftButton);
    EXPECT_FALSE(window.sidebar()->row(NavSection::uninstall)->hasFocus());
}

// The sections are one stop of the Tab key: from a section, Tab reaches the
// open screen's first control, not the next section.
TEST_F(MainWindowTest, TabFromASectionGoesToTheScreensFirstControl) {
    MainWindow window(*shell, *localization);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (const NavSection section : {NavSection::home, NavSection::smartScan}) {
        session->navigation().selectNav(section);
        QApplication::processEvents();  // the new screen shows
        NavRow* row = window.sidebar()->row(section);
        ASSERT_TRUE(test::giveFocus(row));
        QTest::keyClick(row, Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(window.detail()->isAncestorOf(focus)) << focus->metaObject()->className() << " " << int(section);
    }
}

// The home's band of tools and recent cleanups is laid out for the width it
// is shown at: side by side in the window's default size on first show, and
// again when Home comes back after another section.
TEST_F(MainWindowTest, TheHomeBandIsWideAtTheDefaultSizeOnFirstShowAndOnReturn) {
    MainWindow window(*shell, *localization);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(window.size(), QSize(1280, 840));
    for (int shown = 0; shown < 2; ++shown) {
        QApplication::processEvents();
        auto* home = qobject_cast<HomeView*>(window.detail());
        ASSERT_NE(home, nullptr);
        HomeUtilitySection* band = home->utilitySection();
        EXPECT_TRUE(band->isWide()) << "shown " << shown << ", band " << band->width();
        EXPECT_GT(band->toolsColumnWidth(), 0) << shown;
        session->navigation().selectNav(NavSection::smartScan);
        QApplication::processEvents();
        session->navigation().selectNav(NavSection::home);
    }
}

// A section change never leaves the focus on the brand or a sidebar row:
// it lands on the new screen's first control.
TEST_F(MainWindowTest, FocusAfterAScreenChangeLandsOnTheNewScreensFirstControl) {
    MainWindow window(*shell, *localization);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* button = window.detail()->findChild<QAbstractButton*>();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(test::giveFocus(button));
    for (const NavSection section : {NavSection::smartScan, NavSection::home}) {
        session->navigation().selectNav(section);
        // A screen that builds its page in a turn of its own has the focus
        // follow it there.
        test::processEventsUntil([&] { return window.detail()->isAncestorOf(QApplication::focusWidget()); },
                                 std::chrono::seconds(2));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << int(section);
        EXPECT_TRUE(window.detail()->isAncestorOf(focus)) << focus->metaObject()->className() << " " << int(section);
    }
    // A screen without a control leaves the focus nowhere, never on the
    // sidebar's brand or rows.
    session->navigation().selectNav(NavSection::uninstall);
    QApplication::processEvents();
    QWidget* focus = QApplication::focusWidget();
    EXPECT_FALSE(focus && window.sidebar()->isAncestorOf(focus));
}

// Inside a section the screen changes without the sidebar: a scan finishing,
// a category opened, the review, Escape back, a folder cleanup done. The
// focus the user had on the old page goes on in the new one, never to the
// sidebar (whose brand opens the program's menu on the next Space).
TEST_F(MainWindowTest, FocusFollowsTheScreenChangesInsideASection) {
    shell->setPhotos(&session->photos(), &session->folder());
    auto& photo = session->photos();
    auto& folder = session->folder();
    photo.engines.accessStatus = [] { return PhotoCleanupState::Access::granted; };
    FolderScanResult found;
    FolderMediaFile kept;
    kept.url = "/data/Trip/a.jpg";
    kept.size = 1000;
    FolderMediaFile copy = kept;
    copy.url = "/data/Trip/b/a.jpg";
    found.duplicateGroups.emplace_back(kept, std::vector{copy});
    found.photoCount = 2;
    folder.engines.scanner = [found](const std::string&, VideoQuality, const FolderCleanState::StageHandler&,
                                     const FolderCleanState::VideoAnalysisHandler&, std::stop_token) { return found; };
    folder.engines.trasher = [](const std::vector<FolderMediaFile>& files,
                                const std::map<std::string, FolderMediaFile>&, const FolderCleanState::ItemDone&) {
        FolderCleanOutcome o;
        o.processed = int(files.size());
        return o;
    };
    folder.engines.isProtected = [](const std::string&) { return false; };
    folder.engines.readOnlyChecker = [](const std::string&) { return false; };
    MainWindow window(*shell, *localization);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The landing takes the focus from the home's control, and keeps it
    // while it settles on its folder's figures.
    QTest::mouseClick(window.sidebar()->row(NavSection::photos), Qt::LeftButton);
    auto* view = qobject_cast<PhotoCleanupView*>(window.detail());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::processEventsUntil([&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && view->content()->isAncestorOf(focus) && focus->isVisible();
    }));
    // On it by the keyboard from here on.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);

    PhotoCategoryResult shots;
    shots.kind = PhotoFindingKind::screenshot;
    shots.action = PhotoAction::deleteAssets();
    for (const char* id : {"s1", "s2"}) {
        PhotoAsset a;
        a.localIdentifier = id;
        a.byteSize = 100;
        shots.items.push_back(a);
    }
    const auto page = [&]() -> QWidget* {
        if (view->screen() != PhotoCleanupView::Screen::folder) return view->content();
        auto* tool = qobject_cast<FolderCleanView*>(view->content());
        return tool ? tool->screen() : nullptr;
    };
    const auto pressFocused = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
    const struct {
        const char* step;
        std::function<void()> change;
        std::function<bool()> arrived;
    } steps[] = {
        {"scan finished", [&] { photo.finishScan(photo.scanEpoch(), {shots}); },
         [&] { return view->screen() == PhotoCleanupView::Screen::results; }},
        {"category opened", [&] { photo.open(PhotoFindingKind::screenshot); },
         [&] { return view->screen() == PhotoCleanupView::Screen::grid; }},
        {"review opened",
         [&] {
             photo.setSelected({"s1"}, true);
             photo.setFlow(PhotoFlow::confirm);
         },
         [&] { return view->screen() == PhotoCleanupView::Screen::confirm; }},
        {"Escape back", [&] { pressFocused(Qt::Key_Escape); },
         [&] { return view->screen() != PhotoCleanupView::Screen::confirm; }},
        {"folder results", [&] { folder.pick(tmp.mkdir("home/Trip").string()); },
         [&] {
             return folder.flow() == FolderCleanFlow::results && qobject_cast<FolderResultsView*>(page()) != nullptr;
         }},
        {"folder done",
         [&] {
             auto* results = qobject_cast<FolderResultsView*>(page());
             ASSERT_NE(results, nullptr);
             ASSERT_TRUE(test::giveFocus(results->executeButton()));
             pressFocused(Qt::Key_Space);
         },
         [&] { return folder.flow() == FolderCleanFlow::done; }},
    };
    for (const auto& s : steps) {
        s.change();
        ASSERT_TRUE(test::processEventsUntil(s.arrived)) << s.step;
        // The screen takes the keyboard once its controls are shown, which
        // comes by queued calls, late on a busy machine. The window given the
        // keyboard again meanwhile (as a window manager may) finds the focus
        // in the screen as well.
        bool reactivated = false;
        EXPECT_TRUE(test::processEventsUntil([&] {
            if (!window.isActiveWindow()) {
                reactivated = true;
                window.activateWindow();
            }
            QWidget* focus = QApplication::focusWidget();
            return focus != nullptr && page() != nullptr && page()->isAncestorOf(focus);
        })) << s.step;
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << s.step;
        EXPECT_FALSE(window.sidebar()->isAncestorOf(focus)) << s.step;
        ASSERT_NE(page(), nullptr) << s.step;
        EXPECT_TRUE(page()->isAncestorOf(focus)) << s.step << ": " << focus->metaObject()->className();
        // Reached by the keyboard, so outlined.
        if (!reactivated) {
            EXPECT_EQ(Keyboard::ringTarget(), focus) << s.step;
        }
    }
}

// The controls a Tab visits, from the focus on (that one first), until it comes back to where
// it started or leaves `within` (a window's screen for the sidebar).
std::vector<QWidget*> tabStops(QWidget* within, int bound = 80) {
    QWidget* start = QApplication::focusWidget();
    if (start == nullptr || !within->isAncestorOf(start)) return {};
    std::vector<QWidget*> stops{start};
    for (int i = 0; i < bound; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr || focus == start || !within->isAncestorOf(focus)) break;
        stops.push_back(focus);
    }
    return stops;
}

// A widget the keyboard stops on that holds other controls is a page's
// frame: the ring drawn around the whole page, Space doing nothing.
bool holdsControls(const QWidget* w) {
    const auto inside = w->findChildren<QWidget*>();
    return std::any_of(inside.begin(), inside.end(), [w](const QWidget* c) {
        return (c->focusPolicy() & Qt::TabFocus) && c->isVisibleTo(w) && c->isEnabled();
    });
}

// Home, the Photos landing, the Photos results and the history panel: Tab
// from the first control goes from control to control, never stopping on the
// scrolling page that holds them.
TEST_F(MainWindowTest, TabNeverStopsOnAPageThatHoldsControls) {
    shell->setPhotos(&session->photos(), &session->folder());
    auto& photo = session->photos();
    photo.engines.accessStatus = [] { return PhotoCleanupState::Access::granted; };
    MainWindow window(*shell, *localization);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto expectNoFrames = [&](const char* screen, QWidget* within) {
        const auto stops = tabStops(within);
        EXPECT_GE(stops.size(), 2u) << screen;
        for (QWidget* stop : stops) {
            EXPECT_FALSE(holdsControls(stop)) << screen << ": " << stop->metaObject()->className();
        }
    };
    // Into the screen by Tab from its section, once it has a control.
    const auto enter = [&](NavSection section) {
        if (session->navigation().nav() != section) QTest::mouseClick(window.sidebar()->row(section), Qt::LeftButton);
        ASSERT_TRUE(test::processEventsUntil([&] {
            const auto inside = window.detail()->findChildren<QWidget*>();
            return std::any_of(inside.begin(), inside.end(), [&](QWidget* c) {
                return (c->focusPolicy() & Qt::TabFocus) && c->isVisibleTo(&window) && c->isEnabled();
            });
        }));
        ASSERT_TRUE(test::giveFocus(window.sidebar()->row(section)));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(window.detail()->isAncestorOf(QApplication::focusWidget()));
    };
    ASSERT_NO_FATAL_FAILURE(enter(NavSection::home));
    expectNoFrames("home", window.detail());

    ASSERT_NO_FATAL_FAILURE(enter(NavSection::photos));
    expectNoFrames("photos landing", window.detail());

    PhotoCategoryResult shots;
    shots.kind = PhotoFindingKind::screenshot;
    shots.action = PhotoAction::deleteAssets();
    PhotoAsset a;
    a.localIdentifier = "s1";
    a.byteSize = 100;
    shots.items.push_back(a);
    photo.finishScan(photo.scanEpoch(), {shots});
    ASSERT_EQ(qobject_cast<PhotoCleanupView*>(window.detail())->screen(), PhotoCleanupView::Screen::results);
    ASSERT_NO_FATAL_FAILURE(enter(NavSection::photos));
    expectNoFrames("photos results", window.detail());

    // The history of two runs, each a control of the panel.
    for (int run = 0; run < 2; ++run) {
        CleanRecord record;
        record.date = std::chrono::system_clock::now();
        record.kind = CleanRecordKind::disk;
        record.freedBytes = 100;
        record.items.push_back({"a.log", "/h/a.log", 100, "delete", {}});
        record.fileCount = 1;
        ASSERT_TRUE(CleanRecordHistoryStore(session->context().cleanupHistoryFile()).append(record).has_value());
    }
    history->notifyChanged();
    QTest::mouseClick(window.sidebar()->row(NavSection::home), Qt::LeftButton);
    auto* home = qobject_cast<HomeView*>(window.detail());
    ASSERT_NE(home, nullptr);
    emit home->historyRequested({});
    QWidget* sheet = window.openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(test::processEventsUntil([&] {
        const auto inside = sheet->findChildren<QAbstractButton*>();
        return std::count_if(inside.begin(), inside.end(), [&](QAbstractButton* b) { return b->isVisibleTo(sheet); }) >
               2;
    }));
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    if (!sheet->isAncestorOf(QApplication::focusWidget())) QTest::keyClick(sheet, Qt::Key_Tab);
    expectNoFrames("history", sheet);
}

// A finished cleanup's screen is left behind when the user goes elsewhere:
// coming back to Photos shows its landing, not the old "complete" figures.
TEST_F(MainWindowTest, PhotosEnteredAgainAfterACleanupShowsTheLanding) {
    shell->setPhotos(&session->photos(), &session->folder());
    MainWindow window(*shell, *localization);
    window.show();
    QTest::mouseClick(window.sidebar()->row(NavSection::photos), Qt::LeftButton);
    session->photos().setFlow(PhotoFlow::done);
    auto* photos = qobject_cast<PhotoCleanupView*>(window.detail());
    ASSERT_NE(photos, nullptr);
    EXPECT_EQ(photos->screen(), PhotoCleanupView::Screen::done);
    QTest::mouseClick(window.sidebar()->row(NavSection::home), Qt::LeftButton);
    QTest::mouseClick(window.sidebar()->row(NavSection::photos), Qt::LeftButton);
    EXPECT_EQ(session->photos().flow(), PhotoFlow::access);
    photos = qobject_cast<PhotoCleanupView*>(window.detail());
    ASSERT_NE(photos, nullptr);
    EXPECT_EQ(photos->screen(), PhotoCleanupView::Screen::access);
}

// A Photos cleanup's done screen is history once the folder tool was used:
// neither the folder card nor the Photos section after the folder tool
// leads back to it.
TEST_F(MainWindowTest, TheFolderToolLeavesAFinishedPhotosCleanupBehind) {
    shell->setPhotos(&session->photos(), &session->folder());
    const auto folder = tmp.mkdir("home/Trip");
    shell->setFolderChooser([&](QWidget*) { return std::optional<std::string>(folder.string()); });
    MainWindow window(*shell, *localization);
    window.show();

    QTest::mouseClick(window.sidebar()->row(NavSection::photos), Qt::LeftButton);
    session->photos().setFlow(PhotoFlow::done);
    QTest::mouseClick(window.sidebar()->row(NavSection::home), Qt::LeftButton);
    auto* home = qobject_cast<HomeView*>(window.detail());
    ASSERT_NE(home, nullptr);
    emit home->folderRequested();
    EXPECT_EQ(session->navigation().nav(), NavSection::photos);
    EXPECT_EQ(session->folder().rootURL(), folder.string());
    EXPECT_EQ(session->photos().flow(), PhotoFlow::access);
    ASSERT_TRUE(test::processEventsUntil([&] { return !session->folder().isBusy(); }));

    // Behind the folder tool, a Photos cleanup ends; the section chosen
    // again shows the landing.
    session->photos().setFlow(PhotoFlow::done);
    QTest::mouseClick(window.sidebar()->row(NavSection::photos), Qt::LeftButton);
    EXPECT_EQ(session->folder().flow(), FolderCleanFlow::idle);
    EXPECT_EQ(session->photos().flow(), PhotoFlow::access);
    auto* photos = qobject_cast<PhotoCleanupView*>(window.detail());
    ASSERT_NE(photos, nullptr);
    EXPECT_EQ(photos->screen(), PhotoCleanupView::Screen::access);
}

}  // namespace MainWindowTest
}  // namespace tessary
