/*
 * Sends synthetic keys to the painted photo grid, the photo preview and the folder lists, and
 * checks what arrives in the state objects behind them. One fixture hands a finished scan straight
 * to PhotoCleanupState; the other lets FolderCleanState run a scan whose engine returns a prepared
 * result. A test then builds a view over that state, usually gives it the focus, presses keys and
 * reads back the selection, the preview, emitted signals or accessible text. The views work on the
 * state and the thumbnail cache by reference, so teardown destroys them first, waits for the
 * thread pools, and only then drops cache and state.
 */
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include "UiTestSupport.h"
#include "app/AppContext.h"
#include "app/IsolatedContext.h"
#include "app/folder/FolderCleanState.h"
#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "support/TempDir.h"
#include "ui/components/ItemFocus.h"
#include "ui/components/Paint.h"
#include "ui/folder/FolderCompressList.h"
#include "ui/folder/FolderGroupList.h"
#include "ui/photos/PhotoGridModel.h"
#include "ui/photos/PhotoGridSelectView.h"
#include "ui/photos/PhotoPreviewView.h"
#include "ui/theme/Theme.h"

namespace tessary {
namespace PaintedItemKeyboardTest {

using test::processEventsUntil;

// Both endings come from the string table that the views' spoken text is compared with, so the
// tests are not tied to one language.
QString selectedText() { return QString::fromStdString(L("common.a11y.selected")); }
QString notSelectedText() { return QString::fromStdString(L("common.a11y.notSelected")); }

// Shows a widget as its own window and gives it the keyboard, as Tab would.
void focus(QWidget& window, QWidget* target) {
    // The order matters: a widget reports hasFocus() only while its window is active, so the
    // window is shown, activated and waited for before the target asks for the focus.
    window.show();
    window.activateWindow();
    // A failed ASSERT returns from this helper only, not from the test. Callers therefore wrap the
    // call in ASSERT_NO_FATAL_FAILURE, or they would go on pressing keys without focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The reason travels in the focus event, which lets a view tell arrival by Tab from arrival by
    // a click.
    target->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(processEventsUntil([&] { return target->hasFocus(); }));
}

// Starts each test with a finished scan of one category and that category already open, so that a
// test only has to make its view.
class PhotoKeyboard : public ::testing::Test {
protected:
    void SetUp() override {
        test::uiApplication();
        context = test::isolatedContext(tmp);
        PhotoCleanupState::Engines e;
        // Only the access check is replaced; the remaining engines keep their defaults, because
        // the scan result is handed in below rather than produced by a scanner.
        e.accessStatus = [] { return PhotoCleanupState::Access::granted; };
        photo = std::make_unique<PhotoCleanupState>(*context, std::move(e), VideoRepairSession::Engines{});
        thumbnails = std::make_unique<PhotoThumbnailCache>(
            pool,
            [](const std::string&, int side) -> std::optional<Image> {
                // A flat grey square of whatever side is asked for, three bytes to a pixel: a side
                // of 100 needs 100 * 100 * 3 = 30000 bytes. The cast comes first so that the whole
                // product is worked out in size_t.
                return Image{side, side, std::vector<std::uint8_t>(std::size_t(side) * side * 3, 128)};
            },
            tmp.path() / "thumbs");
        // Ten screenshots, largest first: s0 is the largest.
        PhotoCategoryResult c;
        c.kind = PhotoFindingKind::screenshot;
        c.action = PhotoAction::deleteAssets();
        for (int i = 0; i < 10; ++i) {
            PhotoAsset a;
            a.localIdentifier = "s" + std::to_string(i);
            // Sizes fall from 10000 for s0 to 1000 for s9. Sorted by largest, row n is therefore
            // photo "s" + n, and row 5 has the 5000 bytes that the spoken text is searched for.
            a.byteSize = 1000 * (10 - i);
            c.items.push_back(a);
        }
        // Passing the state's own current epoch ties this result to the present scan, without any
        // scan having to run.
        photo->finishScan(photo->scanEpoch(), {c});
        // Opening the category also takes the flow away from the results page, which the Escape
        // test needs as its starting point.
        photo->open(PhotoFindingKind::screenshot);
    }

    // Widgets go first because they use photo and thumbnails. The waits let jobs still queued on
    // either pool finish before the objects they may work with are destroyed.
    void TearDown() override {
        widgets.clear();
        pool.waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        thumbnails.reset();
        photo.reset();
    }

