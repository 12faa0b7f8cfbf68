/*
 * Drives the sidebar through its public calls and checks what it reports back: row selection and
 * colours, the signals clicks emit, and the disk text and bar. Each test builds and shows its own
 * sidebar, so no selection or signal count carries over. State goes in through setFigures or a
 * simulated click and is read from the rows, signal spies, bar and texts. The disk arithmetic is
 * also checked on its own, through a static function that needs no widget.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "UiTestSupport.h"
#include "ui/shell/DiskUsageBar.h"
#include "ui/shell/NavRow.h"
#include "ui/shell/SidebarView.h"
#include "ui/theme/Theme.h"

namespace tessary {
namespace SidebarViewTest {

class SidebarViewTest : public ::testing::Test {
protected:
    // Widgets need a QApplication before they are constructed. The call also sets the language
    // back to English, which the literal "GB used" texts below rely on.
    void SetUp() override { test::uiApplication(); }
};

TEST_F(SidebarViewTest, FixedWidthRowsInOrderAndTheSelectedRowsAccent) {
    SidebarView sidebar;
    sidebar.resize(SidebarView::kWidth, 800);
    sidebar.show();
    EXPECT_EQ(sidebar.width(), 236);
    EXPECT_EQ(sidebar.row(NavSection::settings), nullptr);  // settings is the entry below, not a row
    for (const auto s : {NavSection::home, NavSection::smartScan, NavSection::photos, NavSection::uninstall}) {
        // Asserted rather than expected, because the rows are dereferenced further down.
        ASSERT_NE(sidebar.row(s), nullptr);
    }

    // The section passed with the figures is what moves the selection; no click is involved.
    // Photos has purple accents when selected, while uninstall below has a blue title.
    sidebar.setFigures({NavSection::photos, "Disk", 100, 50});
    const NavRow* photos = sidebar.row(NavSection::photos);
    EXPECT_TRUE(photos->selected());
    EXPECT_EQ(photos->iconColor(), Theme::purple());
    EXPECT_EQ(photos->titleColor(), Theme::purpleDeep());
    EXPECT_EQ(photos->backgroundColor(), Theme::purpleBg());
    for (const auto s : {NavSection::home, NavSection::smartScan, NavSection::uninstall}) {
        const NavRow* other = sidebar.row(s);
        EXPECT_FALSE(other->selected());
        EXPECT_EQ(other->iconColor(), Theme::iconGray());
        EXPECT_EQ(other->titleColor(), Theme::navText());
        // Only the alpha is compared: an unselected row's background is fully transparent,
        // whatever its colour channels hold.
        EXPECT_EQ(other->backgroundColor().alpha(), 0);
    }

    sidebar.setFigures({NavSection::uninstall, "Disk", 100, 50});
    EXPECT_FALSE(sidebar.row(NavSection::photos)->selected());
    EXPECT_EQ(sidebar.row(NavSection::uninstall)->backgroundColor(), Theme::navActiveBg());
    EXPECT_EQ(sidebar.row(NavSection::uninstall)->titleColor(), Theme::blueDeep());
    EXPECT_FALSE(sidebar.settingsEntry()->selected());
}

TEST_F(SidebarViewTest, ClicksAskForTheSectionOrTheSettings) {
    SidebarView sidebar;
    sidebar.show();
    QSignalSpy chosen(&sidebar, &SidebarView::sectionChosen);
    QSignalSpy settings(&sidebar, &SidebarView::settingsRequested);
    // A click in the row's padding, away from its text, counts too.
    NavRow* row = sidebar.row(NavSection::smartScan);
    // Four pixels in from the right edge, at mid height.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 4, row->height() / 2));
    // Must stop here on failure, since at(0) below needs a recorded signal.
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<NavSection>(), NavSection::smartScan);
    QTest::mouseClick(sidebar.settingsEntry(), Qt::LeftButton);
    EXPECT_EQ(settings.count(), 1);
    // Still one: the settings click must not also count as choosing a section.
    EXPECT_EQ(chosen.count(), 1);
}

TEST_F(SidebarViewTest, DiskFiguresAndTheBarsMinimumFill) {
    // The used figure is clamped to 0..total before the division: 150 of 100 gives 100 and a
    // fraction of 1, and -5 gives 0. A total of 0 yields a fraction of 0.
    const struct {
        std::int64_t total, usedIn, used;
        double fraction;
    } cases[] = {
        {0, 0, 0, 0},           {100, -5, 0, 0},  // a negative figure
        {100, 100, 100, 1},                       // a full disk
        {100, 150, 100, 1},                       // more used than total
        {1000, 750, 750, 0.75}, {1000, 1, 1, 0.001},
    };
    for (const auto& c : cases) {
        const auto u = SidebarView::diskUsage(c.total, c.usedIn);
        EXPECT_EQ(u.used, c.used) << c.total << "/" << c.usedIn;
        EXPECT_DOUBLE_EQ(u.fraction, c.fraction) << c.total << "/" << c.usedIn;
    }

    SidebarView sidebar;
    sidebar.show();
    sidebar.setFigures({NavSection::home, "Fixture", 0, 0});
    // Even at a fraction of 0 the bar keeps a minimum fill.
    EXPECT_DOUBLE_EQ(sidebar.usageBar()->fillWidth(), DiskUsageBar::kMinimumFill);
    EXPECT_EQ(sidebar.diskUsageText(), "0 GB of 0 GB used");
    EXPECT_EQ(sidebar.diskNameText(), "Fixture");
    // 500'000'000'000 bytes read as 500 GB, so a GB here is 10^9 bytes.
    sidebar.setFigures({NavSection::home, "Fixture", 500'000'000'000, 0, 500'000'000'000});
    EXPECT_DOUBLE_EQ(sidebar.usageBar()->fillWidth(), sidebar.usageBar()->width());
    EXPECT_EQ(sidebar.diskUsageText(), "500 GB of 500 GB used");
}

}  // namespace SidebarViewTest
}  // namespace tessary
