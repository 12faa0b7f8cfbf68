#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTest>

#include <QStandardItemModel>
#include <QStyleOptionViewItem>

#include "TextRecording.h"
#include "UiTestSupport.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "ui/components/CleanupReviewDelegate.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/PathLabel.h"
#include "ui/components/TextWrap.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace TextWrapTest {

class TextWrapTest : public ::testing::Test {
protected:
    void SetUp() override { test::uiApplication(); }
    void TearDown() override { LocalizationManager::setCurrentCode("en"); }
};

// Characters that must never begin a line: closing brackets and quotes,
// Japanese full stops and commas, small kana, the prolonged sound mark,
// closing punctuation of Latin text.
bool startsBadly(const QString& line) {
    static const QString closing =
        QStringLiteral("。、，．）」』】〕〉》・：；？！ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶー),.;:!?");
    return !line.isEmpty() && closing.contains(line.at(0));
}

double widestWord(const QString& text, const QFont& font) {
    const QFontMetricsF m(font);
    double widest = 0;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("[ \\-]")), Qt::SkipEmptyParts))
        widest = std::max(widest, m.horizontalAdvance(word + QStringLiteral(",")));
    return widest;
}

// Japanese wraps between most characters, German only between words: at
// every narrow width each line fits, none starts with a closing mark or a
// small kana, no German word is split, and the lines give the text back.
TEST_F(TextWrapTest, JapaneseAndGermanBreakOnlyWhereTheirRulesAllow) {
    struct Case {
        const char* language;
        const char* text;
    };
    const Case cases[] = {
        {"ja", "ピクチャフォルダ内の重複、似た写真、スクリーンショット、ぼやけた写真を見つけます。"},
        {"ja", "このビデオは切り取れません。「元のファイル」（コピー）はそのまま残ります。ちょっと待ってください。"},
        {"ja", "選んだフォルダ内の重複したメディアや大きなメディアを見つけます。ファイルはゴミ箱に移動します。"},
        {"de", "Diese Dateien werden in den Papierkorb verschoben, damit du sie wiederherstellen kannst."},
        {"de", "Das Video kann nicht zugeschnitten werden (die Datei ist beschädigt). Bitte versuche es erneut."},
    };
    const QFont font = Theme::Typography::secondary();
    const QFontMetricsF m(font);
    for (const auto& c : cases) {
        LocalizationManager::setCurrentCode(c.language);
        const QString text = QString::fromUtf8(c.text);
        const bool german = std::string_view(c.language) == "de";
        const double least = german ? widestWord(text, font) : 4 * m.height();
        for (const double width : {least, least + 13, least + 37, least + 61, least + 90}) {
            const QStringList lines = TextWrap::lines(text, font, width);
            SCOPED_TRACE(
                QStringLiteral("%1 at %2: [%3]").arg(c.language).arg(width).arg(lines.join("|")).toStdString());
            ASSERT_GT(lines.size(), 1);
            EXPECT_EQ(lines.join(QString()), text);
            for (qsizetype i = 0; i < lines.size(); ++i) {
                EXPECT_LE(m.horizontalAdvance(lines[i].trimmed()), width);
                EXPECT_FALSE(startsBadly(lines[i])) << "line " << i;
                // A German line ends after a space or a hyphen, never inside
                // a word.
                if (german && i + 1 < lines.size()) {
                    EXPECT_TRUE(lines[i].endsWith(QLatin1Char(' ')) || lines[i].endsWith(QLatin1Char('-')))
                        << "line " << i;
                }
            }
            // A two-line label wraps by the same rules, cutting only what
            // exceeds its second line.
            ElidedLabel label(text, font, Qt::black, 2);
            label.resize(static_cast<int>(width), label.height());
            const QStringList shown = label.shownLines();
            ASSERT_EQ(shown.size(), 2);
            if (lines.size() == 2) {
                EXPECT_EQ(shown, lines);
            }
            for (const QString& line : shown) EXPECT_FALSE(startsBadly(line));
            EXPECT_TRUE(lines.size() == 2 || shown.join(QString()).contains(QChar(0x2026)));
        }
    }
}

