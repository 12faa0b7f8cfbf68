#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <fstream>

#include "DiskUiFixture.h"
#include "ui/disk/CleanHistorySection.h"
#include "ui/disk/CleanHistorySheet.h"
#include "ui/disk/CleanRecordPresentation.h"
#include "ui/disk/DiskCleanupHomeView.h"

namespace tessary {
namespace CleanHistorySheetTest {

namespace P = CleanRecordPresentation;

CleanRecord record(std::optional<CleanRecordKind> kind, std::vector<std::string> methods, std::int64_t freed = 100) {
    CleanRecord r;
    r.date = std::chrono::system_clock::now();
    r.kind = kind;
    r.freedBytes = freed;
    for (std::size_t i = 0; i < methods.size(); ++i) {
        r.items.push_back({"item" + std::to_string(i), "/h/item" + std::to_string(i), 10, methods[i], {}});
    }
    r.fileCount = static_cast<std::int64_t>(methods.size());
    return r;
}

CleanFailure failure(const std::string& name) {
    CleanFailure f;
    f.name = name;
    f.path = "/h/" + name;
    f.reason = CleanFailure::Reason::busy;
    return f;
}

TEST(CleanRecordPresentation, OneRuleForIssuesOutcomeAndTitle) {
    CleanRecord counted = record(CleanRecordKind::disk, {"delete"});
    counted.failedCount = 0;
    counted.failures = std::vector<CleanFailure>{failure("x")};
    // A present count wins, even 0.
    EXPECT_FALSE(P::hasIssues(counted));
    EXPECT_EQ(P::outcome(counted), CleanupOutcomeState::success);
    // An older record without the count: its failures list decides, on the
    // home screen as in the history sheet.
    CleanRecord legacy = counted;
    legacy.failedCount.reset();
    EXPECT_EQ(P::issueCount(legacy), 1);
    EXPECT_EQ(P::outcome(legacy), CleanupOutcomeState::partial);

    CleanRecord empty = record(CleanRecordKind::photos, {}, 0);
    EXPECT_EQ(P::titleKey(empty), "nav.photos");
    empty.kind.reset();
    EXPECT_EQ(P::titleKey(empty), "home.history.noChanges");
    EXPECT_EQ(P::effectiveKind(empty), CleanRecordKind::disk);
    EXPECT_EQ(P::effectiveKind(record(std::nullopt, {"uninstall", "uninstall"})), CleanRecordKind::uninstall);
}

TEST(CleanRecordPresentation, DetailNamesTwoItemsAndCountsTheRest) {
    test::uiApplication();
    const std::string sep = L("common.listSeparator");
    EXPECT_EQ(P::detailText(record(CleanRecordKind::disk, {"delete", "delete", "delete"})),
              "item0" + sep + "item1 \u00B7 +1");
    EXPECT_EQ(P::detailText(record(CleanRecordKind::disk, {"delete", "delete"})), "item0" + sep + "item1");
    CleanRecord failed = record(CleanRecordKind::disk, {});
    failed.failures = std::vector<CleanFailure>{failure("stuck")};
    EXPECT_EQ(P::detailText(failed), "stuck");
    EXPECT_EQ(P::detailText(record(CleanRecordKind::disk, {})), L("home.history.summaryOnly"));
}

class CleanHistorySheetTest : public test::DiskUiFixture {
protected:
    void SetUp() override {
        DiskUiFixture::SetUp();
        disk = record(CleanRecordKind::disk, {"delete", "containerContents"});
        disk.failedCount = 1;
        disk.failures = std::vector<CleanFailure>{failure("busy")};
        legacyUninstall = record(std::nullopt, {"uninstall"});
        legacyEmpty = record(std::nullopt, {}, 0);
        photos = record(CleanRecordKind::photos, {"trash"});
        // Newest first, as the history lists them.
        const auto now = std::chrono::system_clock::now();
        int age = 0;
        for (auto* r : {&disk, &legacyUninstall, &legacyEmpty, &photos}) r->date = now - std::chrono::hours(age++);
        writeHistory({disk, legacyUninstall, legacyEmpty, photos});
    }
    CleanRecord disk, legacyUninstall, legacyEmpty, photos;
};

TEST_F(CleanHistorySheetTest, FiltersByToolWithLegacyRecordsAndByIssues) {
    CleanHistorySheet sheet(*history, std::nullopt);
    sheet.show();
    settleHistory();
    auto* section = sheet.section();
    ASSERT_EQ(section->rowCount(), 4);
    EXPECT_TRUE(section->filtersShown());
    EXPECT_TRUE(section->trashButtonShown());
    EXPECT_EQ(section->resultTexts(),
              (QStringList{test::text("history.status.issues"), test::text("history.status.done"),
                           test::text("history.status.empty"), test::text("history.status.done")}));
    EXPECT_EQ(section->typeTexts().value(2), test::text("home.history.noChanges"));

    const auto ids = [&] {
        std::vector<Uuid> out;
        for (const auto& r : section->visibleRecords()) out.push_back(r.id);
        return out;
    };
    section->setKindFilter(CleanRecordKind::disk);
    EXPECT_EQ(ids(), (std::vector<Uuid>{disk.id, legacyEmpty.id}));
    section->setKindFilter(CleanRecordKind::uninstall);
    EXPECT_EQ(ids(), std::vector<Uuid>{legacyUninstall.id});
    section->setKindFilter(CleanRecordKind::folder);
    EXPECT_TRUE(ids().empty());
    EXPECT_EQ(section->rowCount(), 0);
    EXPECT_EQ(section->countText(), QString::fromStdString(LP("home.stat.itemsCount", 0)));
    EXPECT_FALSE(section->trashButtonShown());
    section->setKindFilter(std::nullopt);
    section->setIssuesOnly(true);
    EXPECT_EQ(ids(), std::vector<Uuid>{disk.id});

    // Toggling opens one record at a time.
    section->toggle(disk.id);
    EXPECT_EQ(section->failureRowCount(), 1);
    EXPECT_EQ(section->itemLineCount(), 2);
}

TEST_F(CleanHistorySheetTest, OpenedOnOneRecordShowsItExpandedAndLeadsBackToAll) {
    CleanHistorySheet sheet(*history, disk.id);
    sheet.show();
    settleHistory();
    EXPECT_EQ(sheet.section()->rowCount(), 1);
    EXPECT_EQ(sheet.section()->expandedID(), disk.id);
    EXPECT_FALSE(sheet.section()->filtersShown());
    // The items say what was done to them.
    const auto labelTexts = [&] {
        QStringList out;
        for (auto* l : sheet.findChildren<QLabel*>()) out << l->text();
        return out;
    };
    EXPECT_TRUE(labelTexts().contains(test::text("cleanup.result.deleted")));
    EXPECT_FALSE(labelTexts().contains(test::text("cleanup.method.permanent")));
    ASSERT_NE(sheet.backButton(), nullptr);
    // Escape goes back to every record, then closes.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    QCoreApplication::processEvents();
    settleHistory();
    EXPECT_FALSE(sheet.selectedID().has_value());
    EXPECT_EQ(sheet.section()->rowCount(), 4);
    EXPECT_FALSE(sheet.section()->expandedID().has_value());
    EXPECT_EQ(sheet.backButton(), nullptr);

    int closes = 0;
    QObject::connect(&sheet, &CleanHistorySheet::closeRequested, [&] { ++closes; });
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
}

TEST_F(CleanHistorySheetTest, ADamagedHistoryFileShowsTheErrorOnBothScreens) {
    std::ofstream(state->context().cleanupHistoryFile(), std::ios::trunc) << "{ not json";
    CleanHistorySheet sheet(*history, std::nullopt);
    sheet.show();
    DiskCleanupHomeView home(state->navigation(), state->scan(), state->report(), state->history(), *history);
    home.show();
    settleHistory();
    EXPECT_TRUE(sheet.section()->loadError());
    EXPECT_TRUE(sheet.section()->emptyStateShown());
    EXPECT_TRUE(home.cleanupHistoryError());
    EXPECT_TRUE(home.loadErrorShown());

    // A later good read clears it on both.
    std::filesystem::remove(state->context().cleanupHistoryFile());
    writeHistory({disk});
    sheet.section()->reload();
    home.reloadHistory();
    settleHistory();
    EXPECT_FALSE(sheet.section()->loadError());
    EXPECT_FALSE(home.loadErrorShown());
    EXPECT_EQ(home.cleanupRowCount(), 1);
}

}  // namespace CleanHistorySheetTest
}  // namespace tessary
