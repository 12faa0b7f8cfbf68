#include "ui/components/SegmentedControl.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QTest>

#include "UiTestSupport.h"

namespace tessary {
namespace SegmentedControlTest {

// Equal segments while there is room; narrower, each segment keeps room for
// its own title, so that a long title does not set the width of the page.
TEST(SegmentedControl, ALongTitleShrinksTheOthersBeforeThePageWidens) {
    test::uiApplication();
    const QString shortTitle = QStringLiteral("All");
    const QString longTitle = QStringLiteral("Videos to compress after the originals are checked (12)");
    SegmentedControl control({shortTitle, shortTitle, longTitle});
    const QFontMetricsF m(control.font());
    const double shortWidth = m.horizontalAdvance(shortTitle);
    const double longWidth = m.horizontalAdvance(longTitle);
    EXPECT_GE(control.sizeHint().width(), 3 * longWidth);
    EXPECT_LT(control.minimumSizeHint().width(), 2 * shortWidth + longWidth + 100);
    ASSERT_LT(control.minimumSizeHint().width(), control.sizeHint().width());

    control.resize(control.minimumSizeHint());
    control.show();
    // Just past the two short segments lies the long one.
    const int y = control.height() / 2;
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(int(2 * shortWidth + 60 + 20), y));
    EXPECT_EQ(control.current(), 2);
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(6, y));
    EXPECT_EQ(control.current(), 0);

    control.resize(control.sizeHint());
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(control.width() / 2, y));
    EXPECT_EQ(control.current(), 1);  // equal thirds again
}

}  // namespace SegmentedControlTest
}  // namespace tessary
