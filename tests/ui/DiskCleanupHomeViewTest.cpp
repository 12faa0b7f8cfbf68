#include <gtest/gtest.h>

#include "DiskUiFixture.h"
#include "app/shell/NavigationState.h"
#include "ui/disk/DiskCleanupHomeView.h"

namespace tessary {
namespace DiskCleanupHomeViewTest {

class DiskCleanupHomeViewTest : public test::DiskUiFixture {};

TEST_F(DiskCleanupHomeViewTest, ListsOnlyDiskCleanupsAndFollowsTheDiskWork) {
    CleanRecord disk;
    disk.kind = CleanRecordKind::disk;
    disk.items = {{"Caches", "/h/c", 10, "delete", {}}};
    CleanRecord photos;
    photos.kind = CleanRecordKind::photos;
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

    QString asked;
    QObject::connect(&view, &DiskCleanupHomeView::historyRequested, [&](const QString& id) { asked = id; });
    auto* row = view.findChild<QAbstractButton*>(QString::fromStdString("disk.cleanup.record." + disk.id.text()));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(asked, QString::fromStdString(disk.id.text()));
}

}  // namespace
}  // namespace tessary
