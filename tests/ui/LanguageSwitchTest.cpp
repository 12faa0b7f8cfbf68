/*
 * Checks that changing the language in the settings rebuilds the main window's texts at once
 * without moving the user from where they were. The fixture puts a real window over an isolated
 * session whose machine probes are replaced by fixed answers. Each test brings a section to a
 * known state, switches to German through the settings state, waits for the window to follow, then
 * fetches the page again and compares its texts and the session's state. Expected texts are looked
 * up in the language in force, so the same lookup means English before the switch and German after
 * it.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <memory>

#include "UiTestSupport.h"
#include "app/AppSession.h"
#include "app/FakeUpdaterController.h"
#include "app/IsolatedContext.h"
#include "app/settings/SettingsState.h"
#include "app/settings/UpdateService.h"
#include "app/shell/CleanupHistoryState.h"
#include "core/i18n/Localization.h"
#include "support/TempDir.h"
#include "ui/disk/HomeView.h"
#include "ui/photos/PhotoCleanupView.h"
#include "ui/photos/PhotoComponents.h"
#include "ui/photos/PhotoPreviewView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/NavRow.h"
#include "ui/shell/ShellStates.h"
#include "ui/shell/SidebarView.h"
#include "ui/uninstall/UninstallListScreen.h"
#include "ui/uninstall/UninstallView.h"

namespace tessary {
namespace LanguageSwitchTest {

using test::processEventsUntil;

// The day counts from the default Date, so day 3 is 72 hours after it; giving each photo its own
// day and size keeps the fixtures distinct.
PhotoAsset asset(std::string id, std::int64_t bytes, int day) {
    PhotoAsset a;
    a.localIdentifier = std::move(id);
    a.byteSize = bytes;
    a.pixelWidth = 4032;
    a.pixelHeight = 3024;
    a.creationDate = Date{} + std::chrono::hours(24) * day;
    return a;
}

// Whether a label or button inside `root`, not hidden within it, shows the
// text of `key` in the language in force.
bool shows(const QWidget* root, std::string_view key) {
    // Looked up on every call, so a caller after the switch searches for the German text without
    // passing a language.
    const QString wanted = test::text(key);
    for (const auto* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root) && label->text() == wanted) return true;
    // A button also matches by its accessible name, which covers one that shows no text of its
    // own. Both comparisons need the whole string, not a part of it.
    for (const auto* button : root->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(root) && (button->text() == wanted || button->accessibleName() == wanted)) return true;
    return false;
}

// The whole window over a session, in English, with the settings state the
// user changes the language through.
class LanguageSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        test::uiApplication();
        // The settings pointer is kept from the options so that the session and the shell states
        // below share one store.
        const AppSession::Options options = test::isolatedOptions(tmp);
        settings = options.settings;
        localization = std::make_unique<LocalizationManager>(std::make_shared<MemorySettings>(),
                                                             [] { return std::vector<std::string>{"en"}; });
        session = std::make_unique<AppSession>(DeepSessionStore(tmp / "report/deep-report.json"), options,
                                               localization.get());
        // The engines are replaced before the window exists, so its first page already gets these
        // fixed answers for disk, access and apps rather than the machine's.
        session->scan().engines.volumeProbe = [] { return DiskScanState::VolumeInfo{"Fixture", 1000, 400, 600}; };
        session->fda().engines.fdaChecker = [] { return true; };
        session->photos().engines.accessStatus = [] { return PhotoCleanupState::Access::granted; };
        session->uninstall().engines.installedApps = [] { return std::vector<LocalApp>{}; };
        history = std::make_unique<CleanupHistoryState>(session->context().cleanupHistoryFile());
        shell = std::make_unique<ShellStates>(*session, *history, *settings);
        // The shell gets its uninstall and photo states before the window is built from it; the
        // tests later expect the real views for those sections.
        shell->setUninstall(&session->uninstall());
        shell->setPhotos(&session->photos(), &session->folder());
        updates = std::make_unique<UpdateService>(std::make_unique<test::FakeUpdaterController>(updater),
                                                  UpdateService::Engines{});
        window = std::make_unique<MainWindow>(*shell, *localization);
        window->setSettingsStates(session->settings(), *updates);
        window->show();
    }

    void TearDown() override {
        // Destroyed by hand, ahead of the members, so the flush below runs while the session and
        // shell states are still alive. Left to the destructors, widgets waiting for deferred
        // deletion could outlive what they are connected to.
        window.reset();
        // The screens the switch replaced go before the states they render.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The current code is shared by the whole process, so German would otherwise carry over
        // into later tests.
        LocalizationManager::setCurrentCode("en");
    }

    // The user's choice in the settings; the window follows on its next turn
    // of the event loop. Every key the caller names reads differently in
    // German, so a text left in English cannot pass for a German one.
    void switchToGerman(std::initializer_list<std::string_view> keys) {
        // A fatal assertion here returns only from this helper, which is why callers wrap the call
        // in ASSERT_NO_FATAL_FAILURE.
        for (const auto key : keys)
            ASSERT_NE(LocalizationManager::translate(key, "de"), LocalizationManager::translate(key, "en")) << key;
        // The language code changes within this call, as the next assertion requires, while the
        // widgets follow later. The wait below asks the window for its sidebar on each pass,
        // because the rebuild may replace it.
        session->settings().setLanguage("de");
        ASSERT_EQ(LocalizationManager::currentCode(), "de");
        ASSERT_TRUE(processEventsUntil(
            [&] { return window->sidebar()->row(NavSection::home)->text() == test::text("nav.home"); }));
    }

    // The sidebar, its program menu and the settings entry in the language in force.
    void expectSidebarInForce(NavSection selected) {
        const SidebarView* sidebar = window->sidebar();
        // Checks the selection both ways: with photos selected, its row must be marked and the
        // other three must not.
        for (const NavSection section :
             {NavSection::home, NavSection::smartScan, NavSection::photos, NavSection::uninstall}) {
            EXPECT_EQ(sidebar->row(section)->text(), test::text(titleKey(section))) << rawValue(section);
            EXPECT_EQ(sidebar->row(section)->selected(), section == selected) << rawValue(section);
        }
        EXPECT_EQ(sidebar->settingsEntry()->text(), test::text(titleKey(NavSection::settings)));
        EXPECT_EQ(sidebar->checkForUpdatesAction()->text(), test::text("settings.update.check"));
        EXPECT_TRUE(shows(sidebar, "sidebar.section.clean"));
    }

    // Members are destroyed in reverse order, so the declaration order matters: the session holds
    // a raw pointer to the localization, the shell is built over the session and history, and the
    // updater log must outlive the service whose controller uses it.
    test::TempDir tmp;
    std::shared_ptr<Settings> settings;
    std::unique_ptr<LocalizationManager> localization;
    std::unique_ptr<AppSession> session;
    std::unique_ptr<CleanupHistoryState> history;
    std::unique_ptr<ShellStates> shell;
    test::FakeUpdaterController::Log updater;
    std::unique_ptr<UpdateService> updates;
    std::unique_ptr<MainWindow> window;
};

TEST_F(LanguageSwitch, TheDiskHomeAndTheSidebarFollowAtOnce) {
    ASSERT_NE(qobject_cast<HomeView*>(window->detail()), nullptr);
    ASSERT_TRUE(shows(window->detail(), "home.greeting.hint"));
    ASSERT_NO_FATAL_FAILURE(switchToGerman({"nav.home", "nav.uninstall", "sidebar.section.clean",
                                            "settings.update.check", "home.greeting.hint", "home.card.disk.desc"}));
    expectSidebarInForce(NavSection::home);
    // Fetched again, since the switch may have replaced the page and a pointer taken earlier could
    // dangle.
    ASSERT_NE(qobject_cast<HomeView*>(window->detail()), nullptr);
    EXPECT_TRUE(shows(window->detail(), "home.greeting.hint"));
    EXPECT_TRUE(shows(window->detail(), "home.card.disk.desc"));
    EXPECT_EQ(session->navigation().nav(), NavSection::home);
}

// The review of a category from the results, two of its photos selected and the
// preview paged to its last photo: the grid and the preview over it are in
// German, and the step, the selection and the preview's place are the same.
TEST_F(LanguageSwitch, ThePhotosReviewAndItsPreviewFollowAndKeepTheirPlace) {
    shell->selectNav(NavSection::photos);
    auto& photo = session->photos();
    PhotoCategoryResult shots;
    shots.kind = PhotoFindingKind::screenshot;
    shots.action = PhotoAction::deleteAssets();
    shots.items = {asset("s1", 100, 1), asset("s2", 200, 2), asset("s3", 300, 3)};
    // Hands over a finished result under the current scan epoch, so the results step is reached
    // without running a scan.
    photo.finishScan(photo.scanEpoch(), {shots});
    ASSERT_EQ(photo.flow(), PhotoFlow::results);
    photo.open(PhotoFindingKind::screenshot);
    photo.setSelected({"s1", "s3"}, true);
    // The index is zero-based: 2 is s3, the last of the three, which the preview's position text
    // later shows as 3 of 3.
    photo.openPreview({"s1", "s2", "s3"}, 2, std::nullopt);
    auto* view = qobject_cast<PhotoCleanupView*>(window->detail());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->screen(), PhotoCleanupView::Screen::grid);
    ASSERT_NE(view->previewOverlay(), nullptr);
    // A copy, not a reference, so the later comparisons are against the selection as it stood
    // before the switch.
    const std::set<std::string> selection = photo.selection();
    ASSERT_EQ(selection, (std::set<std::string>{"s1", "s3"}));
    // Held in a named string because the key list passed to the switch only views its characters.
    const std::string title = photoCategoryMeta(PhotoFindingKind::screenshot).titleKey;

    ASSERT_NO_FATAL_FAILURE(switchToGerman({"nav.photos", title, "photo.preview.title", "photo.preview.index"}));
    expectSidebarInForce(NavSection::photos);
    view = qobject_cast<PhotoCleanupView*>(window->detail());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->screen(), PhotoCleanupView::Screen::grid);
    EXPECT_TRUE(shows(view->content(), title));
    auto* preview = qobject_cast<PhotoPreviewView*>(view->previewOverlay());
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(shows(preview, "photo.preview.title"));
    EXPECT_EQ(preview->positionText().toStdString(), L("photo.preview.index", std::int64_t{3}, std::int64_t{3}));
    EXPECT_EQ(photo.flow(), PhotoFlow::grid);
    EXPECT_EQ(photo.openedKind(), PhotoFindingKind::screenshot);
    EXPECT_EQ(photo.selection(), selection);
    ASSERT_TRUE(photo.preview().has_value());
    EXPECT_EQ(photo.preview()->index, 2);

    // Closed and back to the results, all in German as well.
    photo.closePreview();
    // The language is not changed again, so the view fetched after the switch is still used here;
    // its screen must follow the flow without a turn of the event loop.
    photo.setFlow(PhotoFlow::results);
    EXPECT_EQ(view->screen(), PhotoCleanupView::Screen::results);
    EXPECT_TRUE(shows(view->content(), title));
    EXPECT_EQ(photo.selection(), selection);
}

TEST_F(LanguageSwitch, TheUninstallerListFollows) {
    shell->selectNav(NavSection::uninstall);
    auto* view = qobject_cast<UninstallView*>(window->detail());
    ASSERT_NE(view, nullptr);
    // The app list loads asynchronously. Waiting for it to end, here with no apps, keeps a late
    // load from changing the screen during the switch.
    ASSERT_TRUE(processEventsUntil([&] { return !session->uninstall().isLoadingApps(); }));
    ASSERT_TRUE(shows(view->listScreen(), "nav.uninstall"));
    ASSERT_NO_FATAL_FAILURE(switchToGerman({"nav.uninstall", "uninstall.subtitle"}));
    expectSidebarInForce(NavSection::uninstall);
    view = qobject_cast<UninstallView*>(window->detail());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(shows(view->listScreen(), "nav.uninstall"));
    EXPECT_TRUE(shows(view->listScreen(), "uninstall.subtitle"));
    // The texts alone would not show a lost place, so the step is checked in the session's state
    // as well.
    EXPECT_EQ(session->uninstall().flow(), UninstallFlow::list);
}

}  // namespace LanguageSwitchTest
}  // namespace tessary
