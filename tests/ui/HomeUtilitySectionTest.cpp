/*
 * Tests of the home screen band that pairs recent cleanups with three tool cards. Each test builds
 * its own HomeUtilitySection, feeds it records or a width through the setters, then reads the
 * state back through accessors, or sends mouse and hover events to the child widgets. The current
 * language outlives a test, so the fixture puts English back after each one.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include "UiTestSupport.h"
#include "core/i18n/Localization.h"
#include "ui/components/IconBox.h"
#include "ui/components/LinkButton.h"
#include "ui/disk/HomeHistoryRow.h"
#include "ui/disk/HomeToolCard.h"
#include "ui/disk/HomeUtilitySection.h"
#include "ui/theme/Theme.h"

namespace tessary {
namespace HomeUtilitySectionTest {

// The one items figure fills both counts. With zero items the kind keeps its default too, which is
// how a cleanup that processed nothing is made; freed is independent, so that case passes 0 for
// both.
CleanRecord record(std::int64_t freed, std::int64_t items) {
    CleanRecord r;
    r.date = std::chrono::system_clock::now();
    r.freedBytes = freed;
    r.fileCount = items;
    r.itemCount = items;
    if (items > 0) r.kind = CleanRecordKind::disk;
    return r;
}

class HomeUtilitySectionTest : public ::testing::Test {
protected:
    void SetUp() override { test::uiApplication(); }
    void TearDown() override { LocalizationManager::setCurrentCode("en"); }
};

TEST_F(HomeUtilitySectionTest, EmptyStateOneRowOrTwoRowsWithADivider) {
    HomeUtilitySection band;
    band.show();
    EXPECT_TRUE(band.emptyStateShown());
    EXPECT_TRUE(band.historyRows().empty());
    EXPECT_TRUE(band.viewAllLink()->isHidden());

    // The empty state leaves at once, not when its deletion comes round:
    // until then it would paint over the rows built in its place.
    const auto visibleChildren = [&] {
        // findChildren descends through the whole tree, and isVisible is true only when the
        // ancestors are shown too, so this count depends on the band.show() above.
        int n = 0;
        for (auto* w : band.findChildren<QWidget*>()) n += w->isVisible() ? 1 : 0;
        return n;
    };
    band.setRecords({record(10, 1)});
    EXPECT_FALSE(band.emptyStateShown());
    const int shown = visibleChildren();
    // Deletions asked for with deleteLater wait for an event loop, and none runs here, so they are
    // flushed by hand. An equal count before and after shows that whatever was deleted had already
    // been hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(visibleChildren(), shown);
    EXPECT_EQ(band.historyRows().size(), 1u);
    EXPECT_EQ(band.dividerCount(), 0);
    EXPECT_FALSE(band.viewAllLink()->isHidden());

    const auto first = record(3'400'000'000, 128);
    const auto nothing = record(0, 0);
    // Three records go in and two rows come out: the third, with 5 bytes, gets no row. Two rows
    // need one divider where the single row above needed none.
    band.setRecords({first, nothing, record(5, 5)});
    ASSERT_EQ(band.historyRows().size(), 2u);
    EXPECT_EQ(band.dividerCount(), 1);
    EXPECT_EQ(band.historyRows()[0]->recordID(), first.id);
    EXPECT_EQ(band.historyRows()[0]->freedText(), "3.4 GB");
    EXPECT_EQ(band.historyRows()[0]->statusIcon()->icon(), "checkmark");
    // A cleanup that processed nothing: grey minus, its own title, 0 KB.
    const HomeHistoryRow* empty = band.historyRows()[1];
    EXPECT_EQ(empty->statusIcon()->icon(), "minus");
    EXPECT_EQ(empty->statusIcon()->background(), Theme::surface());
    EXPECT_EQ(empty->titleText(), test::text("home.history.noChanges"));
    EXPECT_EQ(empty->freedText(), "0 KB");
}

TEST_F(HomeUtilitySectionTest, TapsReportTheRecordOrTheWholeHistoryAndTheTools) {
    HomeUtilitySection band;
    band.show();
    const auto r = record(1, 1);
    band.setRecords({r});
    QSignalSpy history(&band, &HomeUtilitySection::historyRequested);
    QSignalSpy uninstall(&band, &HomeUtilitySection::uninstallRequested);
    QSignalSpy folder(&band, &HomeUtilitySection::folderRequested);
    QSignalSpy video(&band, &HomeUtilitySection::videoRequested);
    QTest::mouseClick(band.historyRows()[0], Qt::LeftButton);
    band.viewAllLink()->click();
    ASSERT_EQ(history.count(), 2);
    // One signal serves both taps: the row sends its record's id as text, the link an empty string
    // for the whole history.
    EXPECT_EQ(history.at(0).at(0).toString().toStdString(), r.id.text());
    EXPECT_TRUE(history.at(1).at(0).toString().isEmpty());
    QTest::mouseClick(band.toolCard(0), Qt::LeftButton);
    QTest::mouseClick(band.toolCard(1), Qt::LeftButton);
    QTest::mouseClick(band.toolCard(2), Qt::LeftButton);
    EXPECT_EQ(uninstall.count(), 1);
    EXPECT_EQ(folder.count(), 1);
    EXPECT_EQ(video.count(), 1);
}

TEST_F(HomeUtilitySectionTest, WideFromEightHundredNarrowBelow) {
    HomeUtilitySection band;
    band.setBandWidth(800);
    EXPECT_TRUE(band.isWide());
    EXPECT_NEAR(band.toolsColumnWidth(), 473.36, 1e-9);
    // The width is compared unrounded: 799.9 taken as 800 would still count as wide. In the narrow
    // layout the tools column reports 0.
    band.setBandWidth(799.9);
    EXPECT_FALSE(band.isWide());
    EXPECT_EQ(band.toolsColumnWidth(), 0);
    band.setBandWidth(0);
    EXPECT_FALSE(band.isWide());
}

// A card whose hint wraps to more lines than its neighbours' (the video
// tools in German) makes the whole row as tall, not only itself.
TEST_F(HomeUtilitySectionTest, TheToolCardsOfOneRowShareOneHeight) {
    for (const char* language : {"en", "de", "ja"}) {
        LocalizationManager::setCurrentCode(language);
        for (const int width : {800, 888, 1100}) {
            SCOPED_TRACE(std::string(language) + " " + std::to_string(width));
            HomeUtilitySection band;
            band.setBandWidth(width);
            band.resize(width, 400);
            band.show();
            // Lets posted layout events run first, so that the heights read next are the settled
            // ones.
            QCoreApplication::processEvents();
            const int height = band.toolCard(0)->height();
            EXPECT_EQ(band.toolCard(1)->height(), height);
            EXPECT_EQ(band.toolCard(2)->height(), height);
            EXPECT_EQ(band.toolCard(1)->y(), band.toolCard(0)->y());
        }
    }
}

TEST_F(HomeUtilitySectionTest, HoverChangesTheToolCardsLook) {
    HomeUtilitySection band;
    band.show();
    HomeToolCard* card = band.toolCard(1);
    EXPECT_EQ(card->currentFill(), Theme::white());
    EXPECT_EQ(card->currentBorder(), Theme::border());
    // Built and sent by hand, so the result doesn't depend on where the real pointer is; sendEvent
    // returns only once the card has handled it.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(card, &enter);
    EXPECT_EQ(card->currentFill(), Theme::surface());
    EXPECT_EQ(card->currentBorder(), Theme::skipBorder());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card, &leave);
    EXPECT_EQ(card->currentFill(), Theme::white());
}

}  // namespace HomeUtilitySectionTest
}  // namespace tessary
