#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "app/FakeUpdaterController.h"
#include "app/settings/SettingsState.h"
#include "app/settings/UpdateService.h"
#include "core/i18n/Localization.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/SegmentedControl.h"
#include "ui/settings/MediaSettingsPage.h"
#include "ui/settings/PermissionsSettingsPage.h"
#include "ui/settings/SelectionMenu.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/SwitchToggle.h"
#include "ui/settings/UpdatesSettingsPage.h"
#include "ui/theme/Theme.h"

namespace tessary {
namespace SettingsViewTest {

// The entries of a menu that carry a check mark, by label.
std::vector<QString> marked(SelectionMenu* menu) {
    std::vector<QString> out;
    for (QAction* a : menu->menu()->actions()) {
        if (a->isChecked()) out.push_back(a->text());
    }
    return out;
}

// Triggers the entry without opening the menu. A label that is missing is reported as a failure,
// since otherwise the test would go on as if the choice had been made; the failure is not fatal.
void choose(SelectionMenu* menu, const QString& label) {
    for (QAction* a : menu->menu()->actions()) {
        if (a->text() == label) {
            a->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no entry " << label.toStdString();
}

class SettingsViewTest : public ::testing::Test {
protected:
    // The lambdas read and write the fixture's members at the time they are called, so a test can
    // change the access flag after the state has been built and see the new answer.
    void SetUp() override {
        test::uiApplication();
        engines.fdaChecker = [this] { return granted; };
        engines.fdaSettingsOpener = [this] { ++opened; };
        engines.relocalizeScanContent = [this](const std::string& from, const std::string& to) {
            relocalized.push_back(from + ">" + to);
        };
        engines.track = [this](AnalyticsEvent e, AnalyticsParameters p) {
            // Names and parameters are appended together, so the same index in both vectors
            // belongs to the same event.
            events.push_back(std::string(Telemetry::rawValue(e)));
            parameters.push_back(std::move(p));
        };
    }
    // The current language belongs to the whole process and not to this fixture; a test that
    // switched to German would otherwise leave it so for the next one.
    void TearDown() override { LocalizationManager::setCurrentCode("en"); }

    std::unique_ptr<SettingsState> makeState() {
        return std::make_unique<SettingsState>(*settings, localization, engines);
    }
    // The fake works on the fixture's updater log, so changes a test makes there later still reach
    // the service, and calls to the updater can be counted from it.
    std::unique_ptr<UpdateService> makeUpdates() {
        return std::make_unique<UpdateService>(std::make_unique<test::FakeUpdaterController>(updater),
                                               UpdateService::Engines{});
    }

    std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
    // Needs the settings above it to be constructed first, as it takes them in its initialiser.
    // The lambda fixes the system's languages to English, so results do not depend on the machine.
    LocalizationManager localization{settings, [] { return std::vector<std::string>{"en"}; }};
    SettingsState::Engines engines;
    test::FakeUpdaterController::Log updater;
    bool granted = true;
    int opened = 0;
    std::vector<std::string> relocalized;
    std::vector<std::string> events;
    std::vector<AnalyticsParameters> parameters;
};

TEST_F(SettingsViewTest, FourTabsInOrderAndSwitchingWritesNothing) {
    auto state = makeState();
    auto updates = makeUpdates();
    SettingsView view(*state, *updates);
    view.resize(SettingsView::kWindowSize);
    view.show();
    ASSERT_EQ(view.tabs()->count(), 4);
    const char* keys[] = {"settings.tab.general", "settings.tab.media", "settings.tab.permissions",
                          "settings.tab.updates"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(view.tabs()->title(i), test::text(keys[i])) << i;
    EXPECT_EQ(view.selectedTab(), 0);
    // Visits each tab and ends on the first, so that the click on the last segment below is a real
    // change.
    for (int i : {1, 2, 3, 0}) view.setSelectedTab(i);
    // The tabs are the app's segmented control, no desktop-styled tab bar; a
    // click on a segment shows its page.
    EXPECT_TRUE(view.findChildren<QTabWidget*>().isEmpty());
    EXPECT_TRUE(view.findChildren<QTabBar*>().isEmpty());
    ASSERT_EQ(view.findChildren<SegmentedControl*>().size(), 1);
    SegmentedControl* tabs = view.tabs();
    const int segment = tabs->width() / 4;
    // Aims at the middle of the fourth of four equal segments: at a width of 400 a segment is 100
    // and the click lands at 350.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(segment * 3 + segment / 2, tabs->height() / 2));
    EXPECT_EQ(view.selectedTab(), 3);
    EXPECT_NE(qobject_cast<UpdatesSettingsPage*>(view.pages()->currentWidget()), nullptr);
    // Building and showing the pages must only read: a default that is displayed may not turn into
    // a stored value.
    EXPECT_FALSE(settings->value("appLanguage").has_value());
    EXPECT_FALSE(settings->value("photo.sim").has_value());
    EXPECT_TRUE(events.empty());
}

TEST_F(SettingsViewTest, TheMediaTabShowsTheDefaultsAndWritesAChoice) {
    auto state = makeState();
    settings->setValue("video.compressQuality", std::string("8k"));  // not a quality this build knows
    MediaSettingsPage page(*state);
    page.show();
    const QString standard = test::text("photo.settings.level.standard");
    EXPECT_EQ(page.similarityMenu()->selectedText(), standard);
    EXPECT_EQ(page.blurMenu()->selectedText(), standard);
    EXPECT_EQ(marked(page.similarityMenu()), std::vector<QString>{standard});
    // The unknown stored value falls back to the default, and the menu marks that default as if
    // nothing had been stored.
    EXPECT_EQ(page.qualityMenu()->selectedText(), test::text("photo.q720"));
    EXPECT_EQ(marked(page.qualityMenu()), std::vector<QString>{test::text("photo.q720")});
    EXPECT_TRUE(page.skipFavoritesSwitch()->isChecked());
    // The folder library knows favourites, not depth-effect photos: only the
    // switch that changes something is offered.
    for (auto* label : page.findChildren<QLabel*>()) {
        EXPECT_NE(label->text(), test::text("photo.settings.skipDepthEffect.title"));
    }
    EXPECT_FALSE(page.deleteOriginalsSwitch()->isChecked());
    EXPECT_EQ(page.similarityMenu()->accessibleName(), test::text("photo.settings.sim.title"));

    const QString strict = test::text("photo.settings.level.strict");
    choose(page.similarityMenu(), strict);
    EXPECT_EQ(settings->string("photo.sim"), "strict");
    // Only the setting that was chosen is written; blur goes on showing its default without a
    // stored value.
    EXPECT_FALSE(settings->value("photo.blur").has_value());
    EXPECT_EQ(page.similarityMenu()->selectedText(), strict);
    EXPECT_EQ(marked(page.similarityMenu()), std::vector<QString>{strict});

    // Choosing the entry already shown must still write, or the unknown value would stay in the
    // store.
    choose(page.qualityMenu(), test::text("photo.q720"));  // the shown default, written out
    EXPECT_EQ(settings->string("video.compressQuality"), "hd720");
    QTest::mouseClick(page.deleteOriginalsSwitch(), Qt::LeftButton);
    EXPECT_EQ(settings->boolean("folder.video.deleteValidatedOriginal"), true);

    // A value written elsewhere shows once the state announces it.
    state->setSkipFavorites(false);
    // No events are run in between, so the page has to react within the setter call itself.
    EXPECT_FALSE(page.skipFavoritesSwitch()->isChecked());
    EXPECT_TRUE(events.empty());
}

TEST_F(SettingsViewTest, AnUnknownStoredLanguageShowsSystemAndTheSameChoiceRunsAgain) {
    settings->setValue("appLanguage", std::string("xx-unknown"));
    auto state = makeState();
    auto updates = makeUpdates();
    {
        SettingsView view(*state, *updates);
        EXPECT_EQ(view.languageMenu()->selectedText(), test::text("settings.language.system"));
        // The label falls back to the system entry, but no entry is marked, because the stored
        // code matches none of them.
        EXPECT_TRUE(marked(view.languageMenu()).empty());
        ASSERT_EQ(view.languageMenu()->menu()->actions().size(), 11);
        EXPECT_EQ(view.languageMenu()->menu()->actions()[8]->text(), QString::fromUtf8("Deutsch"));
    }

    // Writes past the state, after the first view is gone. The new view shows English, although
    // the state was made while the unknown code was stored.
    settings->setValue("appLanguage", std::string("en"));
    SettingsView view(*state, *updates);
    view.show();
    EXPECT_EQ(view.languageMenu()->selectedText(), QStringLiteral("English"));
    choose(view.languageMenu(), QStringLiteral("English"));
    // Choosing the language already in force is not skipped: the scan content is relocalized and
    // the event is tracked with the same code on both sides.
    EXPECT_EQ(relocalized, std::vector<std::string>{"en>en"});
    ASSERT_EQ(events, std::vector<std::string>{"language_changed"});
    EXPECT_EQ(parameters[0].at("from_language"), AnalyticsValue(std::string("en")));
    EXPECT_EQ(parameters[0].at("to_language"), AnalyticsValue(std::string("en")));

    // Another language: every text of the open view is looked up again, and
    // the tab shown stays.
    view.setSelectedTab(3);
    choose(view.languageMenu(), QString::fromUtf8("Deutsch"));
    // The titles may change only after choose() has returned, so the test polls. It compares with
    // an explicit German lookup, which does not depend on the current language.
    ASSERT_TRUE(test::processEventsUntil([&] {
        return view.tabs()->title(0).toStdString() == LocalizationManager::translate("settings.tab.general", "de");
    }));
    EXPECT_EQ(view.selectedTab(), 3);
    EXPECT_EQ(view.languageMenu()->selectedText(), QString::fromUtf8("Deutsch"));
    EXPECT_EQ(marked(view.languageMenu()), std::vector<QString>{QString::fromUtf8("Deutsch")});
    // The first entry is still en>en from the repeated choice, so the newest one is checked.
    EXPECT_EQ(relocalized.back(), "en>de");
}

// From the keyboard: Tab goes from control to control without a stop on the
// page around them, the language menu offers one answer and opens on it, and
// after a new language the keyboard is still on the language control.
TEST_F(SettingsViewTest, TheKeyboardMovesBetweenControlsAndStaysOnTheLanguage) {
    auto state = makeState();
    auto updates = makeUpdates();
    SettingsView view(*state, *updates);
    view.resize(SettingsView::kWindowSize);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_TRUE(test::giveFocus(view.tabs()));
    std::vector<QWidget*> stops;
    // The first page has one control besides the tabs, so four presses go round the cycle twice
    // and would meet any stop on the page in between.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        stops.push_back(QApplication::focusWidget());
    }
    for (QWidget* stop : stops) {
        EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(stop), nullptr) << stop->metaObject()->className();
    }
    EXPECT_EQ(stops[0], view.languageMenu());
    EXPECT_EQ(stops[1], view.tabs());

    SelectionMenu* language = view.languageMenu();
    // One exclusive group shared by all entries is what lets the menu offer a single answer;
    // separate groups would allow several marks at once.
    for (QAction* action : language->menu()->actions()) {
        ASSERT_NE(action->actionGroup(), nullptr) << action->text().toStdString();
        EXPECT_TRUE(action->actionGroup()->isExclusive());
        EXPECT_EQ(action->actionGroup(), language->menu()->actions().front()->actionGroup());
    }
    // Marks an entry first, so that the menu has a current choice to open on.
    choose(language, QStringLiteral("English"));
    language->setFocus(Qt::TabFocusReason);
    QTest::keyClick(language, Qt::Key_Space);
    ASSERT_TRUE(test::processEventsUntil([&] { return language->menu()->isVisible(); }));
    ASSERT_NE(language->menu()->activeAction(), nullptr);
    EXPECT_EQ(language->menu()->activeAction()->text(), QStringLiteral("English"));
    language->menu()->close();
    // The popup may have taken the activation with it, and the focus checks below need the view's
    // window active again.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

    ASSERT_TRUE(test::giveFocus(language));
    choose(language, QString::fromUtf8("Deutsch"));
    // The new language brings a new menu control. From here the old pointer serves only for
    // comparison and must not be dereferenced.
    ASSERT_TRUE(test::processEventsUntil([&] { return view.languageMenu() != language; }));
    // Checks the focus the view remembers for itself; the line after it checks that the keyboard
    // focus arrives there too.
    EXPECT_EQ(view.focusWidget(), view.languageMenu());
    EXPECT_TRUE(test::focusReaches(view.languageMenu()));
}

TEST_F(SettingsViewTest, WithoutAccessTheButtonOpensTheSettingsAndTheAnswerFollowsTheProbe) {
    // Has to be set before the page is built, as the first status comes from this answer.
    granted = false;
    auto state = makeState();
    PermissionsSettingsPage page(*state);
    page.show();
    EXPECT_EQ(page.statusLabel()->text(), test::text("settings.fda.denied"));
    EXPECT_EQ(page.statusLabel()->palette().color(QPalette::WindowText), Theme::amberDark());
    ASSERT_TRUE(page.grantButton()->isVisible());
    QTest::mouseClick(page.grantButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(events, std::vector<std::string>{"fda_settings_opened"});
    EXPECT_EQ(parameters[0].at("source"), AnalyticsValue(std::string("settings")));
    // Opening the system settings grants nothing by itself, so the status must not change on the
    // click.
    EXPECT_EQ(page.statusLabel()->text(), test::text("settings.fda.denied"));

    // Granted meanwhile: the page shows it when it comes into view again.
    granted = true;
    // The flag alone tells the page nothing; being shown again is what makes it ask the checker
    // anew.
    page.hide();
    page.show();
    EXPECT_EQ(page.statusLabel()->text(), test::text("settings.access.granted"));
    EXPECT_EQ(page.statusLabel()->palette().color(QPalette::WindowText), Theme::greenDark());
    EXPECT_FALSE(page.grantButton()->isVisible());
}

TEST_F(SettingsViewTest, TheUpdateButtonFollowsWhetherACheckCanStart) {
    auto updates = makeUpdates();
    UpdatesSettingsPage page(*updates);
    page.show();
    EXPECT_EQ(page.versionLabel()->text(),
              QString::fromStdString(L("settings.update.current", UpdateService::currentVersion())));
    // The fake starts out unable to begin a check. With a feed configured, the page takes that to
    // mean that a check is already running.
    EXPECT_EQ(page.checkButton()->text(), test::text("settings.update.checking"));
    EXPECT_FALSE(page.checkButton()->isEnabled());
    // A click on the disabled button must not reach the updater, hence the count of 0 below.
    QTest::mouseClick(page.checkButton(), Qt::LeftButton);
    EXPECT_EQ(updater.checks, 0);

    // The open page follows this change at once, with no events run in between.
    updater.setCanCheck(true);
    EXPECT_EQ(page.checkButton()->text(), test::text("settings.update.check"));
    QTest::mouseClick(page.checkButton(), Qt::LeftButton);
    EXPECT_EQ(updater.checks, 1);

    EXPECT_TRUE(page.automaticSwitch()->isChecked());
    QTest::mouseClick(page.automaticSwitch(), Qt::LeftButton);
    // The switch starts on, so one click writes false, and it does so exactly once.
    EXPECT_EQ(updater.automaticWrites, std::vector<bool>{false});

    // A build without a feed never claims a check is under way.
    updater.setCanCheck(false);
    updater.configured = false;
    // A second page on the same service picks up the missing feed while it is built. The updater
    // cannot check, just as at the start of the test, but the label now differs.
    UpdatesSettingsPage unconfigured(*updates);
    EXPECT_EQ(unconfigured.checkButton()->text(), test::text("settings.update.check"));
    EXPECT_FALSE(unconfigured.checkButton()->isEnabled());
}

// A build without an update feed never checks: its automatic switch shows
// off whatever was stored, cannot be turned on, and its row says there is no
// feed; a build with a feed keeps the switch as stored.
TEST_F(SettingsViewTest, WithoutAnUpdateFeedAutomaticChecksAreOffAndSaySo) {
    const QString noFeed = test::text("settings.update.autoNoFeed");
    for (const bool configured : {true, false}) {
        updater.configured = configured;
        // Stored as on in both passes, so a switch that shows off in the second can only come from
        // the missing feed.
        updater.automatic = true;
        // The log outlives each pass; without clearing it, the write of the first pass would be
        // counted in the second.
        updater.automaticWrites.clear();
        auto updates = makeUpdates();
        UpdatesSettingsPage page(*updates);
        page.show();
        SwitchToggle* automatic = page.automaticSwitch();
        EXPECT_EQ(automatic->isChecked(), configured) << configured;
        EXPECT_EQ(automatic->isEnabled(), configured) << configured;
        QTest::mouseClick(automatic, Qt::LeftButton);
        // With a feed the click turns the switch from on to off and writes one false; without one
        // the disabled switch writes nothing.
        EXPECT_EQ(updater.automaticWrites, configured ? std::vector<bool>{false} : std::vector<bool>{}) << configured;
        const auto labels = page.findChildren<QLabel*>();
        const bool said = std::ranges::any_of(labels, [&](QLabel* l) { return l->text() == noFeed; });
        EXPECT_EQ(said, !configured) << configured;
    }
}

}  // namespace SettingsViewTest
}  // namespace tessary
