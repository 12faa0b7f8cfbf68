#include <gtest/gtest.h>

#include <QApplication>
#include <fstream>
#include <functional>

#include "DiskUiFixture.h"
#include "app/disk/QuickSelectionState.h"
#include "core/clean/AdminScriptRunner.h"
#include "core/rules/QuickCleanRuleCatalog.h"
#include "ui/components/Keyboard.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/SecondaryButton.h"
#include "ui/disk/DiskCleanupHomeView.h"
#include "ui/disk/DoneView.h"
#include "ui/disk/PlanView.h"
#include "ui/disk/QuickCleanView.h"
#include "ui/disk/SmartScanView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/ShellStates.h"

namespace tessary {
namespace DiskCleanupFlowTest {

namespace fs = std::filesystem;
using test::processEventsUntil;

void writeBytes(const fs::path& file, std::size_t bytes, char fill) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    const std::string block(1 << 20, fill);
    for (std::size_t done = 0; done < bytes; done += block.size()) {
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - done)));
    }
}

class DiskCleanupFlowTest : public test::DiskUiFixture {};

// The window, the real scan and clean engines and a fixture home: quick
// scan, review, plan, clean and result, as a user clicks through them.
TEST_F(DiskCleanupFlowTest, QuickScanToResultOnAFixtureHome) {
    const fs::path cache = env.home / "Library/Caches/org.example.cache/blob";
    writeBytes(cache, 6'000'000, 'c');
    const fs::path decoy = env.home / "Library/Application Support/org.example.keep/data";
    writeBytes(decoy, 6'000'000, 'd');
    const fs::path older = env.home / "Downloads/movie.bin";
    const fs::path newer = env.home / "Documents/movie copy.bin";
    writeBytes(older, 52'428'800 + 4096, 'm');
    writeBytes(newer, 52'428'800 + 4096, 'm');
    fs::last_write_time(older, fs::file_time_type::clock::now() - std::chrono::hours(48));
    state->clean().engines.adminRunner = std::make_shared<UnprivilegedShellRunner>();

    ShellStates shell(*state, *history, *settings);
    auto localization = std::make_unique<LocalizationManager>(std::make_shared<MemorySettings>(),
                                                              [] { return std::vector<std::string>{"en"}; });
    state->navigation().selectNav(NavSection::smartScan);
    MainWindow window(shell, *localization);
    window.show();
    auto* section = qobject_cast<SmartScanView*>(window.detail());
    ASSERT_NE(section, nullptr);
    auto* home = qobject_cast<DiskCleanupHomeView*>(section->current());
    ASSERT_NE(home, nullptr);
    QTest::mouseClick(home->quickButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow() == ScanFlow::diagnosis(); },
                                   std::chrono::seconds(120)));
    auto* review = qobject_cast<QuickCleanView*>(section->current());
    ASSERT_NE(review, nullptr);

    // Choose exactly the cache and the older duplicate.
    auto& quick = state->quickSelection();
    std::int64_t chosenBytes = 0;
    bool sawCache = false, sawDuplicate = false;
    for (const auto& group : state->review().groups()) {
        for (const auto& item : group.items) {
            if (!QuickCleanRuleCatalog::isEligible(item, group.kind)) continue;
            const std::string path = item.url.path.string();
            const bool wanted = path.starts_with((env.home / "Library/Caches/org.example.cache").string()) ||
                                (group.kind == GroupKind::duplicates && path == older.string());
            sawCache |= wanted && group.kind != GroupKind::duplicates;
            sawDuplicate |= wanted && group.kind == GroupKind::duplicates;
            if (wanted != quick.isQuickItemSelected(item, group.kind)) quick.toggleQuickItem(item, group.kind);
            if (wanted) chosenBytes += item.size;
        }
    }
    ASSERT_TRUE(sawCache);
    ASSERT_TRUE(sawDuplicate);
    QCoreApplication::processEvents();
    QTest::mouseClick(review->proceedButton(), Qt::LeftButton);
    ASSERT_EQ(state->navigation().flow(), ScanFlow::plan());
    QCoreApplication::processEvents();
    auto* plan = qobject_cast<PlanView*>(section->current());
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->planCount(), 2);
    QTest::mouseClick(plan->startButton(), Qt::LeftButton);
    ASSERT_TRUE(
        processEventsUntil([&] { return state->navigation().flow() == ScanFlow::done(); }, std::chrono::seconds(120)));
    QCoreApplication::processEvents();

    EXPECT_FALSE(fs::exists(cache));
    EXPECT_FALSE(fs::exists(older));
    EXPECT_TRUE(fs::exists(newer));
    EXPECT_TRUE(fs::exists(decoy));
    auto* done = qobject_cast<DoneView*>(section->current());
    ASSERT_NE(done, nullptr);
    const auto freed = state->clean().cleanResult()->freedBytes;
    EXPECT_GT(freed, 0);
    EXPECT_EQ(done->figureTexts().value(0), QString::fromStdString(formatBytes(freed)));

    ASSERT_TRUE(state->waitForPendingWrites(std::chrono::seconds(20)));
    const auto records = CleanRecordHistoryStore(state->context().cleanupHistoryFile()).load();
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->front().kind, CleanRecordKind::disk);
}

