/*
 * Checks which screen the disk section shows for each mix of overview flag, flow and clean mode.
 * The first test compares diskScreenFor with a table; the second drives the navigation state and
 * watches the section view swap or keep its current screen.
 */
#include <gtest/gtest.h>

#include "DiskUiFixture.h"
#include "app/shell/NavigationState.h"
#include "ui/disk/DiskCleanupHomeView.h"
#include "ui/disk/DiskScreen.h"
#include "ui/disk/ScanProgressView.h"
#include "ui/disk/SmartScanView.h"
#include "ui/shell/PlaceholderPage.h"

namespace tessary {
namespace DiskScreenTest {

TEST(DiskScreen, EveryOverviewFlowAndModeLeadsToItsScreen) {
    using D = DiskScreen;
    const std::vector<ScanFlow> flows = {ScanFlow::idle(),      ScanFlow::scanning("x"), ScanFlow::cleaning("y"),
                                         ScanFlow::diagnosis(), ScanFlow::confirm(),     ScanFlow::plan(),
                                         ScanFlow::done()};
    // Per flow: quick, deep.
    const std::vector<std::pair<D, D>> expected = {
        {D::home, D::home},
        {D::scanProgress, D::deepScanProgress},
        {D::cleanProgress, D::cleanProgress},
        {D::quickReview, D::deepAnalysis},
        {D::home, D::home},  // nothing sets confirm: the home, never a blank section
        {D::plan, D::plan},
        {D::done, D::done},
    };
    // Both lists are read by the same index, so their order must match: index 3 is diagnosis,
    // which gives quickReview in quick mode and deepAnalysis in deep mode.
    for (std::size_t i = 0; i < flows.size(); ++i) {
        const auto name = std::string(flows[i].caseName());
        EXPECT_EQ(diskScreenFor(false, flows[i], CleanMode::quick), expected[i].first) << name;
        EXPECT_EQ(diskScreenFor(false, flows[i], CleanMode::deep), expected[i].second) << name;
        // The overview flag wins over flow and mode, even while scanning or cleaning.
        for (const auto mode : {CleanMode::quick, CleanMode::deep}) {
            EXPECT_EQ(diskScreenFor(true, flows[i], mode), D::home) << name;
        }
    }
}

class SmartScanViewTest : public test::DiskUiFixture {};

TEST_F(SmartScanViewTest, FollowsTheFlowAndKeepsTheProgressScreenAcrossProgressLines) {
    std::vector<DiskScreen> asked;
    // The view calls this factory for a screen it does not build itself; recording the requests
    // shows which ones.
    SmartScanView view(states(), [&](DiskScreen s) {
        asked.push_back(s);
        return new PlaceholderPage("AI");
    });
    auto& nav = state->navigation();
    EXPECT_NE(qobject_cast<DiskCleanupHomeView*>(view.current()), nullptr);

    nav.setCleanMode(CleanMode::quick);
    // No events are processed before current() is read, so the section has to switch within
    // setFlow.
    nav.setFlow(ScanFlow::scanning("Caches"));
    auto* progress = qobject_cast<ScanProgressView*>(view.current());
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->detailText(), "Caches");
    // A new progress line is the same screen, updated.
    nav.setFlow(ScanFlow::scanning("Logs"));
    // Comparing pointers shows that the widget was kept, not rebuilt with the same look.
    EXPECT_EQ(view.current(), progress);
    progress->refresh();
    EXPECT_EQ(progress->detailText(), "Logs");

    // The overview only covers the running scan: the flow stays at scanning, so hiding it leads
    // back to the progress screen.
    nav.setDiskOverviewVisible(true);
    EXPECT_EQ(view.screen(), DiskScreen::home);
    nav.setDiskOverviewVisible(false);
    EXPECT_EQ(view.screen(), DiskScreen::scanProgress);

    nav.setFlow(ScanFlow::idle());
    nav.setCleanMode(CleanMode::deep);
    nav.setFlow(ScanFlow::diagnosis());
    EXPECT_EQ(view.screen(), DiskScreen::deepAnalysis);
    nav.setFlow(ScanFlow::confirm());
    EXPECT_NE(qobject_cast<DiskCleanupHomeView*>(view.current()), nullptr);
    // One request in the whole run: the home and progress screens never went through the factory.
    EXPECT_EQ(asked, std::vector<DiskScreen>{DiskScreen::deepAnalysis});
}

}  // namespace DiskScreenTest
}  // namespace tessary
