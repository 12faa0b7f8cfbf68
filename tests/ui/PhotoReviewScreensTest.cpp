/*
 * Drives the review pages, the preview, the confirmation and the done screen over one
 * PhotoCleanupState whose deleter and picture loaders are stubs, then reads back what each widget
 * shows. The fixture feeds made-up categories in as a finished scan. A test then opens a category,
 * changes the selection through the state or a widget's press methods, and compares texts, rows
 * and the state's flow. Widgets and state share the same selection, so a change made in one place
 * has to show up in the others. Thumbnails, previews and cleaning runs finish asynchronously, so
 * such steps are followed by a wait that runs the event loop.
 */
#include <gtest/gtest.h>

#include <QListView>
#include <QPaintEngine>
#include <QPainter>
#include <QTest>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <numeric>

#include "PaintRecording.h"
#include "UiTestSupport.h"
#include "app/AppContext.h"
#include "app/IsolatedContext.h"
#include "app/folder/FolderCleanState.h"
#include "app/photos/PhotoCleanupState.h"
#include "app/photos/PhotoPreviewLoader.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "support/TempDir.h"
#include "ui/components/CapsuleLabel.h"
#include "ui/photos/PhotoAssetText.h"
#include "ui/photos/PhotoCleanupView.h"
#include "ui/photos/PhotoConfirmView.h"
#include "ui/photos/PhotoDoneView.h"
#include "ui/photos/PhotoGridDelegate.h"
#include "ui/photos/PhotoGridModel.h"
#include "ui/photos/PhotoGridSelectView.h"
#include "ui/photos/PhotoGridSort.h"
#include "ui/photos/PhotoGridTiles.h"
#include "ui/photos/PhotoPreviewView.h"
#include "ui/photos/PhotoResultsView.h"
#include "ui/photos/PhotoSimilarView.h"
#include "ui/photos/PhotoSlimView.h"

namespace tessary {
namespace PhotoReviewScreensTest {

using test::processEventsUntil;
using namespace std::chrono_literals;

// Every asset gets the same 4032 by 3024 size, which the slimming rows' text is checked against
// later. Without a day the creation date stays unset, and that is how the undated cases are made.
PhotoAsset asset(std::string id, std::int64_t bytes, std::optional<int> day = std::nullopt) {
    PhotoAsset a;
    a.localIdentifier = std::move(id);
    a.byteSize = bytes;
    a.pixelWidth = 4032;
    a.pixelHeight = 3024;
    // Days count from Date's default value, so day 5 is 120 hours after it. Only the order of the
    // days matters to the sorting.
    if (day) a.creationDate = Date{} + std::chrono::hours(24) * *day;
    return a;
}

// Keeps the order of the assets, so comparing two results checks the sequence as well as the
// members.
std::vector<std::string> ids(const std::vector<PhotoAsset>& assets) {
    std::vector<std::string> out;
    for (const auto& a : assets) out.push_back(a.localIdentifier);
    return out;
}

// Fills only the flat list of photos; clusters and videos stay empty, as suits a category whose
// photos are judged one by one.
PhotoCategoryResult items(PhotoFindingKind kind, std::vector<PhotoAsset> assets, PhotoAction action) {
    PhotoCategoryResult c;
    c.kind = kind;
    c.items = std::move(assets);
    c.action = action;
    return c;
}

// Clusters of `size` members, the first of each the keeper.
PhotoCategoryResult clusters(PhotoFindingKind kind, int count, int size, const std::string& stem) {
    // Identifiers are the stem, the cluster number, a dash and the member number, so stem x gives
    // x1-0 for the keeper of the second cluster. The tests spell these names out, so the pattern
    // must not change without them.
    PhotoCategoryResult c;
    c.kind = kind;
    c.action = PhotoAction::deleteAssets();
    for (int i = 0; i < count; ++i) {
        PhotoCluster cluster;
        cluster.id = stem + std::to_string(i);
        for (int m = 0; m < size; ++m) {
            // The cluster number is added to each size so that equal places in different clusters
            // still differ. Cluster 1 with three members gets 1001, 2001 and 3001 bytes, and a sum
            // that took a member from the wrong cluster would show.
            cluster.members.push_back(asset(stem + std::to_string(i) + "-" + std::to_string(m), 1000 * (m + 1) + i));
        }
        // The size must be at least 1, because front() on an empty member list is undefined.
        cluster.recommendedKeepID = cluster.members.front().localIdentifier;
        // Starts at 1 because the keeper stays and frees nothing. For cluster 1 with three members
        // the sum is 2001 + 3001 = 5002.
        for (std::size_t m = 1; m < cluster.members.size(); ++m)
            cluster.reclaimableBytes += cluster.members[m].byteSize;
        c.clusters.push_back(std::move(cluster));
    }
    return c;
}

TEST(PhotoGridOrder, DateTiesGoByIdentifierAndUndatedComeLast) {
    // Photos c and d share day 5, while b and 0 have no date. By size, b ties with e at 30 and c
    // ties with a at 20. That gives each order at least one tie to settle by identifier.
    const std::vector<PhotoAsset> photos = {asset("d", 10, 5), asset("b", 30),    asset("c", 20, 5),
                                            asset("a", 20, 1), asset("e", 30, 9), asset("0", 5)};
    // Undated photos end up last in both date orders, so oldest is not simply newest reversed: 0
    // and then b close both lists. By size a missing date plays no part, and b with 30 bytes comes
    // first.
    const std::pair<PhotoGridSort, std::vector<std::string>> cases[] = {
        {PhotoGridSort::newest, {"e", "c", "d", "a", "0", "b"}},
        {PhotoGridSort::oldest, {"a", "c", "d", "e", "0", "b"}},
        {PhotoGridSort::largest, {"b", "e", "a", "c", "d", "0"}},
    };
    for (const auto& [sort, expected] : cases) {
        EXPECT_EQ(ids(sorted(sort, photos)), expected) << rawValue(sort);
        // The order is total: any starting order gives the same result.
        std::vector<PhotoAsset> reversed(photos.rbegin(), photos.rend());
        EXPECT_EQ(ids(sorted(sort, reversed)), expected) << rawValue(sort);
    }
    // The stored name is matched with its exact case, and an unknown name gives no value instead
    // of some default order.
    EXPECT_EQ(photoGridSort("largest"), PhotoGridSort::largest);
    EXPECT_EQ(photoGridSort("Largest"), std::nullopt);
    EXPECT_EQ(titleKey(PhotoGridSort::newest), "photo.grid.sort");
}

// Holds what the screens need to run without a real library: an isolated context, a state with
// stubbed engines, a thumbnail cache with a made-up loader, and the widgets each test shows. Tests
// call found() first, then open a category or choose in it, and only then build the screen they
// look at.
class PhotoReviewScreens : public ::testing::Test {
protected:
    void SetUp() override {
        test::uiApplication();
        context = test::isolatedContext(tmp);
        PhotoCleanupState::Engines e;
        e.accessStatus = [] { return PhotoCleanupState::Access::granted; };
        // Reports whatever the test has put in outcome, whichever photos were chosen. The lambda
        // reads the member when it runs, so a test has to set outcome before it calls execute().
        e.photoDeleter = [this](const PhotoCleanupState::Ids& chosen, std::int64_t, std::stop_token) {
            deleted.insert(deleted.end(), chosen.begin(), chosen.end());
            return outcome;
        };
        photo = std::make_unique<PhotoCleanupState>(*context, std::move(e), VideoRepairSession::Engines{});
        // The cache gets the fixture's own pool instead of the global one, so a test can wait for
        // all thumbnail work with pool.waitForDone().
        thumbnails = std::make_unique<PhotoThumbnailCache>(
            pool,
            [this](const std::string&, int side) -> std::optional<Image> {
                ++thumbnailLoads;
                // A square of plain grey, three bytes a pixel: side 100 needs 30,000 bytes. The
                // cast comes first so that the whole product is computed as std::size_t. The grid
                // painting test looks for exactly this grey, 128 in each channel, to tell a loaded
                // picture from a placeholder.
                return Image{side, side, std::vector<std::uint8_t>(std::size_t(side) * side * 3, 128)};
            },
            tmp.path() / "thumbs");
    }