    // Builds a widget that the fixture owns. The reference stays good until TearDown clears the
    // vector: when the vector grows it moves the unique_ptrs, not the widgets they point to.
    template <class W, class... Args>
    W& make(Args&&... args) {
        auto widget = std::make_unique<W>(std::forward<Args>(args)...);
        widget->resize(900, 640);
        // Taken before the move below, which leaves the local pointer null.
        W& ref = *widget;
        widgets.push_back(std::move(widget));
        return ref;
    }

    // Members are destroyed in reverse order, so the directory, declared first, outlives the
    // context and the cache that were given it or a path inside it.
    test::TempDir tmp;
    QThreadPool pool;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<PhotoCleanupState> photo;
    std::unique_ptr<PhotoThumbnailCache> thumbnails;
    std::vector<std::unique_ptr<QWidget>> widgets;
};

TEST_F(PhotoKeyboard, ArrowsMoveTheCurrentPhotoSpaceTogglesItAndReturnOpensThePreviewThere) {
    auto& view = make<PhotoGridSelectView>(*photo, *thumbnails);
    // The row numbers below rest on both settings: largest first makes row n photo "s" + n, and
    // four columns make Down a step of four, from row 1 to row 5.
    view.setSort(PhotoGridSort::largest);
    view.setColumns(4);
    QListView* grid = view.grid();
    ASSERT_NO_FATAL_FAILURE(focus(view, grid));
    // The keyboard lands on the first photo and outlines it.
    ASSERT_EQ(grid->currentIndex().row(), 0);

    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_TRUE(ItemFocus::showsRing(grid));
    QTest::keyClick(grid, Qt::Key_Down);
    ASSERT_EQ(grid->currentIndex().row(), 5);  // one line of four further
    ASSERT_EQ(view.model().asset(5).localIdentifier, "s5");

    // Space is the circle's toggle: the state has the photo, and says so
    // when read out.
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(photo->selection(), (std::set<std::string>{"s5"}));
    const QString spoken = grid->model()->index(5, 0).data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(spoken.contains(QString::fromStdString(formatBytes(5000)))) << spoken.toStdString();
    EXPECT_TRUE(spoken.endsWith(selectedText())) << spoken.toStdString();
    EXPECT_TRUE(grid->model()->index(4, 0).data(Qt::AccessibleTextRole).toString().endsWith(notSelectedText()));
    // Left selects s4 as well, then Right and Space take s5 out again: the selection goes from
    // {s5} to {s4, s5} to {s4}. This shows that Space toggles and that it follows the current
    // photo.
    QTest::keyClick(grid, Qt::Key_Left);
    QTest::keyClick(grid, Qt::Key_Space);
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(photo->selection(), (std::set<std::string>{"s4"}));
    EXPECT_TRUE(grid->model()->index(5, 0).data(Qt::AccessibleTextRole).toString().endsWith(notSelectedText()));

    // Return opens the preview on the current photo, over the grid's order.
    QTest::keyClick(grid, Qt::Key_Return);
    // Fatal on purpose, since the lines after it dereference the optional.
    ASSERT_TRUE(photo->preview().has_value());
    EXPECT_EQ(photo->preview()->index, 5);
    EXPECT_EQ(photo->preview()->currentID(), "s5");
    EXPECT_EQ(photo->preview()->ids, view.model().shownIDs());

    // A click on a tile puts the keyboard's outline away.
    photo->closePreview();
    // visualRect() is in viewport coordinates, and the viewport is what receives mouse events in
    // an item view, so the click goes there and not to the grid itself.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
    EXPECT_FALSE(ItemFocus::showsRing(grid));
}

// Here Space removes the very row that has the keyboard, so the view has to find a new current row
// by itself.
TEST_F(PhotoKeyboard, UnderTheSelectedOnlyFilterSpaceDropsThePhotoAndTheKeyboardStaysInTheGrid) {
    // Selected before the view exists, so the filter has exactly these three to show.
    for (const char* id : {"s1", "s2", "s3"}) photo->toggle(id);
    auto& view = make<PhotoGridSelectView>(*photo, *thumbnails);
    view.setSort(PhotoGridSort::largest);
    view.setSelectedOnly(true);
    QListView* grid = view.grid();
    ASSERT_NO_FATAL_FAILURE(focus(view, grid));
    ASSERT_EQ(view.model().shownIDs(), (std::vector<std::string>{"s1", "s2", "s3"}));
    // Right goes from s1 to s2, and Space deselects s2, which leaves s1 and s3 both in the
    // selection and on show.
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(photo->selection(), (std::set<std::string>{"s1", "s3"}));
    EXPECT_EQ(view.model().shownIDs(), (std::vector<std::string>{"s1", "s3"}));
    // Which neighbour becomes current is left open. The test asks only that there is one and that
    // Return opens that same photo.
    ASSERT_TRUE(grid->currentIndex().isValid());
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_TRUE(photo->preview().has_value());
    EXPECT_EQ(photo->preview()->currentID(), view.model().asset(grid->currentIndex().row()).localIdentifier);
}

TEST_F(PhotoKeyboard, EscapeOnACategoryPageGoesBackToTheResultsAndTheColumnBoxIsLabelled) {
    auto& view = make<PhotoGridSelectView>(*photo, *thumbnails);
    QListView* grid = view.grid();
    ASSERT_NO_FATAL_FAILURE(focus(view, grid));
    // Without this check the expectation after Escape could hold even if the key did nothing.
    ASSERT_NE(photo->flow(), PhotoFlow::results);
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_EQ(photo->flow(), PhotoFlow::results);

    auto* label = view.findChild<QLabel*>(QStringLiteral("photo.grid.densityLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->text().isEmpty());
    // The buddy is the control that the label names. Its accessible name must repeat the visible
    // text so that a screen reader announces the same thing.
    ASSERT_NE(label->buddy(), nullptr);
    EXPECT_EQ(label->buddy()->accessibleName(), label->text());
}

TEST_F(PhotoKeyboard, PreviewPagesWithTheArrowsWithoutWrappingAndEscapeClosesIt) {
    // Opened on the middle one of three, so that both ends can be reached and pushed against.
    photo->openPreview({"s0", "s1", "s2"}, 1, std::nullopt);
    PhotoPreviewView::Engines engines;
    engines.decoder = [](const std::string&, int) -> std::optional<Image> {
        // 4 by 3 pixels at three bytes each make the 36 bytes.
        return Image{4, 3, std::vector<std::uint8_t>(36, 200)};
    };
    auto& preview = make<PhotoPreviewView>(*photo, *thumbnails, std::move(engines));
    // The wait also ends when the window is not active, since it cannot hold the focus then. The
    // keys below still arrive, because QTest sends them to the widget it is given.
    preview.show();
    // The pager takes the keyboard as it appears.
    ASSERT_TRUE(processEventsUntil([&] { return preview.hasFocus() || !preview.isActiveWindow(); }));
    // From index 1 the first Right reaches 2 and the second stays there; three Lefts then give 1,
    // 0 and 0 again. The repeated numbers are the presses at either end, where wrapping would
    // show.
    const std::pair<Qt::Key, std::int64_t> steps[] = {
        {Qt::Key_Right, 2}, {Qt::Key_Right, 2}, {Qt::Key_Left, 1}, {Qt::Key_Left, 0}, {Qt::Key_Left, 0}};
    for (const auto& [key, index] : steps) {
        QTest::keyClick(&preview, key);
        ASSERT_TRUE(photo->preview().has_value());
        EXPECT_EQ(photo->preview()->index, index);
    }
    // A modified arrow is not paging.
    QTest::keyClick(&preview, Qt::Key_Right, Qt::ControlModifier);
    // The steps ended on 0, so Right still has somewhere to go: had the modified key paged, the
    // index would now be 1.
    EXPECT_EQ(photo->preview()->index, 0);
    QTest::keyClick(&preview, Qt::Key_Escape);
    EXPECT_FALSE(photo->preview().has_value());
}

// The preview sheet covers the page it opens over: nothing of the page (its
// title above all) shows through the backdrop.
TEST_F(PhotoKeyboard, ThePreviewHidesThePageBelowIt) {
    photo->openPreview({"s0"}, 0, std::nullopt);
    QWidget page;
    page.resize(800, 600);
    // White differs clearly from the ink expected below, so any of the page showing through would
    // change the sampled pixels.
    Paint::background(&page, Qt::white);
    // The page owns this preview as its child, so it is not put into widgets. Both are gone when
    // the test body ends, before TearDown resets the state they use.
    auto* preview = new PhotoPreviewView(*photo, *thumbnails, PhotoPreviewView::Engines{}, &page);
    // No layout manages the child, so it is stretched over the page by hand.
    preview->setGeometry(page.rect());
    page.show();
    const QImage shot = page.grab().toImage();
    // Corners of the backdrop, away from the sheet's own content.
    for (const QPoint at : {QPoint(2, 2), QPoint(2, 597), QPoint(797, 597)})
        EXPECT_EQ(shot.pixelColor(at), Theme::ink()) << at.x() << "," << at.y();
}

// Builds a file entry from invented values; nothing has to exist on disk, and fields not set here
// keep their defaults.
FolderMediaFile media(const std::string& path, std::int64_t size, bool video = false) {
    FolderMediaFile f;
    f.url = path;
    f.size = size;
    f.isVideo = video;
    return f;
}

// Starts each test with a completed folder scan that holds two duplicate groups, two compressible
// photos and one video to slim.
class FolderKeyboard : public ::testing::Test {
protected:
    void SetUp() override {
        test::uiApplication();
        context = test::isolatedContext(tmp);
        FolderCleanState::Engines e;
        // The lambda captures the fixture and copies result only when the scan runs. That is why
        // result may be filled in after the engines are set up, but must be complete before pick()
        // is called.
        e.scanner = [this](const std::string&, VideoQuality, const FolderCleanState::StageHandler&,
                           const FolderCleanState::VideoAnalysisHandler&, std::stop_token) { return result; };
        e.videoOriginalPolicy = [] { return FolderVideoOriginalPolicy::trash; };
        e.storeVideoOriginalPolicy = [](FolderVideoOriginalPolicy) {};
        // The paths are made up, so the protection and read-only checks give fixed answers instead
        // of asking the file system.
        e.isProtected = [](const std::string&) { return false; };
        e.readOnlyChecker = [](const std::string&) { return false; };
        state = std::make_unique<FolderCleanState>(context->workPool(), std::move(e));

        // A pair of photos, then three videos of which the last is a clip
        // of the first; two large photos and one long video.
        result.duplicateGroups.emplace_back(media("/data/Trip/a.jpg", 1000),
                                            std::vector{media("/data/Trip/b/a.jpg", 1000)});
        // The first file is the keeper and the vector holds its copies. Three members here against
        // two in the group above let the arrow test leave a column that the shorter group lacks.
        result.duplicateGroups.emplace_back(media("/data/Trip/clip.mov", 50'000, true),
                                            std::vector{media("/data/Trip/clip copy.mov", 40'000, true),
                                                        media("/data/Trip/clip part.mov", 20'000, true)},
                                            false, std::set<std::string>{"/data/Trip/clip part.mov"},
                                            std::map<std::string, double>{});
        result.compressiblePhotos = {media("/data/Trip/big1.jpg", 4'000'000), media("/data/Trip/big2.jpg", 5'000'000)};
        result.slimmableVideos = {FolderSlimmableVideo{media("/data/Trip/long.mp4", 90'000'000, true), 30'000'000}};
        // The counts agree with the files above: two a.jpg and two big photos, three clips and the
        // long video.
        result.photoCount = 4;
        result.videoCount = 4;
        state->pick("/data/Trip");
        // The scan's outcome arrives while events are processed. Leaving the scanning flow does
        // not prove success, so the result is checked as well; a fatal failure in SetUp makes
        // gtest skip the test body.
        ASSERT_TRUE(processEventsUntil([&] { return state->flow() != FolderCleanFlow::scanning; }));
        ASSERT_TRUE(state->result().has_value());
    }

    // The work pool is drained while the fixture is still whole, because the scanner lambda reads
    // its result member. The cache loads on the global pool, so that is waited for before the
    // cache goes.
    void TearDown() override {
        views.clear();
        context->workPool().waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        cache.reset();
        state.reset();
    }

    template <class View, class... Args>
    View& make(Args&&... args) {
        auto view = std::make_unique<View>(std::forward<Args>(args)...);
        view->resize(900, 600);
        View& ref = *view;
        views.push_back(std::move(view));
        return ref;
    }

    // Replaces the cache member, so call it once in a test: a second call would destroy the cache
    // that the first list was built on.
    FolderGroupList& groups() {
        cache = PhotoThumbnailCache::forFiles(*QThreadPool::globalInstance());
        return make<FolderGroupList>(*state, *cache, FolderScanResult::KeeperGroupKind::duplicate);
    }

    test::TempDir tmp;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<FolderCleanState> state;
    std::unique_ptr<PhotoThumbnailCache> cache;
    std::vector<std::unique_ptr<QWidget>> views;
    FolderScanResult result;
};

using Cell = std::optional<std::pair<int, int>>;

TEST_F(FolderKeyboard, ArrowsCrossMembersAndGroupsAndSpaceTogglesOnlyACopy) {
    auto& list = groups();
    ASSERT_NO_FATAL_FAILURE(focus(list, &list));
    // A cell is the group and then the member within it, so this is the keeper of the first group.
    ASSERT_EQ(list.focusedMember(), Cell(std::pair(0, 0)));

    // Left and right run through the members and on into the next group;
    // up and down keep the column.
    const std::pair<Qt::Key, Cell> moves[] = {
        {Qt::Key_Left, std::pair(0, 0)},  {Qt::Key_Right, std::pair(0, 1)}, {Qt::Key_Right, std::pair(1, 0)},
        {Qt::Key_Right, std::pair(1, 1)}, {Qt::Key_Up, std::pair(0, 1)},    {Qt::Key_Down, std::pair(1, 1)},
        {Qt::Key_Down, std::pair(1, 1)},  {Qt::Key_Right, std::pair(1, 2)}, {Qt::Key_Right, std::pair(1, 2)},
        {Qt::Key_Up, std::pair(0, 1)},
    };
    // The moves include a press at both ends, which stays put, and an Up from (1, 2): the first
    // group has only columns 0 and 1, so it lands on (0, 1). The walk ends there, on the copy that
    // the Space checks below need.
    for (const auto& [key, cell] : moves) {
        QTest::keyClick(&list, key);
        EXPECT_EQ(list.focusedMember(), cell) << key;
    }

    // Space toggles the copy with the keyboard, the same as its circle.
    ASSERT_TRUE(state->isSelected("/data/Trip/b/a.jpg"));
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_FALSE(state->isSelected("/data/Trip/b/a.jpg"));
    EXPECT_EQ(list.memberAccessibleText(0, 1), QStringLiteral("a.jpg, ") + QString::fromStdString(formatBytes(1000)) +
                                                   QStringLiteral(", ") + notSelectedText());
    // The current group reads as its focused member.
    EXPECT_EQ(list.model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), list.memberAccessibleText(0, 1));
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_TRUE(state->isSelected("/data/Trip/b/a.jpg"));
    EXPECT_TRUE(list.memberAccessibleText(0, 1).endsWith(selectedText()));

    // The keeper has no circle: Space leaves the selection alone.
    QTest::keyClick(&list, Qt::Key_Left);
    // Compared with its earlier value because the test does not settle whether a keeper counts as
    // selected, only that Space leaves it as it was.
    const auto before = state->isSelected("/data/Trip/a.jpg");
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_EQ(state->isSelected("/data/Trip/a.jpg"), before);
    EXPECT_TRUE(list.memberAccessibleText(0, 0).endsWith(QString::fromStdString(L("folder.keep"))));
    // Another group reads as all its members.
    const QString other = list.model()->index(1, 0).data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(other.contains(list.memberAccessibleText(1, 0)) && other.contains(list.memberAccessibleText(1, 2)))
        << other.toStdString();
}

TEST_F(FolderKeyboard, ReturnPreviewsAVideoOrRevealsAPhotoAndKMakesTheKeeperInPlace) {
    auto& list = groups();
    ASSERT_NO_FATAL_FAILURE(focus(list, &list));
    QSignalSpy previews(&list, &FolderGroupList::previewRequested);
    QSignalSpy reveals(&list, &FolderGroupList::revealRequested);

    QTest::keyClick(&list, Qt::Key_Right);
    QTest::keyClick(&list, Qt::Key_Return);
    ASSERT_EQ(reveals.count(), 1);
    EXPECT_EQ(reveals.at(0).at(0).toString(), QStringLiteral("/data/Trip/b/a.jpg"));
    EXPECT_EQ(previews.count(), 0);
    // Down keeps column 1 and so reaches the first copy in the video group.
    QTest::keyClick(&list, Qt::Key_Down);
    // The keypad's Enter is a key code of its own, apart from Return, and carries the keypad
    // modifier; both have to act.
    QTest::keyClick(&list, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(previews.count(), 1);
    EXPECT_EQ(previews.at(0).at(0).toString(), QStringLiteral("/data/Trip/clip copy.mov"));

    // K makes the member the keeper; the keyboard stays on it, and on the
    // former keeper Space now toggles a copy.
    QTest::keyClick(&list, Qt::Key_K);
    // The state has a new keeper, but the members keep their places on screen: keeperIndex goes to
    // 1 while the focus stays at (1, 1).
    EXPECT_EQ(state->result()->duplicateGroups[1].keeper.url, "/data/Trip/clip copy.mov");
    EXPECT_EQ(list.keeperIndex(1), 1);
    EXPECT_EQ(list.focusedMember(), Cell(std::pair(1, 1)));
    QTest::keyClick(&list, Qt::Key_K);  // already the keeper: nothing
    EXPECT_EQ(list.keeperIndex(1), 1);
    QTest::keyClick(&list, Qt::Key_Left);
    const bool formerSelected = state->isSelected("/data/Trip/clip.mov");
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_NE(state->isSelected("/data/Trip/clip.mov"), formerSelected);
}

// The entries of the menu the menu key opens on the list, closed again.
QStringList menuFromKeyboard(FolderGroupList& list) {
    // Filled by the lambda through a reference; stays empty if no menu is open when the timer
    // fires.
    QStringList entries;
    QTimer read;
    read.setSingleShot(true);
    QObject::connect(&read, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (const QAction* action : menu->actions()) entries << action->text();
            menu->close();
        }
    });
    // Started before the event is sent, because sendEvent() does not return while the menu runs
    // its own event loop. The timer fires inside that loop, reads the entries and closes the menu,
    // which lets the call return.
    read.start(0);
    // The position is the same corner on every call, so a different menu can only come from the
    // member that has the keyboard.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(0, 0), list.mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(&list, &event);
    return entries;
}

TEST_F(FolderKeyboard, TheMenuKeyOpensTheMenuOfTheMemberWithTheKeyboard) {
    auto& list = groups();
    ASSERT_NO_FATAL_FAILURE(focus(list, &list));
    const QString setKeeper = QString::fromStdString(L("folder.setKeeper"));
    const QString reveal = QString::fromStdString(L("common.revealInFinder"));
    EXPECT_EQ(menuFromKeyboard(list), QStringList{reveal});  // the keeper
    QTest::keyClick(&list, Qt::Key_Right);
    EXPECT_EQ(menuFromKeyboard(list), (QStringList{setKeeper, reveal}));
}

TEST_F(FolderKeyboard, CompressionRowsMoveToggleAndOpenAVideosCropEditor) {
    // One cache serves both lists in this test, so it is set once and not replaced between them.
    cache = PhotoThumbnailCache::forFiles(*QThreadPool::globalInstance());
    auto& photos = make<FolderCompressList>(*state, *cache, false);
    ASSERT_NO_FATAL_FAILURE(focus(photos, &photos));
    QSignalSpy crops(&photos, &FolderCompressList::cropRequested);
    ASSERT_EQ(photos.currentIndex().row(), 0);
    QTest::keyClick(&photos, Qt::Key_Down);
    // Rows keep the order of compressiblePhotos, so row 1 is big2.jpg although it is the larger
    // file.
    ASSERT_EQ(photos.currentIndex().row(), 1);
    ASSERT_TRUE(state->isSelected("/data/Trip/big2.jpg"));
    QTest::keyClick(&photos, Qt::Key_Space);
    EXPECT_FALSE(state->isSelected("/data/Trip/big2.jpg"));
    EXPECT_TRUE(state->isSelected("/data/Trip/big1.jpg"));
    EXPECT_EQ(photos.model()->index(1, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("big2.jpg, ") + QString::fromStdString(formatBytes(5'000'000)) + QStringLiteral(", ") +
                  notSelectedText());
    EXPECT_TRUE(photos.model()->index(0, 0).data(Qt::AccessibleTextRole).toString().endsWith(selectedText()));
    // A photo row has no action behind Return.
    QTest::keyClick(&photos, Qt::Key_Return);
    EXPECT_EQ(crops.count(), 0);

    auto& videos = make<FolderCompressList>(*state, *cache, true);
    // The second list is a window of its own and has to be activated before it can take the
    // keyboard from the first.
    ASSERT_NO_FATAL_FAILURE(focus(videos, &videos));
    QSignalSpy videoCrops(&videos, &FolderCompressList::cropRequested);
    QTest::keyClick(&videos, Qt::Key_Return);
    ASSERT_EQ(videoCrops.count(), 1);
    EXPECT_EQ(videoCrops.at(0).at(0).toString(), QStringLiteral("/data/Trip/long.mp4"));
}

}  // namespace PaintedItemKeyboardTest
}  // namespace tessary
