/*
 * Checks that a stored cleanup record reads the same wherever the user meets it: through the
 * presentation functions, in the history sheet and on the home screen. The first two tests call
 * those functions on records built in memory. The others put records in the history file, open a
 * sheet over the shared history and wait for it to load before they look at rows, because row
 * positions and texts mean nothing earlier. Expected texts mostly come from the same localization
 * keys the UI uses. The last test lets a real folder cleanup write the record instead of building
 * it by hand.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <fstream>

#include "DiskUiFixture.h"
#include "app/folder/FolderCleanState.h"
#include "app/video/VideoToolRecord.h"
#include "core/folder/FolderTestFiles.h"
#include "platform/image/ImageCodec.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/IconBox.h"
#include "ui/components/SecondaryButton.h"
#include "ui/disk/CleanHistorySection.h"
#include "ui/disk/CleanHistorySheet.h"
#include "ui/disk/CleanRecordPresentation.h"
#include "ui/disk/CleanupFailureRow.h"
#include "ui/disk/DiskCleanupHomeView.h"
#include "ui/disk/HomeHistoryRow.h"
#include "ui/settings/SelectionMenu.h"

namespace tessary {
namespace CleanHistorySheetTest {

namespace P = CleanRecordPresentation;

// Gives the record one item per method, named item0, item1 and so on, each of 10 bytes. The freed
// size is a separate argument and does not follow from the items: two methods still give 100 freed
// bytes, not 20. Both failure fields stay unset, so a test that wants issues must fill them in
// itself.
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

// The name is used twice, as the shown name and as the last part of the path, so a test can look
// for either.
CleanFailure failure(const std::string& name) {
    CleanFailure f;
    f.name = name;
    f.path = "/h/" + name;
    f.reason = CleanFailure::Reason::busy;
    return f;
}

TEST(CleanRecordPresentation, OneRuleForIssuesOutcomeAndTitle) {
    CleanRecord counted = record(CleanRecordKind::disk, {"delete"});
    // Count and list disagree here, 0 against one entry, which shows which of the two is asked
    // first.
    counted.failedCount = 0;
    counted.failures = std::vector<CleanFailure>{failure("x")};
    // A present count wins, even 0.
    EXPECT_FALSE(P::hasIssues(counted));
    EXPECT_EQ(P::outcome(counted), CleanupOutcomeState::success);
    // An older record without the count: its failures list decides, on the
    // home screen as in the history sheet.
    CleanRecord legacy = counted;
    // The list copied from the first record still holds one failure. Without the count, its length
    // gives the 1, and with one item deleted the outcome is partial rather than success.
    legacy.failedCount.reset();
    EXPECT_EQ(P::issueCount(legacy), 1);
    EXPECT_EQ(P::outcome(legacy), CleanupOutcomeState::partial);

    // No items, no failures and no bytes, so the title can come from nothing but the kind.
    CleanRecord empty = record(CleanRecordKind::photos, {}, 0);
    EXPECT_EQ(P::titleKey(empty), "nav.photos");
    empty.kind.reset();
    // Without its kind it still names a tool, never "no changes".
    EXPECT_EQ(P::titleKey(empty), "nav.smartScan");
    // With neither a kind nor items to go by, the disk tool is the fallback. The next line has
    // items, and there their "uninstall" methods decide.
    EXPECT_EQ(P::effectiveKind(empty), CleanRecordKind::disk);
    EXPECT_EQ(P::effectiveKind(record(std::nullopt, {"uninstall", "uninstall"})), CleanRecordKind::uninstall);
}

TEST(CleanRecordPresentation, DetailNamesTwoItemsAndCountsTheRest) {
    test::uiApplication();
    const std::string sep = L("common.listSeparator");
    // Two names are written out and the remainder is counted: 3 items less 2 named gives "+1".
    // With exactly two items the suffix is left off altogether.
    EXPECT_EQ(P::detailText(record(CleanRecordKind::disk, {"delete", "delete", "delete"})),
              "item0" + sep + "item1 \u00B7 +1");
    EXPECT_EQ(P::detailText(record(CleanRecordKind::disk, {"delete", "delete"})), "item0" + sep + "item1");
    // Without items the failure's name takes their place, and only a record with neither falls
    // through to the summary text checked last.
    CleanRecord failed = record(CleanRecordKind::disk, {});
    failed.failures = std::vector<CleanFailure>{failure("stuck")};
    EXPECT_EQ(P::detailText(failed), "stuck");
    EXPECT_EQ(P::detailText(record(CleanRecordKind::disk, {})), L("home.history.summaryOnly"));
}

// Fills the history with four records that between them cover the three result texts (issues,
// done, empty). Two of them have no kind, as older records do, so the tool must be worked out from
// their items.
class CleanHistorySheetTest : public test::DiskUiFixture {
protected:
    void SetUp() override {
        DiskUiFixture::SetUp();
        disk = record(CleanRecordKind::disk, {"delete", "containerContents"});
        // One failure beside two processed items, with count and list in agreement: the only
        // record here that the issues filter keeps.
        disk.failedCount = 1;
        disk.failures = std::vector<CleanFailure>{failure("busy")};
        legacyUninstall = record(std::nullopt, {"uninstall"});
        legacyEmpty = record(std::nullopt, {}, 0);
        photos = record(CleanRecordKind::photos, {"trash"});
        // Newest first, as the history lists them.
        const auto now = std::chrono::system_clock::now();
        // Each record is an hour older than the one before it: disk is now, legacyUninstall one
        // hour ago, legacyEmpty two and photos three. The tests rely on this when they read row 0
        // as disk and row 3 as photos.
        int age = 0;
        for (auto* r : {&disk, &legacyUninstall, &legacyEmpty, &photos}) r->date = now - std::chrono::hours(age++);
        // The dates must be set before this line, because the braces copy the records.
        writeHistory({disk, legacyUninstall, legacyEmpty, photos});
    }
    // Kept as members so that the tests can compare ids with those the sheet loaded from the file.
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
    // Rows in date order: disk has a failure, legacyUninstall went through, legacyEmpty has no
    // items and freed nothing, photos went through.
    EXPECT_EQ(section->resultTexts(),
              (QStringList{test::text("history.status.issues"), test::text("history.status.done"),
                           test::text("history.status.empty"), test::text("history.status.done")}));
    // The tool column names the tool of a record that changed nothing; the
    // result column says so.
    EXPECT_EQ(section->typeTexts(), (QStringList{test::text("nav.smartScan"), test::text("nav.uninstall"),
                                                 test::text("nav.smartScan"), test::text("nav.photos")}));

    // Reads the visible records afresh on each call, so one helper serves after each filter
    // change. It keeps their order, which makes the comparisons check the sorting as well.
    const auto ids = [&] {
        std::vector<Uuid> out;
        for (const auto& r : section->visibleRecords()) out.push_back(r.id);
        return out;
    };
    // Takes in legacyEmpty too: it has neither kind nor items, so it counts as a disk record.
    section->setKindFilter(CleanRecordKind::disk);
    EXPECT_EQ(ids(), (std::vector<Uuid>{disk.id, legacyEmpty.id}));
    // This record has no stored kind either; the "uninstall" method of its item is what lets the
    // filter find it.
    section->setKindFilter(CleanRecordKind::uninstall);
    EXPECT_EQ(ids(), std::vector<Uuid>{legacyUninstall.id});
    // No record is of this kind. The list may be empty while the history is not, and the count
    // text and the trash button follow the filtered list.
    section->setKindFilter(CleanRecordKind::folder);
    EXPECT_TRUE(ids().empty());
    EXPECT_EQ(section->rowCount(), 0);
    EXPECT_EQ(section->countText(), QString::fromStdString(LP("home.stat.itemsCount", 0)));
    EXPECT_FALSE(section->trashButtonShown());
    // The kind filter is cleared first, otherwise the folder filter would still hide everything
    // and the issues filter could not show its own effect.
    section->setKindFilter(std::nullopt);
    section->setIssuesOnly(true);
    EXPECT_EQ(ids(), std::vector<Uuid>{disk.id});

    // Toggling opens one record at a time.
    section->toggle(disk.id);
    // The record has one failure and two items, and the details list them apart.
    EXPECT_EQ(section->failureRowCount(), 1);
    EXPECT_EQ(section->itemLineCount(), 2);
}

// Given a record's id, the sheet starts on that record alone, expanded and without filters. Escape
// then works in two steps, first back to the full list and only from there out of the sheet.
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
    // The items were removed with "delete" and "containerContents". Their lines must give the
    // result of that and not the name of the method.
    EXPECT_TRUE(labelTexts().contains(test::text("cleanup.result.deleted")));
    EXPECT_FALSE(labelTexts().contains(test::text("cleanup.method.permanent")));
    ASSERT_NE(sheet.backButton(), nullptr);
    // Escape goes back to every record, then closes.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    QCoreApplication::processEvents();
    settleHistory();
    // Going back clears both the selection and the expansion, so the full list starts with its
    // rows closed, and the back button is gone.
    EXPECT_FALSE(sheet.selectedID().has_value());
    EXPECT_EQ(sheet.section()->rowCount(), 4);
    EXPECT_FALSE(sheet.section()->expandedID().has_value());
    EXPECT_EQ(sheet.backButton(), nullptr);

    // Connected after the first Escape, so the count covers the second one alone.
    int closes = 0;
    QObject::connect(&sheet, &CleanHistorySheet::closeRequested, [&] { ++closes; });
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
}

TEST_F(CleanHistorySheetTest, ADamagedHistoryFileShowsTheErrorOnBothScreens) {
    // The temporary stream is closed at the end of this statement, so the broken text is on disk
    // before either screen starts to load.
    std::ofstream(state->context().cleanupHistoryFile(), std::ios::trunc) << "{ not json";
    CleanHistorySheet sheet(*history, std::nullopt);
    sheet.show();
    // Built over the same history object as the sheet, so one damaged file has to show up on both.
    DiskCleanupHomeView home(state->navigation(), state->scan(), state->report(), state->history(), *history);
    home.show();
    settleHistory();
    EXPECT_TRUE(sheet.section()->loadError());
    EXPECT_TRUE(sheet.section()->emptyStateShown());
    EXPECT_TRUE(home.cleanupHistoryError());
    EXPECT_TRUE(home.loadErrorShown());

    // A later good read clears it on both.
    std::filesystem::remove(state->context().cleanupHistoryFile());
    // With the damaged file removed, this record is the only one in the history, which gives the
    // single home row expected below.
    writeHistory({disk});
    // Each screen is told to read again, and one wait then covers both loads.
    sheet.section()->reload();
    home.reloadHistory();
    settleHistory();
    EXPECT_FALSE(sheet.section()->loadError());
    EXPECT_FALSE(home.loadErrorShown());
    EXPECT_EQ(home.cleanupRowCount(), 1);
}

// The sheet's controls are the app's own, its list scrolls only when it
// overflows, and the keyboard stays on what it worked: Return opens and
// closes a row in place, a filter chosen keeps the menu focused.
TEST_F(CleanHistorySheetTest, TheKeyboardStaysOnTheRowItOpens) {
    CleanHistorySheet sheet(*history, std::nullopt);
    sheet.show();
    sheet.activateWindow();
    // Key focus needs an active window. If the window never becomes active the checks below would
    // fail for the wrong reason, so the test stops here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    settleHistory();
    auto* section = sheet.section();
    EXPECT_NE(qobject_cast<SecondaryButton*>(sheet.closeButton()), nullptr);
    ASSERT_NE(section->kindPicker(), nullptr);
    // Four closed rows fit into the sheet, so there is nothing to scroll.
    EXPECT_FALSE(sheet.findChild<QScrollArea*>()->verticalScrollBar()->isVisible());

    // Finds a record's row by the id it carries as its focus key. Opening or closing a record can
    // put new widgets in place of the old ones, so ask again after each change instead of keeping
    // a pointer.
    const auto summaryOf = [&](const Uuid& id) -> QWidget* {
        for (auto* w : section->findChildren<QWidget*>(QStringLiteral("summary")))
            if (w->property("historyFocusKey").toString() == QString::fromStdString(id.text())) return w;
        return nullptr;
    };
    QWidget* row = summaryOf(legacyUninstall.id);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(test::giveFocus(row));
    // The first pass opens the row and the second closes it.
    for (const bool open : {true, false}) {
        // The key goes to whatever holds the focus, not to a known row. The second pass can
        // therefore close the record only if the focus came back to it after the first.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(test::processEventsUntil([&] { return section->expandedID().has_value() == open; }));
        QWidget* rebuilt = summaryOf(legacyUninstall.id);
        ASSERT_NE(rebuilt, nullptr);
        EXPECT_TRUE(test::focusReaches(rebuilt)) << open;
    }

    ASSERT_TRUE(test::giveFocus(section->kindPicker()));
    // Sends the picker's signal directly, without opening its menu. One of the four records is of
    // the photos kind, hence the single row waited for next.
    emit section->kindPicker()->chosen(QStringLiteral("photos"));
    ASSERT_TRUE(test::processEventsUntil([&] { return section->rowCount() == 1; }));
    EXPECT_EQ(section->visibleRecords().front().id, photos.id);
    EXPECT_TRUE(test::focusReaches(section->kindPicker()));
    EXPECT_EQ(section->kindPicker()->selectedText(), test::text("nav.photos"));
}

// Runs of the video tools as the user reads them back: the home row and the
// history row name the same tool, result and size; the details name the
// files as they are after the run, and each failure with its reason.
TEST_F(CleanHistorySheetTest, VideoRunsReadTheSameOnTheHomeRowAndInTheHistory) {
    // Only the paths matter. No video is written here, and the rows later show them shortened to
    // "~/Videos/…".
    const std::filesystem::path videos = env.home / "Videos";
    const auto now = std::chrono::system_clock::now();
    // Builds a record through the same call the video tools' records are made with. The defaults
    // describe a crop; the repair case passes its own tool and method.
    const auto crop = [&](std::vector<VideoToolRecord::File> files, std::vector<VideoToolRecord::Failure> failures,
                          std::string tool = "videoCrop", std::string method = "crop") {
        VideoToolRecord::Run run;
        run.tool = std::move(tool);
        run.method = std::move(method);
        run.files = std::move(files);
        run.failures = std::move(failures);
        run.at = now;
        auto made = VideoToolRecord::make(run);
        // EXPECT and not ASSERT: a failed ASSERT returns without a value, which a lambda returning
        // a record cannot do. The fallback record lets the test run on.
        EXPECT_TRUE(made.has_value());
        return made.value_or(CleanRecord{});
    };
    // The Photos compression writes the video kind without naming a tool.
    CleanRecord slim;
    slim.date = now;
    slim.kind = CleanRecordKind::video;
    slim.freedBytes = 2'000'000;
    // The emplace call returns a reference to the new value, so this sets both counts to 2.
    slim.fileCount = slim.itemCount.emplace(2);

    // One record with the texts expected of it. Title, result and size are checked in the history,
    // title and size again on the home row, and the icon on the home row alone.
    struct Case {
        const char* what;
        CleanRecord record;
        QString title;
        QString result;
        QString size;
        std::string icon;
    };
    // A copy that took its original's place is new space in use; the
    // original lies in the Trash, which is said apart and never as freed.
    const auto inTrash = [](std::int64_t grew, std::int64_t trashed) {
        // The new file counts in full as growth, not as a difference: 3,000,000 bytes replacing
        // 5,000,000 read as 3 MB grown and 5 MB in the Trash, never as 2 MB freed.
        return QString::fromStdString(L("history.size.grew", formatBytes(grew)) + " \u00B7 " +
                                      L("history.size.trashed", formatBytes(trashed)));
    };
    // A file is given as path, new size and the size of the original it replaced. With no original
    // size the copy stands beside its source and just the growth is shown. The icon tells a run
    // that partly worked (triangle) from one that produced nothing.
    std::vector<Case> cases{
        {"slim", slim, test::text("photo.slim.title.video"), test::text("history.status.done"), "2 MB", "checkmark"},
        {"crop with one failure",
         crop({{videos / "a-cropped.mp4", 7'000'000, std::nullopt}}, {{videos / "b.mp4", "The copy did not play."}}),
         test::text("video.crop.title"), test::text("history.status.issues"),
         QString::fromStdString(L("history.size.grew", "7 MB")), "exclamationmark.triangle"},
        {"crop failed", crop({}, {{videos / "c.mp4", "No picture."}}), test::text("video.crop.title"),
         test::text("history.status.issues"), "0 KB", "exclamationmark"},
        {"repair replacing its original", crop({{videos / "d.mp4", 3'000'000, 5'000'000}}, {}, "videoRepair", "repair"),
         test::text("video.repair.title"), test::text("history.status.done"), inTrash(3'000'000, 5'000'000),
         "checkmark"},
        {"a file that grew", crop({{videos / "e.mp4", 2'720'000, 2'660'000}}, {}), test::text("video.crop.title"),
         test::text("history.status.done"), inTrash(2'720'000, 2'660'000), "checkmark"},
    };
    std::vector<CleanRecord> records;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Each case is a minute older than the one before, so case i ends up in row i and the
        // comparisons below can go by index.
        cases[i].record.date = now - std::chrono::minutes(static_cast<int>(i));
        records.push_back(cases[i].record);
    }
    writeHistory(records);

    CleanHistorySheet sheet(*history, std::nullopt);
    sheet.show();
    settleHistory();
    auto* section = sheet.section();
    // The fixture's records are of other tools.
    section->setKindFilter(CleanRecordKind::video);
    ASSERT_EQ(section->rowCount(), static_cast<int>(cases.size()));
    // Collects the size labels in order; the loop below takes the label at position i as belonging
    // to row i.
    const auto sizes = [&] {
        QStringList out;
        for (auto* l : section->findChildren<QLabel*>(QStringLiteral("size"))) out << l->text();
        return out;
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // The lists are read with value(), which gives an empty string for a missing row, so a
        // short list fails the comparison instead of reading past its end.
        const int at = static_cast<int>(i);
        EXPECT_EQ(section->typeTexts().value(at), c.title);
        EXPECT_EQ(section->resultTexts().value(at), c.result);
        EXPECT_EQ(sizes().value(at), c.size);
        // Made straight from the record, without the history file, so both views are held to the
        // same expected texts.
        const HomeHistoryRow home(c.record);
        EXPECT_EQ(home.titleText(), c.title);
        EXPECT_EQ(home.freedText(), c.size);
        EXPECT_EQ(home.statusIcon()->icon(), c.icon);
        EXPECT_EQ(home.captionText().contains(test::text("history.status.issues")), P::hasIssues(c.record));
    }

    const auto labelTexts = [&] {
        QStringList out;
        for (auto* l : section->findChildren<QLabel*>()) out << l->text();
        return out;
    };
    // Reads just the paths of processed items. Failed files are listed elsewhere and must not turn
    // up here.
    const auto itemPaths = [&] {
        QStringList out;
        for (auto* l : section->findChildren<ElidedLabel*>(QStringLiteral("itemPath"))) out << l->text();
        return out;
    };
    section->toggle(cases[1].record.id);
    EXPECT_EQ(section->failureRowCount(), 1);
    EXPECT_TRUE(labelTexts().contains("~/Videos/b.mp4"));
    EXPECT_TRUE(labelTexts().contains("The copy did not play."));
    EXPECT_EQ(itemPaths(), QStringList{"~/Videos/a-cropped.mp4"});
    section->toggle(cases[2].record.id);
    // Still 1, not 2: opening this record closed the one before it, which had a failure of its
    // own.
    EXPECT_EQ(section->failureRowCount(), 1);
    EXPECT_TRUE(labelTexts().contains("No picture."));
    section->toggle(cases[3].record.id);
    EXPECT_EQ(itemPaths(), QStringList{"~/Videos/d.mp4"});
    // Original size first, then the size after the repair.
    EXPECT_TRUE(labelTexts().contains("5 MB \u2192 3 MB"));
    EXPECT_TRUE(labelTexts().contains(QString::fromStdString(L("history.item.replacedTrashed", "~/Videos/d.mp4"))));
}

// A folder cleanup over the real engines, read back as the user reads it:
// the two copies it trashed under the paths they had, the photo a smaller
// copy replaced as it is now, and the copy that changed after the scan with
// its name and reason.
TEST_F(CleanHistorySheetTest, AFolderCleanupNamesItsFilesAndItsFailureInTheHistory) {
    namespace fs = std::filesystem;
    const fs::path trip = env.home / "Pictures/Trip";
    fs::create_directories(trip);
    // The file is complete and closed before it is measured, so the returned entry describes it
    // exactly as the scan would have found it.
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(trip / name, std::ios::binary) << bytes;
        return test::scannedFile(trip / name);
    };
    const std::string copyBytes(4000, 'c');
    const FolderMediaFile keeper = write("beach.jpg", copyBytes);
    const FolderMediaFile first = write("beach 1.jpg", copyBytes);
    const FolderMediaFile second = write("beach 2.jpg", copyBytes);
    const FolderMediaFile changed = write("beach 3.jpg", copyBytes);
    // A photo saved at the highest quality: its new encoding is smaller.
    Image noise{640, 480, std::vector<std::uint8_t>(640u * 480u * 3u)};
    // A fixed seed gives the same noise on each run. The multiplication wraps at 32 bits, which is
    // well defined for unsigned values, and the top byte is used. Noise compresses badly, so the
    // JPEG starts out large and leaves room for a smaller one.
    std::uint32_t seed = 7;
    for (auto& byte : noise.rgb) byte = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    const auto jpeg = ImageCodec::encodeJpeg(noise, 98);
    ASSERT_TRUE(jpeg.has_value());
    const FolderMediaFile photo = write("sunset.jpg", *jpeg);

    FolderScanResult result;
    // The first file is the one to keep and the other three are its copies. Together with the
    // photo that makes the 5 photos reported below.
    result.duplicateGroups.emplace_back(keeper, std::vector{first, second, changed});
    result.compressiblePhotos = {photo};
    result.photoCount = 5;
    auto engines = FolderCleanState::defaultEngines(state->context());
    // Only the scan is replaced, by the fixed result above. Trashing, compressing and recording
    // stay with the default engines and work on the real files. The result is captured by value,
    // so the engine does not depend on this local.
    engines.scanner = [result](const std::string&, VideoQuality, const FolderCleanState::StageHandler&,
                               const FolderCleanState::VideoAnalysisHandler&, std::stop_token) { return result; };
    // Declared before the state that uses it, so it is destroyed after it.
    QThreadPool pool;
    FolderCleanState folder(pool, std::move(engines));
    folder.pick(trip.string());
    ASSERT_TRUE(test::processEventsUntil([&] { return folder.flow() == FolderCleanFlow::results; }));
    // Six more bytes after the scan: the file now has 4006 where the scan noted 4000, so it is no
    // longer the copy that was found and must be left alone.
    std::ofstream(changed.url, std::ios::app) << "edited";
    folder.execute();
    ASSERT_TRUE(
        test::processEventsUntil([&] { return folder.flow() == FolderCleanFlow::done; }, std::chrono::seconds(60)));
    pool.waitForDone();
    // Two copies and the photo. The edited copy is a failure and is not counted as processed.
    ASSERT_EQ(folder.outcome()->processed, 3);
    // The history keeps its writes in order on a worker of its own.
    ASSERT_TRUE(test::processEventsUntil([&] {
        // Reads the file through a store of its own until the new record is in it: four from the
        // fixture and one from this run. A failed read counts as not yet there.
        const auto kept = CleanRecordHistoryStore(state->context().cleanupHistoryFile()).load();
        return kept && kept->size() == 5;
    }));
    // The entry made before the run still holds the old size, so the new one has to be read from
    // disk.
    const auto photoNow = static_cast<std::int64_t>(fs::file_size(photo.url));
    ASSERT_LT(photoNow, photo.size);

    CleanHistorySheet sheet(*history, std::nullopt);
    sheet.show();
    settleHistory();
    auto* section = sheet.section();
    ASSERT_EQ(section->rowCount(), 5);
    EXPECT_EQ(section->typeTexts().value(0), test::text("home.tool.folder"));
    EXPECT_EQ(section->resultTexts().value(0), test::text("history.status.issues"));
    const CleanRecord run = section->records().front();
    section->toggle(run.id);
    QStringList paths;
    for (auto* l : section->findChildren<ElidedLabel*>(QStringLiteral("itemPath"))) paths << l->text();
    // Sorted because the order of the items within a record is not what is checked here.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{"~/Pictures/Trip/beach 1.jpg", "~/Pictures/Trip/beach 2.jpg",
                                  "~/Pictures/Trip/sunset.jpg"}));
    QStringList labels;
    for (auto* l : section->findChildren<QLabel*>()) labels << l->text();
    // Exactly the two copies. The photo was replaced, so its line carries the size change and its
    // own note instead.
    EXPECT_EQ(labels.count(test::text("cleanup.result.trashed")), 2);
    EXPECT_TRUE(labels.contains(QString::fromStdString(formatBytes(photo.size) + " \u2192 " + formatBytes(photoNow))));
    // The photo's original went to the Trash, as do the copies: the run
    // freed nothing yet, and says where the bytes are.
    EXPECT_TRUE(
        labels.contains(QString::fromStdString(L("history.item.replacedTrashed", "~/Pictures/Trip/sunset.jpg"))));
    EXPECT_EQ(run.freedBytes, 0);
    // The two trashed copies of 4000 bytes each and the photo at its original size. The edited
    // copy stayed where it was and adds nothing.
    EXPECT_EQ(run.trashedBytes, 2 * 4000 + photo.size);
    EXPECT_EQ(QString::fromStdString(P::sizeText(run)),
              QString::fromStdString(L("history.size.trashed", formatBytes(2 * 4000 + photo.size))));
    EXPECT_FALSE(labels.contains(test::text("home.history.summaryOnly")));
    ASSERT_EQ(section->failureRowCount(), 1);
    EXPECT_TRUE(labels.contains("~/Pictures/Trip/beach 3.jpg"));
    EXPECT_TRUE(labels.contains(test::text("folder.fail.sourceChanged")));
}

}  // namespace CleanHistorySheetTest
}  // namespace tessary