    // The order matters. The widgets go first because they were built over the state and the
    // cache. Both pools are then drained, since a thumbnail load still running would use the
    // fixture through its captured pointer. Only after that are the cache and the state destroyed.
    void TearDown() override {
        widgets.clear();
        pool.waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        thumbnails.reset();
        photo.reset();
    }

    // Passes the state's current epoch, so the categories are delivered as the result of the
    // present scan. Calling it again in one test stands for a fresh scan, and several tests count
    // on earlier choices being gone after it.
    void found(std::vector<PhotoCategoryResult> categories) {
        photo->finishScan(photo->scanEpoch(), std::move(categories));
    }

    // Chooses exactly `ids` in the category's page, as a user ticking them would.
    void choose(PhotoFindingKind kind, const std::vector<std::string>& ids) {
        // The category has to be opened first, because selection() and setSelected() act on the
        // open one. Opening may also bring in default choices, as it does for duplicates, and for
        // that reason everything is cleared before the wanted photos are set.
        photo->open(kind);
        // Builds a separate list from the selection before the call, because setSelected changes
        // the very set the iterators come from.
        photo->setSelected(PhotoCleanupState::Ids(photo->selection().begin(), photo->selection().end()), false);
        photo->setSelected(ids, true);
    }

    // Builds a widget of the given type, shows it and leaves it owned by the fixture until
    // TearDown. The reference stays valid when more widgets are added, because the vector moves
    // only the owning pointers and not the widgets. The fixed size bounds how many cells or
    // clusters can be in view, which the tests on loading only what is visible rely on.
    template <class W, class... Args>
    W& show(Args&&... args) {
        auto widget = std::make_unique<W>(std::forward<Args>(args)...);
        widget->resize(900, 640);
        widget->show();
        // Taken before the move, after which the local pointer is empty.
        W& ref = *widget;
        widgets.push_back(std::move(widget));
        return ref;
    }

    PhotoPreviewView& preview() {
        PhotoPreviewView::Engines engines;
        engines.decoder = [](const std::string& id, int) -> std::optional<Image> {
            if (id == "gone") return std::nullopt;
            // 36 bytes are 4 by 3 pixels with three bytes each.
            return Image{4, 3, std::vector<std::uint8_t>(36, 200)};
        };
        return show<PhotoPreviewView>(*photo, *thumbnails, std::move(engines));
    }

