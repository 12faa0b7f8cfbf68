/*
 * Turns the item stored in a model row into wrapped texts and boxes, then either reports their
 * height or draws them. Both sizeHint and paint go through layout, so a row is measured and
 * painted by the same rules as long as both see the same width. Nothing is kept between calls.
 */
#include "ui/components/CleanupReviewDelegate.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <cmath>

#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/components/TextWrap.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

constexpr double kInset = 14;
constexpr double kGap = 16;
constexpr double kLineGap = 5;

}  // namespace

QStringList CleanupReviewDelegate::wrappedLines(const QString& text, const QFont& font, double width) {
    return TextWrap::pathLines(text, font, width);
}

// The boxes are relative to the row's top left corner; paint moves the painter there before using
// them.
struct CleanupReviewDelegate::Layout {
    QString name, path, action, size;
    // The texts as wrapped at the row's width: the name and the action by
    // their language's rules, the path only after a "/".
    QStringList nameLines, pathLines, actionLines;
    QRectF nameBox, pathBox, actionBox, sizeBox;
    double height = 0;
};

CleanupReviewDelegate::CleanupReviewDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

CleanupReviewDelegate::Layout CleanupReviewDelegate::layout(const CleanupReviewItem& item, int width) const {
    Layout l;
    l.name = Paint::qs(item.url.filename().string());
    // Without a file name, as for the root "/", the whole path stands in so the row still has a
    // title.
    if (l.name.isEmpty()) l.name = Paint::qs(item.url.string());
    l.path = Paint::qs(tildePath(item.url));
    l.action = Paint::qs(L(item.actionKey));
    l.size = Paint::qs(formatBytes(item.size));

    // The size keeps its full width; the texts wrap in what is left.
    const QFontMetricsF sizeM(Theme::Typography::monospacedDigits(Theme::Typography::body()));
    const double sizeW = std::ceil(sizeM.horizontalAdvance(l.size));
    // At a width of 600 with a size text 60 wide, 600 - 28 - 16 - 60 leaves 496 for the texts. The
    // floor of 40 keeps the wrap width positive in a very narrow row.
    const double textW = std::max(40.0, width - 2 * kInset - kGap - sizeW);
    const auto box = [&](const QFont& f, const QStringList& lines, double top) {
        return QRectF(kInset, top, textW,
                      std::ceil(TextWrap::lineStep(lines, f) * std::max<qsizetype>(1, lines.size())));
    };
    l.nameLines = TextWrap::lines(l.name, Theme::Typography::bodyStrong(), textW);
    l.pathLines = wrappedLines(l.path, Theme::Typography::path(), textW);
    l.actionLines = TextWrap::lines(l.action, Theme::Typography::secondary(), textW);
    l.nameBox = box(Theme::Typography::bodyStrong(), l.nameLines, kInset);
    l.pathBox = box(Theme::Typography::path(), l.pathLines, l.nameBox.bottom() + kLineGap);
    l.actionBox = box(Theme::Typography::secondary(), l.actionLines, l.pathBox.bottom() + kLineGap);
    l.sizeBox = QRectF(width - kInset - sizeW, kInset, sizeW, sizeM.height());
    // The extra 1 is room for the separator. With text boxes 20, 16 and 16 high, the name ends at
    // 34, the path at 55 and the action at 76, so the row is 76 + 14 + 1 = 91 high.
    l.height = l.actionBox.bottom() + kInset + 1;
    return l;
}

QSize CleanupReviewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto item = index.data(ItemRole).value<CleanupReviewItem>();
    // An option without a width yet would wrap everything at the floor, so 600 stands in.
    const int width = option.rect.width() > 0 ? option.rect.width() : 600;
    return {width, static_cast<int>(std::ceil(layout(item, width).height))};
}

void CleanupReviewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const auto item = index.data(ItemRole).value<CleanupReviewItem>();
    const Layout l = layout(item, option.rect.width());
    QPainter& p = *painter;
    // The view's painter is borrowed, so the shift, fonts and pens set here are undone before
    // returning.
    p.save();
    p.translate(option.rect.topLeft());
    p.setFont(Theme::Typography::bodyStrong());
    p.setPen(Theme::ink());
    TextWrap::draw(p, l.nameBox, l.nameLines);
    p.setFont(Theme::Typography::path());
    p.setPen(Theme::muted());
    TextWrap::draw(p, l.pathBox, l.pathLines);
    p.setFont(Theme::Typography::secondary());
    p.setPen(Theme::blueDeep());
    TextWrap::draw(p, l.actionBox, l.actionLines);
    p.setFont(Theme::Typography::monospacedDigits(Theme::Typography::body()));
    p.setPen(Theme::ink());
    p.drawText(l.sizeBox, Qt::AlignRight | Qt::AlignTop, l.size);
    p.fillRect(QRectF(0, option.rect.height() - 1, option.rect.width(), 1), Theme::line());
    p.restore();
}

}  // namespace tessary

#include "moc_CleanupReviewDelegate.cpp"