// The plan of a cleanup with items in system locations: with a polkit agent
// it promises the password prompt, without one it says those items will be
// skipped; Escape goes back to the review.
TEST_F(DiskCleanupFlowTest, ThePlanSaysWhatHappensToAdministratorItemsAndEscapeGoesBack) {
    ScanItem system = test::folderItem(env.systemRoot / "Library/Caches/com.example.system", 220'000'000);
    system.adminCleanup = AdminCleanupAction::removeContents;
    test::makeFolder(system.url.path, 10);
    ScanItem cache = test::folderItem(env.home / "Library/Caches/com.example.editor", 40'000'000);
    test::makeFolder(cache.url.path, 10);
    quickScan({{GroupKind::systemCache, {cache, system}}});
    for (const auto& group : state->review().groups()) {
        for (const auto& item : group.items) {
            if (!state->quickSelection().isQuickItemSelected(item, group.kind)) {
                state->quickSelection().toggleQuickItem(item, group.kind);
            }
        }
    }

    ShellStates shell(*state, *history, *settings);
    auto localization = std::make_unique<LocalizationManager>(std::make_shared<MemorySettings>(),
                                                              [] { return std::vector<std::string>{"en"}; });
    MainWindow window(shell, *localization);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (const bool prompt : {true, false}) {
        state->clean().engines.adminPromptAvailable = [prompt] { return prompt; };
        state->quickSelection().proceedToQuickPlan();
        ASSERT_EQ(state->navigation().flow(), ScanFlow::plan());
        QCoreApplication::processEvents();
        auto* section = qobject_cast<SmartScanView*>(window.detail());
        ASSERT_NE(section, nullptr);
        auto* plan = qobject_cast<PlanView*>(section->current());
        ASSERT_NE(plan, nullptr);
        EXPECT_EQ(plan->adminNoteShown(), prompt);
        EXPECT_EQ(plan->adminSkipNoteShown(), !prompt);
        QTest::keyClick(&window, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_EQ(state->navigation().flow(), ScanFlow::diagnosis());
    }
}

// Over the review and its plan as a keyboard user meets them: each screen
// shown fresh puts its focus on its primary control, drawn (onward on the
// review, back on the plan that deletes), and Enter does exactly what that
// drawn control shows; focus the keyboard moves elsewhere is drawn there and
// Enter presses that; the window active again after a reveal draws its
// focus where it is. Nothing is ever revealed or collapsed by an Enter meant
// for something else.
TEST_F(DiskCleanupFlowTest, EnterOnTheReviewAndThePlanPressesWhatTheDrawnFocusShows) {
    ScanItem first = test::folderItem(env.home / "Library/Caches/com.example.first", 40'000'000);
    ScanItem second = test::folderItem(env.home / "Library/Caches/com.example.second", 30'000'000);
    test::makeFolder(first.url.path, 4);
    test::makeFolder(second.url.path, 4);
    quickScan({{GroupKind::systemCache, {first, second}}});
    for (const auto& group : state->review().groups()) {
        for (const auto& item : group.items) {
            if (!state->quickSelection().isQuickItemSelected(item, group.kind))
                state->quickSelection().toggleQuickItem(item, group.kind);
        }
    }
    std::vector<std::vector<fs::path>> reveals;
    state->navigation().engines.finderURLIsReachable = [](const fs::path&) { return true; };
    state->navigation().engines.deepRevealProvider = [&](const std::vector<fs::path>& urls) {
        reveals.push_back(urls);
    };

    ShellStates shell(*state, *history, *settings);
    auto localization = std::make_unique<LocalizationManager>(std::make_shared<MemorySettings>(),
                                                              [] { return std::vector<std::string>{"en"}; });
    MainWindow window(shell, *localization);
    window.resize(1100, 760);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* section = qobject_cast<SmartScanView*>(window.detail());
    ASSERT_NE(section, nullptr);
    const auto review = [&] { return qobject_cast<QuickCleanView*>(section->current()); };
    const auto plan = [&] { return qobject_cast<PlanView*>(section->current()); };

    struct Step {
        const char* screen;
        // The control the drawn focus should be on once the screen is shown.
        std::function<QWidget*()> focused;
        // What Enter must have done.
        std::function<bool()> done;
    };
    // The groups open on the first review are open on the next: no Enter
    // collapsed one.
    std::optional<std::set<GroupKind>> expandedFirst;
    const Step steps[] = {
        {"review", [&] { return review() ? static_cast<QWidget*>(review()->proceedButton()) : nullptr; },
         [&] { return state->navigation().flow() == ScanFlow::plan(); }},
        {"plan", [&] { return plan() ? plan()->backButton() : nullptr; },
         [&] { return state->navigation().flow() == ScanFlow::diagnosis(); }},
        {"review again", [&] { return review() ? static_cast<QWidget*>(review()->proceedButton()) : nullptr; },
         [&] { return state->navigation().flow() == ScanFlow::plan() && reveals.empty(); }},
    };
    for (const Step& step : steps) {
        QWidget* want = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            want = step.focused();
            return want != nullptr && QApplication::focusWidget() == want;
        })) << step.screen
            << " focus: "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none") << " "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->property("tessaryFocusReason").toInt() : -1);
        EXPECT_EQ(Keyboard::ringTarget(), want) << step.screen;
        if (review()) {
            if (!expandedFirst) expandedFirst = review()->expandedGroups();
            EXPECT_EQ(review()->expandedGroups(), *expandedFirst) << step.screen;
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_TRUE(processEventsUntil(step.done)) << step.screen;
        EXPECT_TRUE(reveals.empty()) << step.screen;
    }

    // On the plan, the keyboard moves on to a row's reveal button: drawn
    // there, Enter reveals that row and nothing else.
    ASSERT_TRUE(processEventsUntil([&] { return plan() && QApplication::focusWidget() == plan()->backButton(); }));
    QWidget* reveal = nullptr;
    for (int i = 0; i < 60 && reveal == nullptr; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (focus && focus->toolTip() == test::text("common.revealInFinder")) reveal = focus;
    }
    ASSERT_NE(reveal, nullptr);
    EXPECT_EQ(Keyboard::ringTarget(), reveal);
    QTest::keyClick(reveal, Qt::Key_Return);
    ASSERT_EQ(reveals.size(), 1u);
    EXPECT_EQ(state->navigation().flow(), ScanFlow::plan());

    // The file manager took the window's place for a while: back again, the
    // focus is drawn where it is, and Enter presses what it shows.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(QApplication::focusWidget(), reveal);
    EXPECT_EQ(Keyboard::ringTarget(), reveal);
    QTest::keyClick(reveal, Qt::Key_Return);
    EXPECT_EQ(reveals.size(), 2u);
}

}  // namespace DiskCleanupFlowTest
}  // namespace tessary