    // Members are destroyed in reverse order, so the folder declared first outlives the context
    // and the cache that were given paths in it, and the pool outlives the cache that uses it.
    test::TempDir tmp;
    QThreadPool pool;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<PhotoCleanupState> photo;
    std::unique_ptr<PhotoThumbnailCache> thumbnails;
    std::vector<std::unique_ptr<QWidget>> widgets;
    // Atomic because the loader counts from pool threads while the test reads it on the main
    // thread.
    std::atomic<int> thumbnailLoads{0};
    // What the stubbed deleter returns. Left at its default it stands for a run that did nothing.
    PhotoCleanOutcome outcome;
    std::vector<std::string> deleted;
};

// The Screenshots page and the results' review show one selection: what the
// page said was selected is what the review lists and hands to the cleaner,
// whichever of the two the user saw first.
TEST_F(PhotoReviewScreens, TheScreenshotsPageAndTheReviewShowOneSelection) {
    const auto shots = [&] {
        found({items(PhotoFindingKind::screenshot, {asset("s1", 100), asset("s2", 200)}, PhotoAction::deleteAssets())});
    };
    // Counts rows instead of looking one up, so the same helper proves both that the category is
    // missing and that it appears once.
    const auto screenshotRows = [](const PhotoConfirmView& confirm) {
        return std::ranges::count(confirm.rows(), PhotoFindingKind::screenshot, &PhotoConfirmView::Row::kind);
    };
    shots();
    auto& results = show<PhotoResultsView>(*photo);
    results.pressRow(PhotoFindingKind::screenshot);
    auto& grid = show<PhotoGridSelectView>(*photo, *thumbnails);
    // The page opens with no screenshot chosen. The comparison is retried while events run, so the
    // footer may fill in a little later.
    QTRY_COMPARE(grid.footerCount(), QString::fromStdString(L("photo.selectedCount", std::int64_t{0})));
    grid.pressBack();
    ASSERT_EQ(photo->flow(), PhotoFlow::results);
    // The category was visited and left with nothing ticked, which counts as a choice. Clean-all
    // must therefore not put its defaults back, and with no other category the plan stays empty.
    results.pressCleanAll();
    ASSERT_EQ(photo->flow(), PhotoFlow::confirm);
    auto& confirm = show<PhotoConfirmView>(*photo);
    EXPECT_EQ(screenshotRows(confirm), 0);
    EXPECT_TRUE(photo->buildPlan().empty());

    // The review first: the page then shows what the review took.
    shots();
    photo->setFlow(PhotoFlow::results);
    // After the new scan the category has not been opened yet, so clean-all gives it its default
    // choice, here both screenshots. That is the difference from the first half, where the page
    // was visited before.
    results.pressCleanAll();
    auto& review = show<PhotoConfirmView>(*photo);
    ASSERT_EQ(screenshotRows(review), 1);
    EXPECT_EQ(review.rows().front().count.toStdString(), LP("photo.confirm.count.delete", 2));
    review.pressBack();
    results.pressRow(PhotoFindingKind::screenshot);
    auto& again = show<PhotoGridSelectView>(*photo, *thumbnails);
    QTRY_COMPARE(again.footerCount(), QString::fromStdString(L("photo.selectedCount", std::int64_t{2})));
}

TEST_F(PhotoReviewScreens, GridTapUnderTheFilterOpensThePreviewOnTheShownPhotos) {
    found({items(PhotoFindingKind::screenshot,
                 {asset("s1", 100, 1), asset("s2", 200, 2), asset("s3", 300, 3), asset("s4", 400, 4),
                  asset("s5", 500, 5), asset("s6", 600)},
                 PhotoAction::deleteAssets())});
    photo->open(PhotoFindingKind::screenshot);
    auto& grid = show<PhotoGridSelectView>(*photo, *thumbnails);
    EXPECT_FALSE(grid.bannerShown());
    EXPECT_FALSE(grid.reviewEnabled());
    EXPECT_EQ(grid.footerSaving().toStdString(), L("photo.savings.save", formatBytes(0)));

    // Newest first, the whole grid is s5, s4, s3, s2, s1, s6, with the undated s6 at the end.
    // Toggling in another order shows that the filtered list follows the grid's order and not the
    // order of the ticks.
    for (const char* id : {"s6", "s2", "s4", "s5"}) photo->toggle(id);
    grid.setSelectedOnly(true);
    ASSERT_EQ(grid.model().rowCount(), 4);
    // Row 2 counts among the shown photos: with s3 and s1 filtered out it is s2. Without the
    // filter the same row would be s3, so the preview must get the filtered identifiers together
    // with the index.
    grid.open(2);
    ASSERT_TRUE(photo->preview().has_value());
    EXPECT_EQ(photo->preview()->ids, (std::vector<std::string>{"s5", "s4", "s2", "s6"}));
    EXPECT_EQ(photo->preview()->index, 2);
    EXPECT_EQ(photo->preview()->keeperID, std::nullopt);
    EXPECT_EQ(photo->preview()->currentID(), "s2");
    photo->closePreview();

    // Deselecting under the filter drops the photo from the grid at once,
    // and the grid keeps its place.
    int resets = 0;
    // Counts full resets of the model. A photo leaving the filtered grid has to be a removal of
    // its row, because a reset would make the view start over and lose its scroll position.
    QObject::connect(&grid.model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    // Row 0 is s5, so s4, s2 and s6 remain and the saving falls from 1700 to 1200 bytes.
    grid.toggle(0);
    EXPECT_EQ(grid.model().shownIDs(), (std::vector<std::string>{"s4", "s2", "s6"}));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(grid.model().rowOf("s6"), 2);
    EXPECT_EQ(grid.footerCount(), QString::fromStdString(L("photo.selectedCount", std::int64_t{3})));
    EXPECT_EQ(grid.footerSaving().toStdString(), L("photo.savings.save", formatBytes(400 + 200 + 600)));

    // Select all works on the hidden photos too; again clears only this category.
    grid.pressSelectAll();
    // All six are chosen although only three were shown, and with the filter still on the grid
    // therefore grows to six rows.
    EXPECT_EQ(photo->selection().size(), 6u);
    EXPECT_TRUE(grid.allSelected());
    EXPECT_EQ(grid.model().rowCount(), 6);
    grid.pressSelectAll();
    EXPECT_TRUE(photo->selection().empty());
    // The message belongs to the filter: it shows when the filter is on and nothing is chosen, and
    // goes as soon as the filter is off, even though the selection is still empty.
    EXPECT_TRUE(grid.emptyMessageShown());
    EXPECT_EQ(grid.model().rowCount(), 0);
    grid.setSelectedOnly(false);
    EXPECT_FALSE(grid.emptyMessageShown());
}

TEST_F(PhotoReviewScreens, GridDrawsOnlyTheVisiblePhotosAndShowsTheBannerForBlurryOnes) {
    std::vector<PhotoAsset> many;
    // Starting at 1000 gives all identifiers the same length, and each photo has a day of its own,
    // so the order of the 600 is fixed without ties.
    for (int i = 0; i < 600; ++i) many.push_back(asset("b" + std::to_string(1000 + i), 1000, i));
    found({items(PhotoFindingKind::blurry, many, PhotoAction::deleteAssets())});
    photo->open(PhotoFindingKind::blurry);
    auto& grid = show<PhotoGridSelectView>(*photo, *thumbnails);
    EXPECT_TRUE(grid.bannerShown());
    // Waits for a first load, since the upper bound below would also hold if nothing had been
    // loaded at all. Draining the pool then makes the count include every load already queued.
    ASSERT_TRUE(processEventsUntil([&] { return thumbnailLoads.load() > 0; }));
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_LT(thumbnailLoads.load(), 100);
    // A count of 5 leaves the grid at its default number of columns, while 8 is taken over, so the
    // setter does not accept every number.
    grid.setColumns(5);
    EXPECT_EQ(grid.columns(), PhotoGridSelectView::kDefaultColumns);
    grid.setColumns(8);
    EXPECT_EQ(grid.columns(), 8);
}

TEST_F(PhotoReviewScreens, PreviewOfOneItemDimsBothWaysAndPagesNowhere) {
    // No keeper is given, so nothing protects the photo: there is no badge and delete is enabled,
    // unlike in the cluster previews further down.
    photo->openPreview({"only"}, 0, std::nullopt);
    auto& view = preview();
    EXPECT_FALSE(view.prevEnabled());
    EXPECT_FALSE(view.nextEnabled());
    // The position shown to the user counts from 1, while the index in the state counts from 0, so
    // one item reads as 1 of 1 at index 0.
    EXPECT_EQ(view.positionText().toStdString(), L("photo.preview.index", std::int64_t{1}, std::int64_t{1}));
    view.pressPrev();
    view.pressNext();
    EXPECT_EQ(photo->preview()->index, 0);
    EXPECT_TRUE(view.deleteEnabled());
    EXPECT_FALSE(view.keeperBadgeShown());
    // The picture is decoded in the background, so its identifier is known only after some events
    // have run.
    ASSERT_TRUE(processEventsUntil([&] { return view.pictureID() == "only"; }));

    // Delete marks, keep unmarks; the item stays on screen.
    view.pressDelete();
    EXPECT_TRUE(photo->selection().contains("only"));
    EXPECT_TRUE(view.deleteActive());
    EXPECT_FALSE(view.keepActive());
    view.pressKeep();
    EXPECT_FALSE(photo->selection().contains("only"));
    EXPECT_TRUE(view.keepActive());
    view.pressClose();
    EXPECT_FALSE(photo->preview().has_value());
}

// The gate holds the first load back until the test opens it, so the later photo is sure to finish
// first. The blocked load occupies one pool thread all that time, so the pool needs at least a
// second one for the other photo.
TEST_F(PhotoReviewScreens, PreviewDropsALatePictureOfAnEarlierPhoto) {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<int> calls{0};
    PhotoPreviewLoader loader(
        [&](const std::string& id, int) -> std::optional<Image> {
            if (calls++ == 0) opened.wait();  // the first photo is slow
            // The red byte is the length of the identifier, 1 for a and 3 for bbb, so the pixel
            // itself tells whose picture the loader holds at the end.
            return Image{1, 1, {std::uint8_t(id.size()), 0, 0}};
        },
        pool);
    int changes = 0;
    QObject::connect(&loader, &PhotoPreviewLoader::imageChanged, [&] { ++changes; });
    loader.load("a", 100);
    // Without this wait the second request could reach the decoder first and be the one that
    // blocks.
    ASSERT_TRUE(processEventsUntil([&] { return calls.load() == 1; }));
    loader.load("bbb", 100);
    ASSERT_TRUE(processEventsUntil([&] { return changes == 1; }));
    EXPECT_EQ(loader.imageID(), "bbb");
    // Lets the slow load finish, waits until its thread is done and runs the events it may have
    // posted. Only then does an unchanged count prove that the late picture was dropped and not
    // merely still under way.
    gate.set_value();
    pool.waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(loader.imageID(), "bbb");
    EXPECT_EQ(loader.image()->rgb[0], 3);
}

TEST_F(PhotoReviewScreens, ThreeClustersOfThreeMarkSixAndTheKeeperCanNeverBeMarked) {
    found({clusters(PhotoFindingKind::exactDuplicate, 3, 3, "x")});
    photo->open(PhotoFindingKind::exactDuplicate);
    auto& similar = show<PhotoSimilarView>(*photo, *thumbnails);
    // Opening a duplicates category marks every member except the keeper: 3 clusters times 2 gives
    // 6.
    ASSERT_EQ(photo->selection().size(), 6u);
    ASSERT_EQ(similar.members().size(), 3u);
    // The sections are built as they come into view.
    ASSERT_TRUE(processEventsUntil([&] { return !similar.members()[2].empty(); }));
    std::int64_t marked = 0;
    for (const auto& cluster : similar.members()) {
        ASSERT_EQ(cluster.size(), 3u);
        EXPECT_TRUE(cluster[0].keeper);
        EXPECT_FALSE(photo->selection().contains(cluster[0].id));
        for (std::size_t m = 1; m < cluster.size(); ++m) EXPECT_TRUE(photo->selection().contains(cluster[m].id));
    }
    // Adds up the marked bytes from the scan's own data instead of trusting the view. Cluster i
    // contributes 2000 + i and 3000 + i, so the three give 5000 + 5002 + 5004 = 15,006 bytes.
    for (const auto& id : photo->selection()) {
        for (const auto& c : photo->categories()) {
            for (const auto& cl : c.clusters) {
                for (const auto& m : cl.members) marked += m.localIdentifier == id ? m.byteSize : 0;
            }
        }
    }
    EXPECT_EQ(similar.footerCount().toStdString(), L("photo.selectedCount", std::int64_t{6}));
    EXPECT_EQ(similar.footerSaving().toStdString(), L("photo.savings.save", formatBytes(marked)));
    EXPECT_TRUE(similar.reviewEnabled());
    // None of these clusters asks for review, so no note is shown.
    EXPECT_EQ(similar.reviewNotes(), 0);

    // Each group says what its marked members free: a group left alone frees
    // nothing, and the groups add up to the footer.
    const auto groupFrees = [&](std::size_t index) {
        std::int64_t bytes = 0;
        for (const auto& m : photo->categories()[0].clusters[index].members)
            bytes += photo->selection().contains(m.localIdentifier) ? m.byteSize : 0;
        return L("photo.similar.reclaim", formatBytes(bytes));
    };
    ASSERT_EQ(similar.reclaimTexts().size(), 3);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(similar.reclaimTexts()[int(c)].toStdString(), groupFrees(c));
    // Copies of the two non-keeper identifiers of the first cluster. Toggling both off takes that
    // group to zero and leaves the second at 5002; toggling them again restores the first.
    const std::vector<std::string> first{similar.members()[0][1].id, similar.members()[0][2].id};
    for (const auto& id : first) similar.toggle(id);
    EXPECT_EQ(similar.reclaimTexts()[0].toStdString(), L("photo.similar.reclaim", formatBytes(0)));
    EXPECT_EQ(similar.reclaimTexts()[1].toStdString(), groupFrees(1));
    for (const auto& id : first) similar.toggle(id);
    EXPECT_EQ(similar.reclaimTexts()[0].toStdString(), groupFrees(0));

    // The preview of the second cluster, on its keeper.
    similar.open(1, 0);
    ASSERT_TRUE(photo->preview().has_value());
    EXPECT_EQ(photo->preview()->ids, (std::vector<std::string>{"x1-0", "x1-1", "x1-2"}));
    EXPECT_EQ(photo->preview()->keeperID, "x1-0");
    auto& view = preview();
    EXPECT_TRUE(view.keeperBadgeShown());
    EXPECT_TRUE(view.sharpestShown());
    EXPECT_FALSE(view.deleteEnabled());
    // Both ways of marking are tried on the keeper, the button and the circle on its thumbnail,
    // and neither may add it to the selection.
    view.pressDelete();
    view.pressThumbnailCircle(0);
    EXPECT_FALSE(photo->selection().contains("x1-0"));
    // The others still can be unmarked and marked again.
    view.pressThumbnail(2);
    EXPECT_FALSE(view.keeperBadgeShown());
    EXPECT_TRUE(view.deleteEnabled());
    // Member 2 is the last of three, so there is a way back but none forward.
    EXPECT_TRUE(view.nextEnabled() == false && view.prevEnabled());
    view.pressKeep();
    EXPECT_FALSE(photo->selection().contains("x1-2"));
    // The cluster page behind the preview follows at once, from 6 to 5, because both read the one
    // selection in the state.
    EXPECT_EQ(similar.footerCount().toStdString(), L("photo.selectedCount", std::int64_t{5}));
    view.pressThumbnailCircle(2);
    EXPECT_TRUE(photo->selection().contains("x1-2"));
}

TEST_F(PhotoReviewScreens, DuplicateVideosPlayInThePreviewWithoutTheSharpestBadge) {
    found({clusters(PhotoFindingKind::duplicateVideo, 1, 2, "v")});
    // Opening the category marks the copy v0-1. That is why delete is already active once the
    // preview moves on from the keeper.
    photo->open(PhotoFindingKind::duplicateVideo);
    photo->openPreview({"v0-0", "v0-1"}, 0, "v0-0");
    auto& view = preview();
    EXPECT_TRUE(view.videoShown());
    EXPECT_TRUE(view.keeperBadgeShown());
    EXPECT_FALSE(view.sharpestShown());
    EXPECT_FALSE(view.deleteEnabled());
    view.pressNext();
    EXPECT_FALSE(view.keeperBadgeShown());
    EXPECT_TRUE(view.deleteEnabled());
    EXPECT_TRUE(view.deleteActive());
}

// In a cluster of videos matched by content, the one byte-identical copy
// starts chosen, says so on its picture and is read out as one; the other
// members carry no such badge.
TEST_F(PhotoReviewScreens, AnIdenticalCopyIsBadgedOnItsOwnTile) {
    PhotoCategoryResult videos = clusters(PhotoFindingKind::duplicateVideo, 1, 3, "v");
    // A cluster that needs review does not start with all its copies marked. Only the members
    // listed as exact copies are, so v0-2 is chosen while v0-1 is left for the user to judge.
    videos.clusters[0].requiresReview = true;
    videos.clusters[0].exactCopyMemberIDs = {"v0-2"};
    found({videos});
    photo->open(PhotoFindingKind::duplicateVideo);
    auto& similar = show<PhotoSimilarView>(*photo, *thumbnails);
    ASSERT_TRUE(processEventsUntil([&] { return !similar.members()[0].empty(); }));
    EXPECT_EQ(photo->selection(), (std::set<std::string>{"v0-2"}));
    const QString badge = test::text("video.exactCopy.badge");
    const auto& members = similar.members()[0];
    ASSERT_EQ(members.size(), 3u);
    for (std::size_t m = 0; m < members.size(); ++m) {
        const bool copy = members[m].id == "v0-2";
        // The badge is looked up by its object name, and a null result means the tile has none.
        // Comparing that with copy checks both directions: v0-2 must have it, the other two must
        // not.
        auto* shown = members[m].thumb->findChild<CapsuleLabel*>(QStringLiteral("exactCopyBadge"));
        ASSERT_EQ(shown != nullptr, copy) << m;
        EXPECT_EQ(members[m].thumb->accessibleName().contains(badge), copy) << m;
        if (!shown) continue;
        EXPECT_EQ(shown->text(), badge);
        EXPECT_TRUE(shown->isVisible());
        // On the picture, within it.
        EXPECT_TRUE(members[m].thumb->rect().contains(shown->geometry()));
    }
}

TEST_F(PhotoReviewScreens, ALongClusterListBuildsAndDrawsOnlyTheClustersNearTheView) {
    found({clusters(PhotoFindingKind::similar, 60, 3, "c")});
    photo->open(PhotoFindingKind::similar);
    auto& similar = show<PhotoSimilarView>(*photo, *thumbnails);
    ASSERT_TRUE(processEventsUntil([&] { return !similar.members()[0].empty(); }));
    pool.waitForDone();
    QCoreApplication::processEvents();
    // A cluster whose member list is still empty has not been built yet, so counting the others
    // tells how far the page has gone.
    const auto built = [&] {
        return std::count_if(similar.members().begin(), similar.members().end(),
                             [](const auto& cluster) { return !cluster.empty(); });
    };
    // Fewer than 10 built clusters with 3 pictures each also means fewer than 30 loads.
    EXPECT_LT(built(), 10);
    EXPECT_LT(thumbnailLoads.load(), 30);
    // The footer covers all 60 clusters, 2 marked in each, although most of them have no widgets
    // yet. It must come from the selection and not from what has been built.
    EXPECT_EQ(similar.footerCount().toStdString(), L("photo.selectedCount", std::int64_t{120}));
}

TEST_F(PhotoReviewScreens, ConfirmationListsDeletionsFirstAndItsTotalIsTheSumOfItsRows) {
    // The category that re-encodes is given first on purpose, so that the rows can only come out
    // deletions first if the confirmation orders them.
    found({items(PhotoFindingKind::compressible, {asset("c1", 4'000'000), asset("c2", 3)},
                 PhotoAction::recompress(PhotoQuality::high)),
           clusters(PhotoFindingKind::exactDuplicate, 2, 2, "d"),
           items(PhotoFindingKind::screenshot, {asset("s1", 700), asset("s2", 900)}, PhotoAction::deleteAssets()), [] {
               PhotoCategoryResult videos;
               videos.kind = PhotoFindingKind::slimmableVideo;
               videos.action = PhotoAction::compressVideo(VideoQuality::hd720);
               VideoAsset video;
               video.localIdentifier = "v1";
               video.byteSize = 80'000'000;
               video.duration = 60;
               video.pixelWidth = 1920;
               video.pixelHeight = 1080;
               videos.videos.push_back(video);
               return videos;
           }()});
    // One screenshot ticked, every other category at its clean-all defaults.
    choose(PhotoFindingKind::screenshot, {"s2"});
    // Fills in only the categories not decided yet: the screenshots keep the single tick, and the
    // others get their defaults. Run before choose(), it would have proved nothing about keeping
    // that tick.
    photo->selectAllDefaults();
    photo->setFlow(PhotoFlow::confirm);
    auto& confirm = show<PhotoConfirmView>(*photo);
    const auto& rows = confirm.rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].kind, PhotoFindingKind::exactDuplicate);
    EXPECT_EQ(rows[1].kind, PhotoFindingKind::screenshot);
    EXPECT_EQ(rows[2].kind, PhotoFindingKind::compressible);
    // Each row names its category, and what is done to how many files.
    EXPECT_EQ(rows[0].title, test::text("photo.cat.exactDuplicate.title"));
    EXPECT_EQ(rows[1].title, test::text("photo.cat.screenshot.title"));
    EXPECT_EQ(rows[2].title, test::text("photo.cat.compressible.title"));
    EXPECT_EQ(rows[0].count.toStdString(), LP("photo.confirm.count.delete", 2));
    EXPECT_EQ(rows[1].count.toStdString(), LP("photo.confirm.count.delete", 1));
    EXPECT_EQ(rows[2].count.toStdString(), LP("photo.confirm.count.recompress", 2));
    EXPECT_FALSE(rows[2].quality.has_value());
    EXPECT_EQ(rows[3].title, test::text("photo.cat.slimmableVideo.title"));
    EXPECT_EQ(rows[3].count.toStdString(), LP("photo.confirm.count.compressVideo", 1));
    // Deleting frees a known size; re-encoding an estimate, said as one.
    EXPECT_EQ(rows[0].freedText.toStdString(), formatBytes(rows[0].freedBytes));
    EXPECT_EQ(rows[2].freedText.toStdString(), formatEstimatedBytes(rows[2].freedBytes));
    // Its files, by name.
    ASSERT_EQ(rows[1].files.size(), 1u);
    // This photo has no path, so the general item title stands in for a file name.
    EXPECT_EQ(rows[1].files[0].name, test::text("photo.slim.item"));
    EXPECT_TRUE(rows[1].files[0].details.contains(QString::fromStdString(formatBytes(900))));
    // Only the video row states a quality; the row that recompresses photos has none.
    ASSERT_TRUE(rows[3].quality.has_value());
    EXPECT_EQ(rows[3].quality->toStdString(), L("review.videoQuality", L(titleKey(photo->videoQuality()))));
    EXPECT_GT(rows[3].freedBytes, 0);
    // The copies d0-1 and d1-1 are freed, 2000 and 2001 bytes; their keepers do not count.
    EXPECT_EQ(rows[0].freedBytes, 2000 + 2001);
    EXPECT_EQ(rows[1].freedBytes, 900);
    // Savings are rounded photo by photo: 1,000,000 for c1 and 1 for the 3-byte c2.
    EXPECT_EQ(rows[2].freedBytes, 1'000'001);
    const std::int64_t sum = std::accumulate(rows.begin(), rows.end(), std::int64_t{0},
                                             [](std::int64_t s, const auto& r) { return s + r.freedBytes; });
    EXPECT_EQ(confirm.totalBytes(), sum);
    // Written as an estimate because two of the rows are estimates, although the deletions are
    // known exactly.
    EXPECT_EQ(confirm.totalText().toStdString(), formatEstimatedBytes(sum));
    // Counts files and not rows: 2 copies, 1 screenshot, 2 photos to recompress and 1 video.
    EXPECT_EQ(confirm.subtitle().toStdString(), LP("photo.confirm.sub", 6));
    EXPECT_TRUE(confirm.runEnabled());

