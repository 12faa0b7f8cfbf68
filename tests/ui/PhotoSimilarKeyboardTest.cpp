#include <gtest/gtest.h>

#include <QTest>
#include <QThreadPool>

#include "UiTestSupport.h"
#include "app/AppContext.h"
#include "app/IsolatedContext.h"
#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/Localization.h"
#include "support/TempDir.h"
#include "ui/photos/PhotoAssetText.h"
#include "ui/photos/PhotoSimilarView.h"
#include "ui/photos/PhotoTiles.h"

namespace tessary {
namespace PhotoSimilarKeyboardTest {

using test::processEventsUntil;

// Clusters of the given sizes, named "<cluster>-<member>", the first member of
// each the keeper.
PhotoCategoryResult clusters(std::initializer_list<int> sizes) {
    PhotoCategoryResult c;
    c.kind = PhotoFindingKind::similar;
    c.action = PhotoAction::deleteAssets();
    int index = 0;
    for (int size : sizes) {
        PhotoCluster cluster;
        cluster.id = std::to_string(index);
        for (int m = 0; m < size; ++m) {
            PhotoAsset a;
            a.localIdentifier = std::to_string(index) + "-" + std::to_string(m);
            a.byteSize = 1000 * (m + 1);
            cluster.members.push_back(a);
            if (m > 0) cluster.reclaimableBytes += a.byteSize;
        }
        cluster.recommendedKeepID = cluster.members.front().localIdentifier;
        c.clusters.push_back(std::move(cluster));
        ++index;
    }
    return c;
}

class PhotoSimilarKeyboard : public ::testing::Test {
protected:
    void SetUp() override {
        test::uiApplication();
        context = test::isolatedContext(tmp);
        PhotoCleanupState::Engines e;
        e.accessStatus = [] { return PhotoCleanupState::Access::granted; };
        photo = std::make_unique<PhotoCleanupState>(*context, std::move(e), VideoRepairSession::Engines{});
        thumbnails = std::make_unique<PhotoThumbnailCache>(
            pool,
            [](const std::string&, int side) -> std::optional<Image> {
                return Image{side, side, std::vector<std::uint8_t>(std::size_t(side) * side * 3, 128)};
            },
            tmp.path() / "thumbs");
    }

    void TearDown() override {
        view.reset();
        pool.waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        thumbnails.reset();
        photo.reset();
    }

    // Shows the review of `found` as its own window, its first section built.
    PhotoSimilarView& show(PhotoCategoryResult found, int height = 640) {
        photo->finishScan(photo->scanEpoch(), {std::move(found)});
        photo->open(PhotoFindingKind::similar);
        view = std::make_unique<PhotoSimilarView>(*photo, *thumbnails);
        view->resize(900, height);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        EXPECT_TRUE(processEventsUntil([&] { return !view->members().front().empty(); }));
        return *view;
    }

    PhotoClusterThumb* tile(int cluster, int member) {
        return view->members()[std::size_t(cluster)][std::size_t(member)].thumb;
    }

    // Gives the keyboard to a tile as Tab would.
    void focus(PhotoClusterThumb* target) {
        target->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(processEventsUntil([&] { return target->hasFocus(); }));
    }