// A path is cut only after one of its "/", never at its spaces and with
// nothing added; a sentence around it wraps by its own rules. The folder
// symbol sits on the first line's centre, however many lines follow.
TEST_F(TextWrapTest, APathBreaksOnlyAfterASlashWithItsSymbolOnTheFirstLine) {
    LocalizationManager::setCurrentCode("ja");
    const QFont font = Theme::Typography::secondary();
    const QString path = QStringLiteral("~/Pictures/2023 Holiday/Beach Day 1/Best of the week");
    const QString sentence = QStringLiteral("ライブラリフォルダ：") + path;
    for (const QString& text : {path, sentence}) {
        for (const int width : {150, 190, 260}) {
            PathLabel label({}, font, Qt::black);
            label.setText(text, path);
            label.setSymbol("folder", 13, Qt::gray);
            label.resize(width, label.heightForWidth(width));
            const QStringList lines = label.shownLines();
            SCOPED_TRACE(QStringLiteral("%1: [%2]").arg(width).arg(lines.join("|")).toStdString());
            ASSERT_GT(lines.size(), 1);
            EXPECT_EQ(lines.join(QString()), text);
            const qsizetype pathStart = text.size() - path.size();
            qsizetype end = 0;
            for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
                end += lines[i].size();
                // Inside the path, only after a slash.
                if (end > pathStart) {
                    EXPECT_EQ(text.at(end - 1), QLatin1Char('/')) << "line " << i;
                }
                EXPECT_FALSE(startsBadly(lines[i + 1]));
            }
            EXPECT_NEAR(label.symbolRect().center().y(), label.firstLineRect().center().y(), 0.5);
            EXPECT_LE(label.symbolRect().bottom(), label.firstLineRect().bottom() + 0.5);
            EXPECT_GE(label.height(), static_cast<int>(lines.size() * label.firstLineRect().height()));
        }
    }
    // Kept to two lines, a deep path loses its middle, not its ends.
    PathLabel deep(path + QStringLiteral("/Family/Grandparents/Afternoon"), font, Qt::black);
    deep.setMaxLines(2);
    deep.resize(150, deep.heightForWidth(150));
    const QStringList shown = deep.shownLines();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.front().startsWith(QStringLiteral("~/")));
    EXPECT_TRUE(shown.back().endsWith(QStringLiteral("Afternoon")));
    EXPECT_TRUE(shown.join(QString()).contains(QChar(0x2026)));
}

// What the screens draw: a review row's sentence and a several-line label
// in Japanese break by the rules at every narrow width, and the row's path
// (spaces in its folder names) only after a "/".
TEST_F(TextWrapTest, PaintedRowsAndLabelsBreakByTheRulesAndPathsAfterASlash) {
    LocalizationManager::setCurrentCode("ja");
    const QString sentence = QString::fromStdString(L("folder.review.impact"));
    const QString path = QStringLiteral("/data/Pictures/2023 Holiday/Beach Day 1/IMG 0001 final.jpg");
    CleanupReviewDelegate delegate;
    QStandardItemModel model;
    auto* row = new QStandardItem;
    row->setData(QVariant::fromValue(CleanupReviewItem{path.toStdString(), 1234, "folder.review.impact"}),
                 CleanupReviewDelegate::ItemRole);
    model.appendRow(row);
    const QString pathFamily = Theme::Typography::path().family();
    for (int width = 270; width <= 390; width += 15) {
        SCOPED_TRACE(width);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, width, delegate.sizeHint(option, model.index(0, 0)).height());
        test::TextRecordingDevice device;
        {
            QPainter p(&device);
            delegate.paint(&p, option, model.index(0, 0));
        }
        std::vector<test::DrawnText> pathTexts;
        std::vector<test::DrawnText> otherTexts;
        for (const auto& t : device.engine.texts) (t.font.family() == pathFamily ? pathTexts : otherTexts).push_back(t);
        const auto pathLines = test::drawnLines(pathTexts);
        ASSERT_GT(pathLines.size(), 1u);
        QString joined;
        for (std::size_t i = 0; i < pathLines.size(); ++i) {
            joined += pathLines[i].text;
            if (i + 1 < pathLines.size()) {
                EXPECT_TRUE(pathLines[i].text.endsWith(QLatin1Char('/'))) << pathLines[i].text.toStdString();
            }
        }
        EXPECT_EQ(joined, path);
        for (const auto& line : test::drawnLines(otherTexts)) {
            EXPECT_FALSE(startsBadly(line.text)) << line.text.toStdString();
        }
        EXPECT_LE(option.rect.height(), 400);
    }
    for (int width = 90; width <= 200; width += 11) {
        SCOPED_TRACE(width);
        ElidedLabel label(sentence, Theme::Typography::secondary(), Qt::black, 6);
        label.resize(width, label.height());
        test::TextRecordingDevice device;
        label.render(&device);
        const auto lines = test::drawnLines(device.engine.texts);
        ASSERT_GT(lines.size(), 2u);
        for (const auto& line : lines) EXPECT_FALSE(startsBadly(line.text)) << line.text.toStdString();
    }
}

}  // namespace TextWrapTest
}  // namespace tessary