    // Nothing chosen: no rows, a zero total and no way to run.
    for (const auto& category : std::vector<PhotoCategoryResult>(photo->categories())) choose(category.kind, {});
    photo->setFlow(PhotoFlow::confirm);
    EXPECT_TRUE(confirm.rows().empty());
    EXPECT_EQ(confirm.totalBytes(), 0);
    EXPECT_FALSE(confirm.runEnabled());
    confirm.pressBack();
    EXPECT_EQ(photo->flow(), PhotoFlow::results);
    // Escape goes back as well.
    photo->setFlow(PhotoFlow::confirm);
    QTest::keyClick(&confirm, Qt::Key_Escape);
    EXPECT_EQ(photo->flow(), PhotoFlow::results);
}

// A run that left files names each with our reason and the system's, under
// the names the scan listed them by.
TEST_F(PhotoReviewScreens, DoneScreenNamesEachFailedFileAndWhy) {
    PhotoAsset kept = asset("s1", 700);
    kept.relativePath = "Screenshots/Screenshot 2024-05-02.png";
    found({items(PhotoFindingKind::screenshot, {kept, asset("s2", 900)}, PhotoAction::deleteAssets())});
    choose(PhotoFindingKind::screenshot, {"s1", "s2"});
    // One photo is deleted and one fails, which makes the run partial instead of complete or
    // empty.
    outcome = {.deletedCount = 1, .freedBytes = 900};
    outcome.fail("s1", "cleanup.failure.permission", "Permission denied");
    photo->execute();
    // The run finishes asynchronously, so the screen is built only once the flow has reached done
    // and the result is there.
    ASSERT_TRUE(processEventsUntil([&] { return photo->flow() == PhotoFlow::done; }));
    auto& done = show<PhotoDoneView>(*photo);
    EXPECT_EQ(done.shown().outcome, CleanupOutcomeState::partial);
    ASSERT_EQ(done.shown().failures.size(), 1);
    // The name stands without its folder, followed by the translated reason and, in brackets, the
    // system's own message.
    EXPECT_EQ(done.shown().failures[0].toStdString(),
              "Screenshot 2024-05-02.png \u2014 " + L("cleanup.failure.permission") + " (Permission denied)");
}

// Deleted photos and replaced originals go to the Trash: the done screen
// says so, and calls nothing freed that still lies there.
TEST_F(PhotoReviewScreens, DoneScreenSaysWhatWentToTheTrashAndFreesNothingOfIt) {
    found({items(PhotoFindingKind::screenshot, {asset("s1", 700)}, PhotoAction::deleteAssets())});
    choose(PhotoFindingKind::screenshot, {"s1"});
    // All the freed bytes are also counted as trashed, so nothing is left over that could be
    // called freed. The first figure therefore carries the trash label, and the second is the
    // number of deleted photos.
    outcome = {.deletedCount = 1, .freedBytes = 134'000'000, .trashedBytes = 134'000'000};
    photo->execute();
    ASSERT_TRUE(processEventsUntil([&] { return photo->flow() == PhotoFlow::done; }));
    auto& done = show<PhotoDoneView>(*photo);
    ASSERT_EQ(done.shown().metrics.size(), 2u);
    EXPECT_EQ(done.shown().metrics[0].first.toStdString(), formatBytes(134'000'000));
    EXPECT_EQ(done.shown().metrics[0].second, test::text("cleanup.result.trashed"));
    EXPECT_EQ(done.shown().metrics[1].first, QStringLiteral("1"));
    for (const auto& [value, label] : done.shown().metrics) EXPECT_NE(label, test::text("done.freed"));
    EXPECT_TRUE(done.shown().recoveryNote);
}

TEST_F(PhotoReviewScreens, DoneScreenShowsThePartialAndTheEmptyForms) {
    found({items(PhotoFindingKind::screenshot, {asset("s1", 700)}, PhotoAction::deleteAssets())});
    choose(PhotoFindingKind::screenshot, {"s1"});
    // These numbers do not match the single photo chosen, which shows that the screen reports the
    // outcome of the run and not the size of the selection.
    outcome = {.deletedCount = 10, .freedBytes = 12'345'678, .failedCount = 2};
    photo->execute();
    ASSERT_TRUE(processEventsUntil([&] { return photo->flow() == PhotoFlow::done; }));
    ASSERT_TRUE(photo->result().has_value());
    std::vector<std::filesystem::path> opened;
    // The callback stands in for the system's file manager and only notes which folder it was
    // asked to open.
    auto& done = show<PhotoDoneView>(*photo, [&](const std::filesystem::path& folder) { opened.push_back(folder); });
    EXPECT_EQ(done.shown().outcome, CleanupOutcomeState::partial);
    // The link opens the library folder the user chose.
    photo->engines.libraryFolder = [] { return std::filesystem::path("/media/Chosen Library"); };
    done.pressOpenLibrary();
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{"/media/Chosen Library"});
    EXPECT_EQ(photo->flow(), PhotoFlow::done);
    EXPECT_EQ(done.shown().title, test::text("cleanup.result.partial"));
    ASSERT_EQ(done.shown().metrics.size(), 3u);
    EXPECT_EQ(done.shown().metrics[0].first.toStdString(), formatBytes(12'345'678));
    EXPECT_EQ(done.shown().metrics[1].first, QStringLiteral("10"));
    EXPECT_EQ(done.shown().metrics[2].first, QStringLiteral("2"));
    EXPECT_EQ(done.shown().metrics[2].second, test::text("done.unprocessedTitle"));
    EXPECT_TRUE(done.shown().recoveryNote);