    test::TempDir tmp;
    QThreadPool pool;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<PhotoCleanupState> photo;
    std::unique_ptr<PhotoThumbnailCache> thumbnails;
    std::unique_ptr<PhotoSimilarView> view;
};

TEST_F(PhotoSimilarKeyboard, SpaceMarksAMemberButNeverTheKeeperAndTheTileSaysWhichItIs) {
    show(clusters({3}));
    // All members but the keeper start marked.
    ASSERT_EQ(photo->selection(), (std::set<std::string>{"0-1", "0-2"}));
    const QString separator = QString::fromStdString(L("common.listSeparator"));
    // Read out by its file, where it lies, its size and date, then its place.
    const auto& members = photo->categories()[0].clusters[0].members;
    const auto file = [&](std::size_t m) {
        return QString::fromStdString(PhotoAssetText::name(members[m])) + separator +
               QString::fromStdString(PhotoAssetText::details(members[m])) + separator;
    };
    const QString place = file(1) + QString::fromStdString(L("photo.preview.index", std::int64_t{2}, std::int64_t{3}));
    EXPECT_EQ(tile(0, 1)->accessibleName(), place + separator + QString::fromStdString(L("common.a11y.selected")));
    EXPECT_EQ(tile(0, 0)->accessibleName(),
              file(0) + QString::fromStdString(L("photo.preview.index", std::int64_t{1}, std::int64_t{3})) + separator +
                  QString::fromStdString(L("photo.keep")));

    ASSERT_NO_FATAL_FAILURE(focus(tile(0, 1)));
    QTest::keyClick(tile(0, 1), Qt::Key_Space);
    EXPECT_EQ(photo->selection(), (std::set<std::string>{"0-2"}));
    EXPECT_FALSE(tile(0, 1)->circle()->selected());
    EXPECT_EQ(tile(0, 1)->accessibleName(), place + separator + QString::fromStdString(L("common.a11y.notSelected")));
    EXPECT_EQ(view->footerCount().toStdString(), L("photo.selectedCount", std::int64_t{1}));
    QTest::keyClick(tile(0, 1), Qt::Key_Space);
    EXPECT_EQ(photo->selection(), (std::set<std::string>{"0-1", "0-2"}));

    // The keeper has nothing to mark, and Space does not open it either.
    ASSERT_NO_FATAL_FAILURE(focus(tile(0, 0)));
    QTest::keyClick(tile(0, 0), Qt::Key_Space);
    EXPECT_EQ(photo->selection(), (std::set<std::string>{"0-1", "0-2"}));
    EXPECT_FALSE(photo->preview().has_value());
}

TEST_F(PhotoSimilarKeyboard, ArrowsWalkTheMembersAndOnIntoTheNextClusterAndReturnOpensThePreviewThere) {
    // Six members are a line of four and one of two.
    show(clusters({6, 3}));
    ASSERT_NO_FATAL_FAILURE(focus(tile(0, 0)));
    const std::pair<Qt::Key, std::pair<int, int>> walk[] = {
        {Qt::Key_Right, {0, 1}},  // the next member
        {Qt::Key_Down, {0, 5}},   // the short line below, at its last
        {Qt::Key_Right, {1, 0}},  // past the end of a cluster, into the next
        {Qt::Key_Left, {0, 5}},   // and back
        {Qt::Key_Up, {0, 1}},     // the same column a line up
        {Qt::Key_Up, {0, 1}},     // nothing above the first cluster
        {Qt::Key_Down, {0, 5}},   // down again
        {Qt::Key_Down, {1, 1}},   // the next cluster's first line, same column
        {Qt::Key_Up, {0, 5}},     // the last line of the cluster above, same column
        {Qt::Key_Down, {1, 1}},   // down again
        {Qt::Key_Right, {1, 2}},  // on
        {Qt::Key_Right, {1, 2}},  // nothing after the last
        {Qt::Key_Up, {0, 5}},     // a column the line above lacks: its last
    };
    for (const auto& [key, to] : walk) {
        QWidget* from = QApplication::focusWidget();
        ASSERT_NE(from, nullptr);
        QTest::keyClick(from, key);
        ASSERT_TRUE(processEventsUntil([&] { return tile(to.first, to.second)->hasFocus(); }))
            << "key " << key << " to " << to.first << "-" << to.second;
    }

    // Return opens the preview of the focused member's cluster, at it.
    ASSERT_NO_FATAL_FAILURE(focus(tile(1, 2)));
    QTest::keyClick(tile(1, 2), Qt::Key_Return);
    ASSERT_TRUE(photo->preview().has_value());
    EXPECT_EQ(photo->preview()->ids, (std::vector<std::string>{"1-0", "1-1", "1-2"}));
    EXPECT_EQ(photo->preview()->index, 2);
    EXPECT_EQ(photo->preview()->keeperID, "1-0");
}

TEST_F(PhotoSimilarKeyboard, TheArrowsBuildAClusterNotYetInViewAndBringItIn) {
    // A short window: only the first sections are built to begin with.
    auto& similar = show(clusters({2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}), 420);
    ASSERT_TRUE(similar.members().back().empty());
    ASSERT_NO_FATAL_FAILURE(focus(tile(0, 0)));
    for (std::size_t c = 0; c + 1 < similar.members().size(); ++c) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from, Qt::Key_Down);
        ASSERT_TRUE(processEventsUntil([&] {
            return !similar.members()[c + 1].empty() && similar.members()[c + 1].front().thumb->hasFocus();
        })) << c;
    }
    PhotoClusterThumb* last = similar.members().back().front().thumb;
    // Scrolled to: the tile lies inside the visible part of the list.
    ASSERT_TRUE(processEventsUntil([&] { return !last->visibleRegion().isEmpty(); }));
    // Tab goes on from the last tile to its circle, then the next member.
    QTest::keyClick(last, Qt::Key_Tab);
    ASSERT_TRUE(processEventsUntil([&] { return similar.members().back()[1].thumb->hasFocus(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(processEventsUntil([&] { return similar.members().back()[1].thumb->circle()->hasFocus(); }));
}

}  // namespace PhotoSimilarKeyboardTest
}  // namespace tessary
