#include "ui/components/CleanupReviewDelegate.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include "UiTestSupport.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace CleanupReviewDelegateTest {

// A path too long for its row goes on after one of its folders or at a
// space, never in the middle of a folder's or a file's name ("Summer 202" /
// "4/Beach"); a name wider than the row alone is the only one cut.
TEST(CleanupReviewDelegate, APathWrapsAfterAFolderNotInsideAName) {
    test::uiApplication();
    const QFont font = Theme::Typography::path();
    const QFontMetricsF metrics(font);
    const struct {
        QString path;
        QString widest;  // the longest part between breaks
    } cases[] = {
        {QStringLiteral("/tmp/tessary-screens-WacTrD/folder/folder-results/home/Pictures/Summer 2024/Beach/copies/"
                        "IMG_2041.jpg"),
         QStringLiteral("tessary-screens-WacTrD/")},
        {QStringLiteral("~/Movies/Holiday 2023/clip-0001-with-a-rather-long-name-that-wraps-onto-a-second-line.mov"),
         QStringLiteral("second-line.mov")},
    };
    for (const auto& c : cases) {
        const double narrowest = std::ceil(metrics.horizontalAdvance(c.widest)) + 2;
        for (double width = narrowest; width < metrics.horizontalAdvance(c.path); width += 23) {
            const QStringList lines = CleanupReviewDelegate::wrappedLines(c.path, font, width);
            ASSERT_GE(lines.size(), 2) << width;
            EXPECT_EQ(lines.join(QString()), c.path) << width;
            for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
                const QChar last = lines[i].back();
                EXPECT_TRUE(last == u'/' || last == u' ' || last == u'-')
                    << width << ": " << lines[i].toStdString() << " | " << lines[i + 1].toStdString();
            }
        }
    }
    // One name wider than the row still shows whole, over several lines.
    const QString long_ = QStringLiteral("~/") + QString(60, u'x');
    const QStringList cut =
        CleanupReviewDelegate::wrappedLines(long_, font, metrics.horizontalAdvance(QString(20, u'x')));
    EXPECT_GE(cut.size(), 3);
    EXPECT_EQ(cut.join(QString()), long_);
}

}  // namespace CleanupReviewDelegateTest
}  // namespace tessary
