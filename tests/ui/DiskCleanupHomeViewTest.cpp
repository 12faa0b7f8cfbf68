/*
 * Builds the disk cleanup home view over a fixture session and checks that what it offers follows
 * the session's state: the service setting decides the deep analysis button, the history file the
 * list of past cleanups, and the flow the running task. State is written first, then the view is
 * built and the history settled, because the records arrive through a load that has to finish.
 * Later changes of the flow are read only after the event loop has run.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "DiskUiFixture.h"
#include "app/shell/NavigationState.h"
#include "ui/disk/DiskCleanupHomeView.h"

namespace tessary {
namespace DiskCleanupHomeViewTest {

class DiskCleanupHomeViewTest : public test::DiskUiFixture {};

// Without a service address the deep analysis says so, and how to set one,
// before anything starts; no scan runs that could only end in a failure.
TEST_F(DiskCleanupHomeViewTest, TheDeepAnalysisWithoutAServiceSaysSoBeforeTheScan) {
    state->report().engines.serviceConfigured = [] { return false; };
    DiskCleanupHomeView view(state->navigation(), state->scan(), state->report(), state->history(), *history);
    view.show();
    settleHistory();
    ASSERT_NE(view.deepButton(), nullptr);
    EXPECT_FALSE(view.deepButton()->isEnabled());
    EXPECT_TRUE(view.quickButton()->isEnabled());
    auto* note = view.findChild<QLabel*>(QStringLiteral("deep.notConfigured"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().contains("insightsBaseURL"));
    EXPECT_TRUE(note->text().contains("TESSARY_INSIGHTS_BASE_URL"));
    // The disabled button is not the only guard: startScan called directly must also leave the
    // flow idle and open no deep session.
    state->scan().startScan("test");
    EXPECT_EQ(state->navigation().flow(), ScanFlow::idle());
    EXPECT_FALSE(state->report().deepSession().has_value());

    // The setting is checked on a newly built view, so this says nothing about an open view
    // picking up the change.
    state->report().engines.serviceConfigured = [] { return true; };
    DiskCleanupHomeView configured(state->navigation(), state->scan(), state->report(), state->history(), *history);
    EXPECT_TRUE(configured.deepButton()->isEnabled());
    EXPECT_EQ(configured.findChild<QLabel*>(QStringLiteral("deep.notConfigured")), nullptr);
}

TEST_F(DiskCleanupHomeViewTest, ListsOnlyDiskCleanupsAndFollowsTheDiskWork) {
    CleanRecord disk;
    disk.kind = CleanRecordKind::disk;
    disk.items = {{"Caches", "/h/c", 10, "delete", {}}};
    CleanRecord photos;
    photos.kind = CleanRecordKind::photos;
    // This record leaves its kind at the default. Only its item carries "uninstall", and the list
    // must still leave it out.
    CleanRecord legacyUninstall;
    legacyUninstall.items = {{"App", "/h/a", 10, "uninstall", {}}};
    writeHistory({disk, photos, legacyUninstall});

    DiskCleanupHomeView view(state->navigation(), state->scan(), state->report(), state->history(), *history);
    view.show();
    settleHistory();
    EXPECT_EQ(view.cleanupTitles(), QStringList{test::text("nav.smartScan")});
    EXPECT_EQ(view.cleanupDetails(), QStringList{"Caches"});
    EXPECT_TRUE(view.diskOverviewShown());
    EXPECT_FALSE(view.currentTaskShown());
    ASSERT_NE(view.quickButton(), nullptr);
    EXPECT_TRUE(view.quickButton()->isEnabled());

    state->navigation().setCleanMode(CleanMode::quick);
    state->navigation().setFlow(ScanFlow::scanning("x"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.currentTaskShown());
    EXPECT_FALSE(view.quickButton()->isEnabled());
    state->navigation().setFlow(ScanFlow::idle());
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.currentTaskShown());

    // The row's object name ends in the record's id, and a click must hand that same id to
    // historyRequested.
    QString asked;
    QObject::connect(&view, &DiskCleanupHomeView::historyRequested, [&](const QString& id) { asked = id; });
    auto* row = view.findChild<QAbstractButton*>(QString::fromStdString("disk.cleanup.record." + disk.id.text()));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(asked, QString::fromStdString(disk.id.text()));
}

}  // namespace DiskCleanupHomeViewTest
}  // namespace tessary
