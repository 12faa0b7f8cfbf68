#include <gtest/gtest.h>

#include <fstream>

#include "DiskUiFixture.h"
#include "app/disk/QuickSelectionState.h"
#include "core/clean/AdminScriptRunner.h"
#include "core/rules/QuickCleanRuleCatalog.h"
#include "ui/components/PrimaryButton.h"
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

}  // namespace DiskCleanupFlowTest
}  // namespace tessary
