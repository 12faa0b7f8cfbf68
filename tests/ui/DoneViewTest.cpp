/*
 * Checks how the end of a cleanup is presented. The first test takes a session from quick scan to
 * done with a remove step that fails for chosen paths, then reads one result through both the done
 * view and the details view it opens. Another shows the done view before any cleanup has run. The
 * last two pass hand-made failures and records straight to the failure row and the details
 * helpers, so they need no session.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QAbstractButton>
#include <QLabel>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "DiskUiFixture.h"
#include "ui/components/ElidedLabel.h"
#include "ui/disk/CleanupDetailsView.h"
#include "ui/disk/CleanupFailureRow.h"
#include "ui/disk/DoneView.h"

namespace tessary {
namespace DoneViewTest {

using test::folderItem;
using test::makeFolder;
using test::processEventsUntil;

class DoneViewTest : public test::DiskUiFixture {};

TEST_F(DoneViewTest, APartialCleanupListsWhatWentAndWhatStayedWithTheRightActions) {
    std::vector<ScanItem> items;
    // What the three folders hold on disk: what their cleanup frees, whatever
    // size the scan gave them.
    std::int64_t onDisk = 0;
    // The sizes are summed before the cleanup, since the files are gone afterwards. The two locked
    // folders are made after this loop and so stay out of the total.
    for (const char* name : {"com.example.a", "com.example.b", "com.example.c"}) {
        const auto folder = env.home / "Library/Caches" / name;
        makeFolder(folder, 100);
        items.push_back(folderItem(folder, 100));
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
            // st_blocks counts units of 512 bytes whatever the file system's own block size, so 8
            // blocks are 4096 bytes. That is why the sum can differ from the 100 given to each
            // scan item.
            struct stat st {};
            if (e.is_regular_file() && ::lstat(e.path().c_str(), &st) == 0) onDisk += st.st_blocks * 512;
        }
    }
    // A permission failure in an app container and one on a plain cache.
    const auto container = env.home / "Library/Containers/com.example.locked";
    const auto plain = env.home / "Library/Caches/com.example.locked";
    makeFolder(container, 100);
    makeFolder(plain, 100);
    items.push_back(folderItem(container, 100));
    items.push_back(folderItem(plain, 100));
    // The original remove is copied out before it is replaced, so the wrapper can pass the other
    // paths on to it; calling through the engine field instead would make the wrapper call itself.
    auto remove = state->clean().engines.cleanServices.files.remove;
    state->clean().engines.cleanServices.files.remove =
        [remove](const FileCleaner::Entry& entry) -> std::expected<void, Error> {
        // Only the two com.example.locked folders match. EACCES is what makes their failures
        // permission failures, which the hints checked below depend on.
        if (entry.path.string().find("locked") != std::string::npos) {
            return std::unexpected(Error::fromErrno(EACCES, "remove", entry.path.string()));
        }
        return remove(entry);
    };
    // The test toggles no item, so the counts below rely on all five being selected when the scan
    // ends: three are cleaned and two fail.
    quickScan({{GroupKind::systemCache, items}});
    state->quickSelection().proceedToQuickPlan();
    state->clean().startClean();
    ASSERT_TRUE(processEventsUntil([&] { return state->navigation().flow() == ScanFlow::done(); }));
    ASSERT_EQ(state->clean().cleanResult()->cleanedItems.size(), 3u);
    ASSERT_EQ(state->clean().cleanResult()->failedCount, 2);

    DoneView view(state->clean(), state->navigation(), state->report());
    EXPECT_EQ(view.outcome(), CleanupOutcomeState::partial);
    EXPECT_EQ(view.titleText(), test::text("cleanup.result.partial"));
    EXPECT_EQ(view.failureRowCount() + view.itemRowCount(), 5);
    // The first figure must be the space measured on disk, not the 300 that the three scan sizes
    // add up to.
    EXPECT_EQ(view.figureTexts().value(0), QString::fromStdString(formatBytes(onDisk)));
    EXPECT_EQ(view.backToReportButton(), nullptr);  // a quick cleanup has no report

    // Each failure row offers only what works here: showing the item. The
    // permission failures say which folder refuses the move instead of
    // sending the user to a settings pane this system does not have.
    const auto rows = view.findChildren<CleanupFailureRow*>();
    ASSERT_EQ(rows.size(), 2);
    for (auto* row : rows) {
        const auto buttons = row->findChildren<QAbstractButton*>();
        EXPECT_EQ(buttons.size(), 2);  // the name and "Show in folder"
        EXPECT_TRUE(buttons.contains(row->revealButton()));
        ASSERT_NE(row->permissionHint(), nullptr);
        EXPECT_TRUE(row->permissionHint()->text().contains(QStringLiteral("Library/")));
    }

    QTest::mouseClick(view.detailsButton(), Qt::LeftButton);
    auto* details = view.openDetails();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->failureRowCount(), 2);
    EXPECT_EQ(details->itemRowCount(), 3);
    // Its paths read as the done screen's, from the home folder.
    QStringList paths;
    for (auto* l : details->findChildren<ElidedLabel*>(QStringLiteral("itemPath"))) paths << l->text();
    EXPECT_EQ(paths, (QStringList{"~/Library/Caches/com.example.a", "~/Library/Caches/com.example.b",
                                  "~/Library/Caches/com.example.c"}));
    // Closing deletes the details view later, not at once. processEvents alone need not deliver a
    // deferred delete posted outside a running event loop, so these events are sent explicitly
    // before openDetails() is expected to be null.
    emit details->closeRequested();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.openDetails(), nullptr);
}

TEST_F(DoneViewTest, NoResultShowsTheEmptyOutcome) {
    // No cleanup has run in this session, so the view has to cope without a result: zero bytes,
    // zero items and a dash for the third figure.
    DoneView view(state->clean(), state->navigation(), state->report());
    EXPECT_EQ(view.outcome(), CleanupOutcomeState::empty);
    EXPECT_EQ(view.figureTexts(),
              (QStringList{QString::fromStdString(formatBytes(0)), QString::fromStdString(LNumber(0)), "\u2014"}));
    EXPECT_EQ(view.failureRowCount() + view.itemRowCount(), 0);
}

TEST(CleanupFailureRowActions, APermissionFailureNamesTheFolderThatRefusesTheMove) {
    // This test does not use the fixture, so it has to create the application itself before any
    // widget is built.
    test::uiApplication();
    const std::filesystem::path home = "/home/ann";
    const struct {
        CleanFailure::Reason reason;
        const char* path;
        std::optional<std::string> folder;  // none: no advice
    } cases[] = {
        {CleanFailure::Reason::permission, "/home/ann/Library/Containers/x", "~/Library/Containers"},
        {CleanFailure::Reason::permission, "/srv/shared/old.iso", "/srv/shared"},
        {CleanFailure::Reason::busy, "/home/ann/Downloads/x", std::nullopt},
    };
    // The advice names the parent of the failed path: /home/ann/Library/Containers/x gives
    // ~/Library/Containers, while /srv/shared/old.iso lies outside the home and keeps the full
    // /srv/shared. A busy failure gets no hint.
    for (const auto& c : cases) {
        CleanFailure f;
        f.name = "x";
        f.path = c.path;
        f.reason = c.reason;
        CleanupFailureRow row(f);
        EXPECT_EQ(row.findChildren<QAbstractButton*>().size(), 2) << c.path;  // the name and "Show in folder"
        if (!c.folder) {
            EXPECT_EQ(row.permissionHint(), nullptr) << c.path;
            continue;
        }
        EXPECT_EQ(CleanupFailureRow::permissionFolder(f, home), *c.folder);
        ASSERT_NE(row.permissionHint(), nullptr) << c.path;
        // The row is not told the made-up home used above, so the expected text is built with
        // homeFolder() instead.
        EXPECT_EQ(row.permissionHint()->text().toStdString(),
                  L("cleanup.failure.permissionHint", CleanupFailureRow::permissionFolder(f, homeFolder())));
    }
}

TEST(CleanupDetailsRows, MethodAndSizeComeFromTheMatchingRecord) {
    CleanResult r;
    ScanItem matched;
    matched.url = FileUrl::directory("/h/Library/Containers/a");
    matched.size = 10;
    ScanItem unmatched;
    unmatched.url = FileUrl::directory("/h/b");
    unmatched.size = 20;
    ScanItem trashed;
    trashed.url = FileUrl::directory("/h/c");
    // Records are matched to items by path. Only matched and trashed have one here; unmatched is
    // there to exercise the fallbacks.
    r.records = {{"a", matched.url.path.string(), 7, "containerContents", {}},
                 {"c", trashed.url.path.string(), 3, "trash", {}}};
    EXPECT_EQ(CleanupDetailsView::methodKey(r, matched), "cleanup.method.containerContents");
    // The record's size wins over the scan's: 7 is shown, not 10. Without a record, as for
    // unmatched below, the item's own 20 is used.
    EXPECT_EQ(CleanupDetailsView::shownSize(r, matched), 7);
    // A removed item says what happened to it, not what the user may do.
    EXPECT_EQ(CleanupDetailsView::methodKey(r, unmatched), "cleanup.result.deleted");
    EXPECT_EQ(CleanupDetailsView::methodKey(r, trashed), "cleanup.result.trashed");
    EXPECT_EQ(CleanupDetailsView::shownSize(r, unmatched), 20);
}

}  // namespace DoneViewTest
}  // namespace tessary