    // A run that did nothing at all.
    outcome = {};
    found({items(PhotoFindingKind::screenshot, {asset("s2", 700)}, PhotoAction::deleteAssets())});
    choose(PhotoFindingKind::screenshot, {"s2"});
    photo->execute();
    ASSERT_TRUE(processEventsUntil([&] { return photo->flow() == PhotoFlow::done; }));
    EXPECT_EQ(done.shown().outcome, CleanupOutcomeState::empty);
    EXPECT_EQ(done.shown().title, test::text("cleanup.result.empty"));
    ASSERT_EQ(done.shown().metrics.size(), 2u);
    EXPECT_EQ(done.shown().metrics[1].first, QStringLiteral("0"));
    EXPECT_FALSE(done.shown().recoveryNote);

    // Done and the back row both lead to the landing, which keeps neither
    // the categories nor a selection.
    for (const bool viaDone : {true, false}) {
        // Each way out needs a run of its own, because leaving the screen clears the result, the
        // categories and the choices.
        found({items(PhotoFindingKind::screenshot, {asset("s3", 700)}, PhotoAction::deleteAssets())});
        choose(PhotoFindingKind::screenshot, {"s3"});
        photo->execute();
        ASSERT_TRUE(processEventsUntil([&] { return photo->flow() == PhotoFlow::done; }));
        viaDone ? done.pressDone() : done.pressBack();
        EXPECT_EQ(photo->flow(), PhotoFlow::access);
        EXPECT_FALSE(photo->result().has_value());
        EXPECT_TRUE(photo->categories().empty());
        EXPECT_TRUE(photo->choices().empty());
        EXPECT_TRUE(photo->buildPlan().empty());
    }
}

