/*
 * Tests the small photo widgets by themselves, with no application state behind them: the category
 * table and row, the select circle, the two kinds of tile and the picture painter. Widgets are
 * built directly, clicked at chosen points and judged by their signals, their child parts and the
 * geometry of these. The painting tests draw into a QImage instead and read single pixels back.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include "UiTestSupport.h"
#include "core/i18n/Localization.h"
#include "support/TempDir.h"
#include "ui/photos/PhotoComponents.h"
#include "ui/photos/PhotoThumb.h"
#include "ui/photos/PhotoTiles.h"
#include "ui/theme/Theme.h"

namespace tessary {
namespace PhotoComponentsTest {

using test::processEventsUntil;

// The table is written out a second time here, so a change to a category's look or keys has to be
// made in both places. The two flags each choose a foreground and background together, and the
// stem yields three keys: "photo.cat.blurry" gives .title, .tag and .desc.
TEST(PhotoCategoryMetaTable, EachKindHasItsIconPairTagPairAndKeys) {
    struct Row {
        PhotoFindingKind kind;
        const char* icon;
        bool video;  // blue icon pair, else purple
        bool amber;  // amber tag pair, else green
        const char* stem;
    };
    const Row rows[] = {
        {PhotoFindingKind::exactDuplicate, "doc.on.doc", false, false, "photo.cat.exactDuplicate"},
        {PhotoFindingKind::similar, "square.on.square", false, true, "photo.cat.similar"},
        {PhotoFindingKind::screenshot, "iphone", false, true, "photo.cat.screenshot"},
        {PhotoFindingKind::blurry, "camera.filters", false, true, "photo.cat.blurry"},
        {PhotoFindingKind::duplicateVideo, "film.stack", true, false, "photo.cat.duplicateVideo"},
        {PhotoFindingKind::liveSlimmable, "video", false, false, "photo.cat.liveSlimmable"},
        {PhotoFindingKind::compressible, "arrow.down.right.and.arrow.up.left", false, false, "photo.cat.compressible"},
        {PhotoFindingKind::slimmableVideo, "video.badge.waveform", true, false, "photo.cat.slimmableVideo"},
    };
    test::uiApplication();
    for (const auto& r : rows) {
        const PhotoCategoryMeta meta = photoCategoryMeta(r.kind);
        // Asking twice for the same kind must give equal values.
        EXPECT_EQ(meta, photoCategoryMeta(r.kind));
        EXPECT_EQ(meta.icon, r.icon);
        EXPECT_EQ(meta.iconColor, r.video ? Theme::blue() : Theme::purple()) << r.stem;
        EXPECT_EQ(meta.iconBg, r.video ? Theme::iconBoxBlue() : Theme::purpleBg2()) << r.stem;
        EXPECT_EQ(meta.tagColor, r.amber ? Theme::amberDark() : Theme::greenDark()) << r.stem;
        EXPECT_EQ(meta.tagBg, r.amber ? Theme::amberBg2() : Theme::greenBg()) << r.stem;
        EXPECT_EQ(meta.titleKey, std::string(r.stem) + ".title");
        EXPECT_EQ(meta.tagKey, std::string(r.stem) + ".tag");
        EXPECT_EQ(meta.descKey, std::string(r.stem) + ".desc");
        // Every key has a text of its own.
        for (const auto& key : {meta.titleKey, meta.tagKey, meta.descKey}) EXPECT_NE(L(key), key);
    }
}

TEST(PhotoCategoryRowView, AClickAnywhereInTheRowTaps) {
    test::uiApplication();
    PhotoCategoryRow row(PhotoCategoryRow::contentFor(PhotoFindingKind::blurry, "12 MB", "3 photos"));
    // No layout sizes the row, so it takes its own preferred height. At 560 wide, the points below
    // fall at x = 300 on the last pixel line, and at x = 280 and x = 540 halfway down.
    row.resize(560, row.sizeHint().height());
    row.show();
    QSignalSpy taps(&row, &QAbstractButton::clicked);
    // On the separator, between the texts, on the chevron.
    for (const QPoint at : {QPoint(300, row.height() - 1), QPoint(row.width() / 2, row.height() / 2),
                            QPoint(row.width() - 20, row.height() / 2)}) {
        QTest::mouseClick(&row, Qt::LeftButton, {}, at);
    }
    EXPECT_EQ(taps.count(), 3);
    EXPECT_EQ(row.content().title, QString::fromStdString(L("photo.cat.blurry.title")));
}

TEST(SelectCircleView, ATapFlipsAndReportsButSettingOnlyRedraws) {
    test::uiApplication();
    SelectCircle circle;
    QSignalSpy toggles(&circle, &SelectCircle::toggledByUser);
    // Noted while unselected, to be compared once the circle has been switched on and off again.
    const QString unselectedName = circle.accessibleName();
    const QString unselectedValue = circle.accessibleDescription();

    // Setting the value from code must not emit toggledByUser, or an owner that writes its state
    // back into the circle would hear its own change as a tap. The name then tells what a tap
    // would do, the description what the state is.
    circle.setSelected(true);
    EXPECT_TRUE(circle.selected());
    EXPECT_EQ(toggles.count(), 0);
    EXPECT_EQ(circle.accessibleName(), QString::fromStdString(L("deep.report.deselect")));
    EXPECT_EQ(circle.accessibleDescription(), QString::fromStdString(L("quick.checked")));

    QTest::mouseClick(&circle, Qt::LeftButton);
    QTest::mouseClick(&circle, Qt::LeftButton);
    // The circle was on, so the first tap reports false and the second true, each carrying the new
    // value. The count is fatal because the next lines index into the spy.
    ASSERT_EQ(toggles.count(), 2);
    EXPECT_FALSE(toggles[0][0].toBool());
    EXPECT_TRUE(toggles[1][0].toBool());
    EXPECT_TRUE(circle.selected());
    circle.setSelected(false);
    EXPECT_EQ(circle.accessibleName(), unselectedName);
    EXPECT_EQ(circle.accessibleDescription(), unselectedValue);
    // The corner of its square lies outside the circle.
    QTest::mouseClick(&circle, Qt::LeftButton, {}, QPoint(1, 1));
    // Still the two from before: the click at (1, 1) is inside the widget's rectangle but does not
    // count as a tap.
    EXPECT_EQ(toggles.count(), 2);
}

// Tiles over a cache whose loads never give a picture.
class PhotoTilesView : public ::testing::Test {
protected:
    void SetUp() override { test::uiApplication(); }
    // Loads may still be queued when a test ends, so they are finished before the cache they
    // belong to is destroyed.
    void TearDown() override { pool.waitForDone(); }

    test::TempDir tmp;
    QThreadPool pool;
    // Declared after pool and tmp because its initializer uses both; reverse destruction then also
    // removes the cache before them.
    PhotoThumbnailCache cache{pool, [](const std::string&, int) { return std::optional<Image>(); }, tmp.path()};
    PhotoThumbnailCache::Key key{"IMG_1.jpg", "1", 336};
};

// Parts that a tile does not need are absent, with a null accessor, rather than hidden. A keeper
// has an outline and pill in place of the circle, while the duration and the segment badge depend
// on their own arguments.
TEST_F(PhotoTilesView, KeeperCarriesOutlineAndPillButNoMark) {
    struct Case {
        bool keeper, segment;
        std::optional<double> duration;
        bool circle, outline, keep, durationPill, badge;
    };
    const Case cases[] = {
        {true, false, std::nullopt, false, true, true, false, false},
        {false, false, std::nullopt, true, false, false, false, false},  // a photo: no bottom pills
        {false, false, 75.0, true, false, false, true, false},
        {true, true, 3599.5, false, true, true, true, true},  // a segment keeper
    };
    for (const auto& c : cases) {
        PhotoClusterThumb tile(cache, key, c.keeper, c.segment, c.duration);
        tile.resize(200, PhotoClusterThumb::kSide);
        tile.show();
        EXPECT_EQ(tile.circle() != nullptr, c.circle);
        EXPECT_EQ(tile.outline() != nullptr, c.outline);
        EXPECT_EQ(tile.keepPill() != nullptr, c.keep);
        EXPECT_EQ(tile.durationPill() != nullptr, c.durationPill);
        EXPECT_EQ(tile.segmentBadge() != nullptr, c.badge);
        // Only the last case has both pills, so the positions are checked there. Its 3599.5
        // seconds round up to 3600 and must read as a full hour.
        if (c.keep && c.durationPill) {
            // Keep at the bottom left, duration at the bottom right, badge top left.
            EXPECT_LT(tile.keepPill()->geometry().right(), tile.durationPill()->geometry().left());
            // QRect::right() is the last pixel inside, hence the extra 1: in a tile 200 wide the
            // pill ends at 189, which leaves a margin of 10.
            EXPECT_EQ(tile.durationPill()->geometry().right(), tile.width() - 1 - 10);
            EXPECT_EQ(tile.segmentBadge()->geometry().topLeft(), QPoint(10, 10));
            EXPECT_EQ(tile.durationPill()->accessibleName(), "1:00:00");
        }
    }
}

TEST_F(PhotoTilesView, TheMarkSelectsAndTheRestOfTheTileOpens) {
    PhotoGridTile grid(cache, key);
    PhotoClusterThumb cluster(cache, key, false, false, std::nullopt);
    // The cell is wider than the 152 of the square, which leaves 38 spare and lets the last checks
    // tell the square's edge from the cell's.
    grid.resize(190, PhotoGridTile::kSide);
    cluster.resize(200, PhotoClusterThumb::kSide);
    grid.show();
    cluster.show();

    QSignalSpy gridOpens(&grid, &PhotoGridTile::opened), gridMarks(&grid, &PhotoGridTile::selectionToggled);
    QSignalSpy clusterOpens(&cluster, &PhotoClusterThumb::opened),
        clusterMarks(&cluster, &PhotoClusterThumb::markToggled);
    // The circle is a child widget with its own mouse handling, so a click on it must not also
    // reach the tile as an opening click.
    QTest::mouseClick(grid.circle(), Qt::LeftButton);
    QTest::mouseClick(cluster.circle(), Qt::LeftButton);
    EXPECT_EQ(gridMarks.count(), 1);
    EXPECT_EQ(clusterMarks.count(), 1);
    EXPECT_EQ(gridOpens.count(), 0);
    EXPECT_EQ(clusterOpens.count(), 0);
    EXPECT_TRUE(grid.selected());

    // A point on the picture, away from the mark. It opens the photo and leaves the selection made
    // above untouched.
    QTest::mouseClick(&grid, Qt::LeftButton, {}, QPoint(40, 100));
    QTest::mouseClick(&cluster, Qt::LeftButton, {}, QPoint(40, 100));
    EXPECT_EQ(gridOpens.count(), 1);
    EXPECT_EQ(clusterOpens.count(), 1);
    EXPECT_EQ(gridMarks.count(), 1);
    EXPECT_TRUE(grid.selected());
    // The square stays 152 wide in a wider cell, its mark at its own corner.
    EXPECT_EQ(grid.thumb()->width(), PhotoGridTile::kSide);
    EXPECT_EQ(grid.circle()->geometry().right(), grid.thumb()->geometry().right() - 8);
}

TEST(PhotoThumbPainting, APictureFillsItsSquareCroppedInTheMiddleAndCornersStayClear) {
    test::uiApplication();
    // A wide picture: red on the outer thirds, green in the middle.
    Image wide;
    // Three times as wide as high. Filling a square of 60 scales the height of 10 by 6, so the
    // width becomes 180; cutting 60 from each side leaves source columns 10 to 19, exactly the
    // green ones.
    wide.width = 30;
    wide.height = 10;
    wide.rgb.resize(std::size_t(30 * 10 * 3));
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 30; ++x) {
            // Rows are packed without padding, three bytes to a pixel: x = 10, y = 1 starts at
            // byte (30 + 10) * 3 = 120.
            std::uint8_t* px = &wide.rgb[std::size_t((y * 30 + x) * 3)];
            const bool middle = x >= 10 && x < 20;
            px[0] = middle ? 0 : 255;
            px[1] = middle ? 255 : 0;
            px[2] = 0;
        }
    }
    const auto draw = [](const Image* image) {
        QImage canvas(60, 60, QImage::Format_ARGB32);
        // Begins fully transparent, so an alpha of 0 afterwards proves that nothing was painted at
        // that pixel.
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        PhotoThumb::paintPicture(p, QRectF(0, 0, 60, 60), image, 10);
        return canvas;
    };
    const QImage filled = draw(&wide);
    // The middle third of the picture fills the whole square: no red, no bars.
    for (const QPoint at : {QPoint(3, 30), QPoint(56, 30), QPoint(30, 3), QPoint(30, 56)}) {
        // Limits instead of exact colours leave room for the blending that smooth scaling and the
        // edge may cause.
        EXPECT_GT(qGreen(filled.pixel(at)), 200) << at.x() << "," << at.y();
        EXPECT_LT(qRed(filled.pixel(at)), 60) << at.x() << "," << at.y();
    }
    EXPECT_EQ(qAlpha(filled.pixel(0, 0)), 0);

    // A null image is valid input: a plain fill takes the picture's place, within the same rounded
    // shape.
    const QImage placeholder = draw(nullptr);
    EXPECT_EQ(placeholder.pixel(30, 30), colorFromHex(0xE2E8F0).rgba());
    EXPECT_EQ(qAlpha(placeholder.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(placeholder.pixel(59, 59)), 0);
}

// A white photo on the white page keeps its edge: a hairline runs along the
// frame, inside it, and leaves the picture itself as it is.
TEST(PhotoThumbPainting, AWhitePictureOnAWhitePageKeepsAHairlineEdge) {
    test::uiApplication();
    const Image white{20, 20, std::vector<std::uint8_t>(std::size_t(20 * 20 * 3), 255)};
    QImage canvas(60, 60, QImage::Format_ARGB32);
    // The page is as white as the picture, so a darker pixel on the frame can only come from the
    // hairline.
    canvas.fill(Qt::white);
    {
        // The inner block ends the painter before the canvas is read.
        QPainter p(&canvas);
        PhotoThumb::paintPicture(p, QRectF(0, 0, 60, 60), &white, 10);
    }
    for (const QPoint at : {QPoint(30, 0), QPoint(0, 30), QPoint(59, 30), QPoint(30, 59)})
        EXPECT_LT(qGray(canvas.pixel(at)), 245) << at.x() << "," << at.y();
    EXPECT_EQ(canvas.pixel(30, 30), QColor(Qt::white).rgba());
    // Three pixels in from the top the picture is pure white again, so the line must stay within
    // the outermost three.
    EXPECT_EQ(canvas.pixel(30, 3), QColor(Qt::white).rgba());
}

}  // namespace PhotoComponentsTest
}  // namespace tessary
