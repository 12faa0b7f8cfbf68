/*
 * Checks the progress screen: its percent arithmetic, the clean-up card with counts and
 * administrator note, and the back button. The clean-up works on another thread while the test
 * pumps events, so a gate in the administrator runner holds it at the authorization step long
 * enough to look at the view. The view is refreshed by hand before changed progress is read from
 * it.
 */
#include <gtest/gtest.h>

#include <future>

#include "DiskUiFixture.h"
#include "app/shell/NavigationState.h"
#include "ui/components/SymbolTextButton.h"
#include "ui/disk/ScanProgressView.h"

namespace tessary {
namespace ScanProgressViewTest {

using test::folderItem;
using test::makeFolder;
using test::processEventsUntil;

TEST(ScanProgressPercent, TruncatesAndNeverDividesByZero) {
    // 999 of 1000 is 99.9 and must stay 99, so that 100 is not shown early. With a total of zero,
    // nothing completed gives 0 and anything completed gives 100.
    const struct {
        std::int64_t completed, total, percent;
    } cases[] = {{2, 3, 66}, {0, 0, 0}, {3, 3, 100}, {1, 0, 100}, {0, 5, 0}, {999, 1000, 99}};
    for (const auto& c : cases) {
        EXPECT_EQ(ScanProgressView::percent(c.completed, c.total), c.percent) << c.completed << "/" << c.total;
    }
}

// Holds the privileged step until the test lets it go.
class GatedRunner final : public AdminScriptRunner {
public:
    std::promise<void> release;
    // Must be declared after the promise it is initialised from. A future can be taken from a
    // promise only once; the shared one can be waited on repeatedly and stays open after the
    // release.
    std::shared_future<void> released = release.get_future().share();
    AdminRunResult run(std::string_view, std::string_view) const override {
        released.wait();
        return AdminRunResult::output("");
    }
};

class ScanProgressViewTest : public test::DiskUiFixture {};

TEST_F(ScanProgressViewTest, CleanupCardShowsCountsAndTheAdministratorNoteOnlyWhileThePromptIsPending) {
    auto runner = std::make_shared<GatedRunner>();
    state->clean().engines.adminRunner = runner;
    const auto adminFolder = env.systemRoot / "Library/Caches/com.example.system";
    makeFolder(adminFolder, 100);
    ScanItem admin = folderItem(adminFolder, 100);
    admin.adminCleanup = AdminCleanupAction::removeContents;
    const auto normal = env.home / "Big/n";
    makeFolder(normal, 100);
    test::deepScan(*state, {admin, folderItem(normal, 100)});
    state->review().proceedToDeepPlan();

    ScanProgressView view(test::text("scan.progress.cleaning"), state->navigation(), state->clean());
    // A plan alone shows no card; there has to be progress from a running clean-up.
    EXPECT_FALSE(view.showsCleanupCard());
    state->clean().startClean();
    ASSERT_TRUE(processEventsUntil([&] {
        const auto& p = state->clean().cleanProgress();
        return p && p->awaitingAuthorization;
    }));
    view.refresh();
    EXPECT_TRUE(view.showsCleanupCard());
    EXPECT_TRUE(view.adminNoteShown());
    EXPECT_EQ(view.percentText(), "0%");
    // Two items in all and none completed, as the gate still holds the first.
    EXPECT_EQ(view.summaryText(), QString::fromStdString(LP("cleanup.progress.summary", 2, 0)));
    EXPECT_EQ(view.activeNames(), QStringList{QString::fromStdString(admin.name)});

    runner->release.set_value();
    ASSERT_TRUE(processEventsUntil([&] {
        // The clean-up may end between two polls, so vanished progress counts as well.
        const auto& p = state->clean().cleanProgress();
        return !p || !p->awaitingAuthorization;
    }));
    view.refresh();
    EXPECT_FALSE(view.adminNoteShown());
    ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow() == ScanFlow::done(); }));
    view.refresh();
    // The result is applied: no cleanup progress is published any more.
    EXPECT_FALSE(view.showsCleanupCard());
}

TEST_F(ScanProgressViewTest, BackShowsTheOverviewWhileTheWorkGoesOn) {
    state->navigation().setCleanMode(CleanMode::quick);
    // The flow is set by hand and no scan runs, so only the back button could change it.
    state->navigation().setFlow(ScanFlow::scanning("Caches"));
    ScanProgressView view(test::text("scan.progress.scanning"), state->navigation(), state->clean());
    EXPECT_EQ(view.detailText(), "Caches");
    QTest::mouseClick(view.backButton(), Qt::LeftButton);
    EXPECT_TRUE(state->navigation().diskOverviewVisible());
    EXPECT_EQ(state->navigation().flow().kind(), ScanFlow::Case::scanning);
}

}  // namespace ScanProgressViewTest
}  // namespace tessary