// A Live Photo deleted takes its video with it: the saving counts both.
TEST_F(PhotoReviewScreens, DeletingALivePhotoSavesItsVideoToo) {
    PhotoAsset live = asset("l1", 500, 1);
    // With the video the Live Photo frees 500 + 2000 bytes, and the other photo brings the total
    // to 2800.
    live.pairedVideoBytes = 2'000;
    found({items(PhotoFindingKind::blurry, {live, asset("b2", 300, 2)}, PhotoAction::deleteAssets())});
    photo->open(PhotoFindingKind::blurry);
    auto& grid = show<PhotoGridSelectView>(*photo, *thumbnails);
    grid.pressSelectAll();
    EXPECT_EQ(grid.footerSaving().toStdString(), L("photo.savings.save", formatBytes(500 + 2'000 + 300)));
}

TEST_F(PhotoReviewScreens, SlimmingReviewRoundsEachPhotoAndNeverSavesBelowZero) {
    // A Live Photo shows its photo and video before, at most its photo after:
    // its video is what a still saves.
    struct Case {
        // Here after is the estimated size of what remains, and saving is before minus after. In
        // the first Live Photo case, 50,028 + 211,896 = 261,924 before and 50,028 after.
        PhotoFindingKind kind;
        std::int64_t bytes, video, before, after, saving;
    };
    // The recompressed sizes fit three quarters, rounded to the nearest byte. For 3 bytes that is
    // 2.25, so 2 remain and 1 is saved; for 2 bytes it is 1.5, which rounds up to 2 and saves
    // nothing. A Live Photo without video bytes saves nothing either.
    const Case cases[] = {
        {PhotoFindingKind::compressible, 4'000'000, 0, 4'000'000, 3'000'000, 1'000'000},
        {PhotoFindingKind::liveSlimmable, 50'028, 211'896, 261'924, 50'028, 211'896},
        {PhotoFindingKind::compressible, 3, 0, 3, 2, 1},
        {PhotoFindingKind::compressible, 2, 0, 2, 2, 0},
        {PhotoFindingKind::liveSlimmable, 5, 0, 5, 5, 0},
    };
    for (const auto& c : cases) {
        PhotoAsset photoAsset = asset("p", c.bytes);
        photoAsset.pairedVideoBytes = c.video;
        found({items(c.kind, {photoAsset},
                     c.kind == PhotoFindingKind::compressible ? PhotoAction::recompress(PhotoQuality::high)
                                                              : PhotoAction::convertLiveToStill())});
        photo->open(c.kind);
        // A local widget instead of one kept by the fixture, so it is gone before the next case
        // replaces the categories.
        PhotoSlimView slim(*photo, *thumbnails);
        ASSERT_EQ(slim.rows().size(), 1u);
        EXPECT_EQ(slim.rows()[0].before.toStdString(), formatBytes(c.before));
        // The size after and the saving are estimates and say so.
        EXPECT_EQ(slim.rows()[0].after.toStdString(), formatEstimatedBytes(c.after)) << c.bytes;
        // A choice that frees nothing is not offered as a saving.
        EXPECT_EQ(slim.footerSaving().toStdString(),
                  c.saving > 0 ? L("photo.savings.save", formatEstimatedBytes(c.saving)) : formatBytes(0))
            << c.bytes;
        EXPECT_EQ(slim.headerSaving(), slim.footerSaving());
        EXPECT_EQ(PhotoSlimView::selectionSaving({photoAsset}, c.kind, {"p"}), c.saving);
        EXPECT_EQ(slim.title(), test::text(c.kind == PhotoFindingKind::liveSlimmable ? "photo.slim.title.live"
                                                                                     : "photo.slim.title.compress"));
        EXPECT_TRUE(slim.rows()[0].meta.contains(QStringLiteral(" \u00B7 4032\u00D73024 \u00B7 ")));
        slim.toggle("p");
        EXPECT_EQ(slim.footerSaving().toStdString(), L("photo.savings.save", formatEstimatedBytes(0)));
        EXPECT_FALSE(slim.reviewEnabled());
    }

    // Three photos whose savings round up one by one: the header says what
    // the footer says with all of them chosen, not the ratio of their sum.
    found({items(PhotoFindingKind::compressible, {asset("a", 3), asset("b", 3), asset("c", 3)},
                 PhotoAction::recompress(PhotoQuality::high))});
    photo->open(PhotoFindingKind::compressible);
    PhotoSlimView slim(*photo, *thumbnails);
    ASSERT_EQ(photo->selection().size(), 3u);
    // Each 3-byte photo saves 1 byte, 3 in all. Working from their sum would give another answer:
    // three quarters of 9 is 6.75, rounded to 7, which saves only 2.
    EXPECT_EQ(slim.footerSaving().toStdString(), L("photo.savings.save", formatEstimatedBytes(3)));
    EXPECT_EQ(slim.headerSaving(), slim.footerSaving());
}

// The header's saving is the footer's: what the choice saves, on every
// category screen, with photos chosen and with none.
TEST_F(PhotoReviewScreens, EveryCategoryHeaderSavesWhatTheFooterSaves) {
    found(
        {items(PhotoFindingKind::screenshot, {asset("s1", 100'000), asset("s2", 422'000)}, PhotoAction::deleteAssets()),
         clusters(PhotoFindingKind::similar, 2, 3, "x"),
         items(PhotoFindingKind::compressible, {asset("c1", 4'000'000), asset("c2", 8'000'000)},
               PhotoAction::recompress(PhotoQuality::high))});
    // Clears the open category only, so check() has to run while the screen it is given belongs to
    // that category.
    const auto chooseNothing = [&] {
        const auto& chosen = photo->selection();
        photo->setSelected(PhotoCleanupState::Ids(chosen.begin(), chosen.end()), false);
    };
    // Compares the saving for the prepared choice first, then clears the choice and compares again
    // on the same widget, so the header and the footer are also seen to follow a change.
    const auto check = [&](PhotoReviewScreen& screen, const std::string& chosen, const std::string& none) {
        EXPECT_EQ(screen.footerSaving().toStdString(), chosen);
        EXPECT_EQ(screen.headerSaving(), screen.footerSaving());
        chooseNothing();
        EXPECT_EQ(screen.footerSaving().toStdString(), none);
        EXPECT_EQ(screen.headerSaving(), screen.footerSaving());
    };
    photo->open(PhotoFindingKind::screenshot);
    // Screenshots open with nothing chosen, so ticking one is enough. The compressible photos
    // further down open with all chosen and must be cleared first.
    photo->setSelected({"s2"}, true);
    check(show<PhotoGridSelectView>(*photo, *thumbnails), L("photo.savings.save", formatBytes(422'000)),
          L("photo.savings.save", formatBytes(0)));
    photo->open(PhotoFindingKind::similar);
    // The keepers are left out: members 1 and 2 of both clusters make 10,002 bytes.
    check(show<PhotoSimilarView>(*photo, *thumbnails), L("photo.savings.save", formatBytes(2000 + 3000 + 2001 + 3001)),
          L("photo.savings.save", formatBytes(0)));
    photo->open(PhotoFindingKind::compressible);
    chooseNothing();
    photo->setSelected({"c1"}, true);
    check(show<PhotoSlimView>(*photo, *thumbnails), L("photo.savings.save", formatEstimatedBytes(1'000'000)),
          L("photo.savings.save", formatEstimatedBytes(0)));
}

// The preview says which file it shows, and a grid tile's tooltip too.
TEST_F(PhotoReviewScreens, ThePreviewAndTheGridTilesNameTheFile) {
    // An identifier in this long form is easy to tell from a file name, so the accessible text can
    // be checked for not containing it.
    PhotoAsset shot = asset("9D8C7B6A-5F4E-4D3C-8B2A-1F0E9D8C7B6A", 1'234'000, 3);
    shot.relativePath = "Screenshots/Screenshot from 2024-05-02 09-14-33.png";
    found({items(PhotoFindingKind::screenshot, {shot, asset("s2", 10, 1)}, PhotoAction::deleteAssets())});
    photo->open(PhotoFindingKind::screenshot);
    auto& grid = show<PhotoGridSelectView>(*photo, *thumbnails);
    const auto row = grid.model().rowOf(shot.localIdentifier);
    ASSERT_TRUE(row.has_value());
    const QString tooltip = grid.model().data(grid.model().index(*row), Qt::ToolTipRole).toString();
    // The tooltip starts with the bare file name on a line of its own; the folder appears only
    // after it.
    EXPECT_TRUE(tooltip.startsWith(QStringLiteral("Screenshot from 2024-05-02 09-14-33.png\n")))
        << tooltip.toStdString();
    EXPECT_TRUE(tooltip.contains(QStringLiteral("Screenshots"))) << tooltip.toStdString();
    EXPECT_FALSE(grid.model()
                     .data(grid.model().index(*row), Qt::AccessibleTextRole)
                     .toString()
                     .contains(QString::fromStdString(shot.localIdentifier)));
    // The tile shows the name under its picture, as the other grids do.
    QListView* list = grid.grid();
    // A cell taller than it is wide leaves room for the name below the square picture.
    ASSERT_GT(list->gridSize().height(), list->gridSize().width());
    test::RecordingDevice device;
    {
        // The painter lives in its own block so that it has finished before the recording is read.
        QPainter painter(&device);
        QStyleOptionViewItem option;
        option.rect = list->visualRect(grid.model().index(*row));
        option.widget = list;
        list->itemDelegate()->paint(&painter, option, grid.model().index(*row));
    }
    const QRectF tile = PhotoGridDelegate::tileRect(list->visualRect(grid.model().index(*row)));
    // Asks for the name's pixmap with the same text, width and pixel ratio as the delegate should
    // use. It has to come back as the same cached pixmap, because the comparison below goes by
    // cache key and not by pixels.
    const QPixmap name =
        PhotoGridTiles::name(QStringLiteral("Screenshot from 2024-05-02 09-14-33.png"), int(tile.width()), 1.0);
    const auto& copies = device.engine.recorded.copies;
    // Looks for a copy of exactly that pixmap, below the tile and still inside the cell. The 1 is
    // added because QRect::bottom() is the last row inside the rectangle, one less than top plus
    // height, while QRectF gives the true edge.
    EXPECT_TRUE(std::ranges::any_of(copies, [&](const auto& copy) {
        return copy.pixmap.cacheKey() == name.cacheKey() && copy.target.top() > tile.bottom() &&
               copy.target.bottom() <= list->visualRect(grid.model().index(*row)).bottom() + 1;
    }));
    photo->openPreview({shot.localIdentifier, "s2"}, 0, std::nullopt);
    auto& view = preview();
    EXPECT_EQ(view.fileNameText(), QStringLiteral("Screenshot from 2024-05-02 09-14-33.png"));
    EXPECT_EQ(view.fileDetailsText().toStdString(), PhotoAssetText::details(shot));
    view.pressNext();
    // The second photo has no path, so paging to it shows the general title instead of keeping the
    // earlier name.
    EXPECT_EQ(view.fileNameText(), test::text("photo.slim.item"));
}

// A row is named by its file, never by the library's identifier: the name,
// then the folder within the library and the date; the folder tells two
// copies apart.
TEST_F(PhotoReviewScreens, SlimmingRowsNameTheFileItsFolderAndDate) {
    PhotoAsset inFolder = asset("8F0C2B1A-51D4-4C1E-9F0E-3C2D1B0A9E8F", 4'000'000);
    inFolder.relativePath = "2023/Trips/IMG_0042.JPG";
    // A fixed moment instead of a day count, so the row has a real date and time to format.
    inFolder.creationDate = std::chrono::system_clock::time_point(std::chrono::seconds(1'680'000'000));
    PhotoAsset atTop = asset("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", 3'500'000);
    atTop.relativePath = "DSC_1000.jpg";
    PhotoAsset unnamed = asset("1B2C3D4E-5F60-7182-93A4-B5C6D7E8F901", 3'200'000);
    found({items(PhotoFindingKind::compressible, {inFolder, atTop, unnamed},
                 PhotoAction::recompress(PhotoQuality::high))});
    photo->open(PhotoFindingKind::compressible);
    PhotoSlimView slim(*photo, *thumbnails);
    ASSERT_EQ(slim.rows().size(), 3u);
    EXPECT_EQ(slim.rows()[0].name, QStringLiteral("IMG_0042.JPG"));
    EXPECT_TRUE(slim.rows()[0].meta.contains(QStringLiteral("2023/Trips"))) << slim.rows()[0].meta.toStdString();
    // The date closes the line, in the medium date and short time style, after the folder.
    EXPECT_TRUE(slim.rows()[0].meta.endsWith(
        QString::fromStdString(LDate(*inFolder.creationDate, DateStyle::mediumStyle, DateStyle::shortStyle))));
    EXPECT_TRUE(slim.rows()[0].tooltip.contains(QString::fromStdString(formatBytes(4'000'000))));
    EXPECT_EQ(slim.rows()[1].name, QStringLiteral("DSC_1000.jpg"));
    // A file directly in the library has no folder to show, so a phrase of its own takes that
    // place.
    EXPECT_TRUE(slim.rows()[1].meta.contains(test::text("photo.file.top")));
    EXPECT_EQ(slim.rows()[2].name, test::text("photo.slim.item"));
    // Checks the name, the line below it and the tooltip of every row, including the unnamed
    // photo, where falling back to the identifier would be most likely.
    for (const auto& row : slim.rows()) {
        const QString id = QString::fromStdString(row.id);
        EXPECT_FALSE(row.name.contains(id) || row.meta.contains(id) || row.tooltip.contains(id))
            << "an identifier is shown for " << row.name.toStdString();
    }
}

TEST_F(PhotoReviewScreens, RouterShowsEachReviewScreenAndLaysThePreviewOverIt) {
    found({clusters(PhotoFindingKind::similar, 1, 3, "m"),
           items(PhotoFindingKind::screenshot, {asset("s1", 10, 1)}, PhotoAction::deleteAssets()),
           items(PhotoFindingKind::liveSlimmable, {asset("l1", 10, 1)}, PhotoAction::convertLiveToStill())});
    // Declared before the router, which is handed a reference to it, so it is destroyed after the
    // router.
    FolderCleanState folder(context->workPool(), FolderCleanState::Engines{});
    PhotoCleanupView router(*photo, folder, [](std::optional<std::string>) {});
    router.resize(900, 640);
    router.show();
    photo->open(PhotoFindingKind::screenshot);
    EXPECT_NE(qobject_cast<PhotoGridSelectView*>(router.content()), nullptr);
    photo->open(PhotoFindingKind::liveSlimmable);
    EXPECT_NE(qobject_cast<PhotoSlimView*>(router.content()), nullptr);
    photo->open(PhotoFindingKind::similar);
    auto* similar = qobject_cast<PhotoSimilarView*>(router.content());
    ASSERT_NE(similar, nullptr);
    similar->open(0, 1);
    ASSERT_NE(router.previewOverlay(), nullptr);
    // The overlay covers the whole router and not just the content area.
    EXPECT_EQ(router.previewOverlay()->geometry(), router.rect());
    // It fades in and then draws without its fade.
    ASSERT_TRUE(processEventsUntil([&] { return router.previewOverlay()->graphicsEffect() == nullptr; }, 5s));
    // The screen stays underneath, unchanged.
    EXPECT_EQ(router.content(), similar);
    photo->closePreview();
    EXPECT_EQ(router.previewOverlay(), nullptr);
    photo->setFlow(PhotoFlow::confirm);
    EXPECT_NE(qobject_cast<PhotoConfirmView*>(router.content()), nullptr);
    photo->setFlow(PhotoFlow::done);
    EXPECT_NE(qobject_cast<PhotoDoneView*>(router.content()), nullptr);
}

// Painting a cell only copies pixmaps made beforehand, pixel for pixel at
// whole pixels and without smoothing, before and after its picture is
// there: no picture is scaled or cut, and no circle or rounded shape is
// drawn, while the main thread paints a frame.
TEST_F(PhotoReviewScreens, GridCellsOnlyCopyPixmapsMadeBeforehand) {
    std::vector<PhotoAsset> assets;
    // None of the photos has a date, so the grid goes by identifier as text: p0, p1, p10, p11, p2
    // and so on. The chosen p1 is therefore the second cell of the first row.
    for (int i = 0; i < 12; ++i) assets.push_back(asset("p" + std::to_string(i), 1000 + i));
    found({items(PhotoFindingKind::screenshot, assets, PhotoAction::deleteAssets())});
    photo->open(PhotoFindingKind::screenshot);
    photo->toggle("p1");
    auto& grid = show<PhotoGridSelectView>(*photo, *thumbnails);
    // The first row's cells painted by the grid's delegate on the recording
    // device, with smoothing on at the start, as the grid's own painter may
    // have it.
    const auto paintFirstRow = [&] {
        test::RecordingDevice device;
        {
            QPainter painter(&device);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            QListView* list = grid.grid();
            for (int row = 0; row < grid.columns(); ++row) {
                QStyleOptionViewItem option;
                // Each cell is painted at its real place in the list, so a position that falls
                // between whole pixels would show up in the recording.
                option.rect = list->visualRect(grid.model().index(row));
                option.widget = list;
                list->itemDelegate()->paint(&painter, option, grid.model().index(row));
            }
        }
        return device.engine.recorded;
    };
    const int columns = grid.columns();
    ASSERT_GT(columns, 1);
    // Every recorded operation must be a plain pixmap copy: nothing drawn in another way, no
    // smoothing, target as large as source so nothing is scaled, and a top left corner on whole
    // pixels.
    const auto plainCopies = [](const test::Recording& recorded) {
        EXPECT_EQ(recorded.others, 0);
        for (const auto& copy : recorded.copies) {
            EXPECT_FALSE(copy.smooth);
            EXPECT_EQ(copy.target.size(), copy.source.size());
            EXPECT_EQ(copy.target.topLeft(), QPointF(std::round(copy.target.x()), std::round(copy.target.y())));
        }
    };
    // Before any picture: the placeholder and the circle of each cell.
    const test::Recording first = paintFirstRow();
    plainCopies(first);
    // Three copies for each cell, whatever the number of columns.
    EXPECT_EQ(first.copies.size(), std::size_t(3 * columns));

    // Once the pictures are there, the cells copy their tiles: the picture
    // in its rounded square, as wide as the cell's tile.
    ASSERT_TRUE(processEventsUntil([&] {
        // Waits at most 10 milliseconds a round, so the event loop gets its turn to deliver loaded
        // pictures between attempts.
        pool.waitForDone(10);
        const test::Recording now = paintFirstRow();
        int tiles = 0;
        for (const auto& copy : now.copies) {
            const QImage image = copy.pixmap.toImage();
            // A width above 60 leaves out the small circles, and the grey in the middle is the
            // stub loader's, which tells a real picture from the placeholder. All cells of the row
            // must have theirs before the final recording is made.
            if (image.width() > 60 && image.pixel(image.width() / 2, image.height() / 2) == qRgb(128, 128, 128))
                ++tiles;
        }
        return tiles == columns;
    }));
    const test::Recording done = paintFirstRow();
    plainCopies(done);
    // Still three for each cell, so the picture takes the place of the placeholder and is not
    // drawn on top of it.
    ASSERT_EQ(done.copies.size(), std::size_t(3 * columns));
    // The chosen photo's circle is not the others'.
    EXPECT_NE(done.copies[4].pixmap.cacheKey(), done.copies[1].pixmap.cacheKey());
    EXPECT_EQ(done.copies[7].pixmap.cacheKey(), done.copies[1].pixmap.cacheKey());
}

}  // namespace PhotoReviewScreensTest
}  // namespace tessary
