/*
 * Tests of the home screen: greeting and date, the figures on its cards and tiles, and the cleanup
 * history behind the freed total. HomeView takes its history loader, its clock and a callback for
 * viewed history as functions, so the tests decide what is loaded, when a load ends and what time
 * it is. reloadHistory starts a load; its completion fills the records, the total and the tile,
 * then reports to the callback. Figures take a separate path through setFigures and need no load.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <optional>
#include <vector>

#include "UiTestSupport.h"
#include "core/i18n/Localization.h"
#include "ui/components/LinkButton.h"
#include "ui/disk/HeroCtaButton.h"
#include "ui/disk/HeroEntryCard.h"
#include "ui/disk/HomeStatTile.h"
#include "ui/disk/HomeUtilitySection.h"
#include "ui/disk/HomeView.h"
#include "ui/theme/Formatters.h"

namespace tessary {
namespace HomeViewTest {

using Records = HomeView::Records;

// A larger minutesAgo means an older record, which is what the ordering test relies on. Unlike
// freed, items defaults to 1, so a plain record counts as a cleanup that did something.
CleanRecord record(int minutesAgo, std::int64_t freed, std::int64_t items = 1) {
    CleanRecord r;
    r.date = std::chrono::system_clock::now() - std::chrono::minutes(minutesAgo);
    r.freedBytes = freed;
    r.fileCount = items;
    r.itemCount = items;
    return r;
}

QDateTime at(int hour, int minute) { return QDateTime(QDate(2026, 3, 14), QTime(hour, minute)); }

// A loader whose loads the test completes by hand, in any order.
struct ManualLoader {
    std::vector<std::function<void(std::optional<Records>)>> pending;
    HomeView::HistoryLoader loader() {
        // The lambda keeps a pointer to this object, so a ManualLoader has to outlive the view
        // that uses its loader. Each load only queues its completion; nothing reaches the view
        // until the test calls it.
        return [this](auto completion) { pending.push_back(std::move(completion)); };
    }
};

class HomeViewTest : public ::testing::Test {
protected:
    void SetUp() override { test::uiApplication(); }

    HomeView::HistoryViewed recordViews() {
        // Keeps the record count and total of each report in the fixture, so a test can check both
        // the values and how often the callback ran.
        return [this](const Records& r, std::int64_t total) { views.emplace_back(r.size(), total); };
    }
    std::vector<std::pair<std::size_t, std::int64_t>> views;
};

TEST_F(HomeViewTest, GreetingFollowsTheHourOfTheInjectedClock) {
    const struct {
        int hour, minute;
        const char* key;
    } cases[] = {
        {4, 59, "home.greeting.evening"},   {5, 0, "home.greeting.morning"},     {11, 59, "home.greeting.morning"},
        {12, 0, "home.greeting.afternoon"}, {17, 59, "home.greeting.afternoon"}, {18, 0, "home.greeting.evening"},
        {0, 0, "home.greeting.evening"},    {23, 59, "home.greeting.evening"},
    };
    for (const auto& c : cases) {
        // The cases sit on both sides of each change: 4:59 is still evening and 5:00 morning,
        // 11:59 morning and 12:00 afternoon, 17:59 afternoon and 18:00 evening. Evening runs
        // across midnight.
        EXPECT_EQ(HomeView::greetingKey(c.hour), c.key) << c.hour;
        HomeView view({}, [&] { return at(c.hour, c.minute); });
        EXPECT_EQ(view.greetingText(), test::text(c.key)) << c.hour << ":" << c.minute;
    }
    HomeView view({}, [] { return at(9, 0); });
    EXPECT_EQ(view.dateText(),
              QString::fromStdString(
                  LDate(std::chrono::system_clock::time_point(std::chrono::milliseconds(at(9, 0).toMSecsSinceEpoch())),
                        DateStyle::fullStyle, DateStyle::none)));
}

TEST_F(HomeViewTest, HeroCardsAndTilesFollowTheFigures) {
    HomeView view({}, [] { return at(9, 0); });
    // Nothing scanned yet.
    EXPECT_EQ(view.diskCard()->metricText(), test::text("home.card.scanPrompt"));
    EXPECT_EQ(view.photoCard()->metricText(), test::text("home.card.scanPrompt"));
    EXPECT_EQ(view.statTile(2)->valueText(), test::text("home.stat.notScanned"));
    EXPECT_FALSE(view.statTile(2)->numericValue());
    EXPECT_EQ(view.resumeButton(), nullptr);
    EXPECT_EQ(view.photoCard()->secondaryButton(), nullptr);
    EXPECT_TRUE(view.photoCard()->primaryButton()->toolTip().isEmpty());

    HomeFigures f;
    // A timestamp is what marks a scan as done. With the reclaimable sizes still at their
    // defaults, the texts move from the scan prompt to "no items" rather than to a size.
    f.diskResultTimestamp = 1;
    f.photoScanTimestamp = 1;
    f.lastScanText = "Today";
    f.protectedCountText = "3";
    f.deepEntryTitle = "Deep";
    view.setFigures(f);
    EXPECT_EQ(view.diskCard()->metricText(), test::text("home.scan.noItems"));
    EXPECT_EQ(view.photoCard()->metricText(), test::text("home.scan.noItems"));
    EXPECT_EQ(view.statTile(2)->valueText(), test::text("home.scan.noItems"));
    EXPECT_EQ(view.statTile(0)->valueText(), "Today");
    EXPECT_EQ(view.statTile(3)->valueText(), "3");
    EXPECT_EQ(view.diskCard()->secondaryButton()->text(), "Deep");

    f.diskReclaimable = 1;
    f.photoReclaimable = 2'500'000'000;
    f.hasSavedDeepReport = true;
    view.setFigures(f);
    EXPECT_TRUE(view.diskCard()->showsMetricValue());
    // A byte to free reads as one, not as 0 KB.
    EXPECT_EQ(view.diskCard()->metricText(), "1 byte");
    EXPECT_EQ(view.photoCard()->metricText(), "2.5 GB");
    EXPECT_EQ(view.statTile(2)->valueText(), "2.5 GB");
    EXPECT_TRUE(view.statTile(2)->numericValue());
    // The button exists only once hasSavedDeepReport is set; it was null before. The assert ends
    // the test here instead of letting the click below go through a null pointer.
    ASSERT_NE(view.resumeButton(), nullptr);

    QSignalSpy quick(&view, &HomeView::quickScanRequested);
    QSignalSpy deep(&view, &HomeView::deepScanRequested);
    QSignalSpy photos(&view, &HomeView::photosRequested);
    QSignalSpy resume(&view, &HomeView::resumeReportRequested);
    view.diskCard()->primaryButton()->click();
    view.diskCard()->secondaryButton()->click();
    view.photoCard()->primaryButton()->click();
    view.resumeButton()->click();
    EXPECT_EQ(quick.count(), 1);
    EXPECT_EQ(deep.count(), 1);
    EXPECT_EQ(photos.count(), 1);
    EXPECT_EQ(resume.count(), 1);
}

TEST_F(HomeViewTest, EmptyHistoryShowsTheDashAndIsReportedOnce) {
    // This loader completes inside the call, so the results can be checked as soon as
    // reloadHistory returns.
    HomeView view([](auto done) { done(Records{}); }, [] { return at(9, 0); }, recordViews());
    view.reloadHistory();
    EXPECT_EQ(view.statTile(1)->valueText(), QString::fromUtf8("\u2014"));
    EXPECT_TRUE(view.utilitySection()->emptyStateShown());
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0], std::make_pair(std::size_t{0}, std::int64_t{0}));
}

TEST_F(HomeViewTest, OnlyTheNewestLoadIsAppliedAndRecordsComeNewestFirst) {
    ManualLoader manual;
    HomeView view(
        manual.loader(), [] { return at(9, 0); }, recordViews());
    view.reloadHistory();
    view.reloadHistory();
    ASSERT_EQ(manual.pending.size(), 2u);
    const CleanRecord older = record(60, 1'000'000'000);
    const CleanRecord newer = record(1, 500'000'000);
    CleanRecord sameTimeA = record(30, 1);
    // The copy shares the date to the tick, which a second call to record would not guarantee. It
    // needs a fresh id, or the order of the two could not be told apart.
    CleanRecord sameTimeB = sameTimeA;
    sameTimeB.id = Uuid::random();
    // The second load, the newest, finishes first, with its records deliberately out of order.
    manual.pending[1](Records{older, sameTimeA, newer, sameTimeB});
    manual.pending[0](Records{record(0, 7)});  // the older load ends last: dropped
    ASSERT_EQ(view.records().size(), 4u);
    EXPECT_EQ(view.records()[0].id, newer.id);
    EXPECT_EQ(view.records()[1].id, sameTimeA.id);  // equal dates keep their order
    EXPECT_EQ(view.records()[2].id, sameTimeB.id);
    EXPECT_EQ(view.records()[3].id, older.id);
    // 1'000'000'000 + 500'000'000 + 1 + 1; the 7 bytes of the dropped load are not in it.
    EXPECT_EQ(view.totalFreed(), 1'500'000'002);
    EXPECT_EQ(view.statTile(1)->valueText(), "1.5 GB");
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].first, 4u);

    // A failed load leaves the records in place and reports nothing.
    view.reloadHistory();
    // back() is the third load and the newest one, so it is the missing result that leaves the
    // records alone here, not the rule that drops outdated loads.
    manual.pending.back()(std::nullopt);
    EXPECT_EQ(view.records().size(), 4u);
    EXPECT_EQ(views.size(), 1u);
}

// "Freed recently" counts only what left the disk: files a cleanup moved to
// the Trash still take their space, in new records and in older ones whose
// items went to the Trash.
TEST_F(HomeViewTest, FreedRecentlyLeavesOutWhatWentToTheTrash) {
    CleanRecord folder = record(1, 0, 2);
    folder.trashedBytes = 134'000'000;
    CleanRecord older = record(2, 145'000'000, 2);  // written before trashed bytes were told apart
    // Of the 145'000'000 bytes recorded as freed, the item marked "trash" accounts for
    // 134'000'000, which leaves 11'000'000 for the total.
    older.items = {{"a.mov", "/f/a.mov", 134'000'000, "trash", {}}, {"b.jpg", "/f/b.jpg", 0, "compress", {}}};
    const CleanRecord disk = record(3, 11'000'000, 4);
    HomeView view([&](auto done) { done(Records{folder, older, disk}); }, [] { return at(9, 0); }, recordViews());
    view.reloadHistory();
    // The folder record adds 0, since its bytes are all in trashedBytes; the older record and the
    // disk record add 11'000'000 each.
    EXPECT_EQ(view.totalFreed(), 11'000'000 + 11'000'000);
    EXPECT_EQ(view.statTile(1)->valueText(), QString::fromStdString(formatBytes(22'000'000)));
}

TEST_F(HomeViewTest, TheBandGetsTheWidthLessTheInsets) {
    // The insets take 72 in all: 1000 - 72 = 928. A width of 71 would give -1 and is held at 0, so
    // the band never gets a negative width.
    EXPECT_DOUBLE_EQ(HomeView::bandWidth(1000), 928);
    EXPECT_DOUBLE_EQ(HomeView::bandWidth(71), 0);
}

}  // namespace HomeViewTest
}  // namespace tessary
