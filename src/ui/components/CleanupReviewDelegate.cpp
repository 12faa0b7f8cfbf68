#include "ui/components/CleanupReviewDelegate.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

constexpr double kInset = 14;
constexpr double kGap = 16;
constexpr double kLineGap = 5;

// Breaks where the language allows (after a folder's slash, at a space or a
// hyphen) and inside a word only when the word alone is wider than the row.
QTextOption wrapOption() {
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

}  // namespace

QStringList CleanupReviewDelegate::wrappedLines(const QString& text, const QFont& font, double width) {
    QTextLayout layout(text, font);
    layout.setTextOption(wrapOption());
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

struct CleanupReviewDelegate::Layout {
    QString name, path, action, size;
    QRectF nameBox, pathBox, actionBox, sizeBox;
    double height = 0;
};

CleanupReviewDelegate::CleanupReviewDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

CleanupReviewDelegate::Layout CleanupReviewDelegate::layout(const CleanupReviewItem& item, int width) const {
    Layout l;
    l.name = Paint::qs(item.url.filename().string());
    if (l.name.isEmpty()) l.name = Paint::qs(item.url.string());
    l.path = Paint::qs(tildePath(item.url));
    l.action = Paint::qs(L(item.actionKey));
    l.size = Paint::qs(formatBytes(item.size));

    // The size keeps its full width; the texts wrap in what is left.
    const QFontMetricsF sizeM(Theme::Typography::monospacedDigits(Theme::Typography::body()));
    const double sizeW = std::ceil(sizeM.horizontalAdvance(l.size));
    const double textW = std::max(40.0, width - 2 * kInset - kGap - sizeW);
    const auto box = [&](const QFont& f, const QString& text, double top) {
        const auto lines = static_cast<double>(std::max<qsizetype>(1, wrappedLines(text, f, textW).size()));
        return QRectF(kInset, top, textW, std::ceil(lines * QFontMetricsF(f).lineSpacing()));
    };
    l.nameBox = box(Theme::Typography::bodyStrong(), l.name, kInset);
    l.pathBox = box(Theme::Typography::path(), l.path, l.nameBox.bottom() + kLineGap);
    l.actionBox = box(Theme::Typography::secondary(), l.action, l.pathBox.bottom() + kLineGap);
    l.sizeBox = QRectF(width - kInset - sizeW, kInset, sizeW, sizeM.height());
    l.height = l.actionBox.bottom() + kInset + 1;
    return l;
}

QSize CleanupReviewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto item = index.data(ItemRole).value<CleanupReviewItem>();
    const int width = option.rect.width() > 0 ? option.rect.width() : 600;
    return {width, static_cast<int>(std::ceil(layout(item, width).height))};
}

void CleanupReviewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const auto item = index.data(ItemRole).value<CleanupReviewItem>();
    const Layout l = layout(item, option.rect.width());
    QPainter& p = *painter;
    p.save();
    p.translate(option.rect.topLeft());
    p.setFont(Theme::Typography::bodyStrong());
    p.setPen(Theme::ink());
    p.drawText(l.nameBox, l.name, wrapOption());
    p.setFont(Theme::Typography::path());
    p.setPen(Theme::muted());
    p.drawText(l.pathBox, l.path, wrapOption());
    p.setFont(Theme::Typography::secondary());
    p.setPen(Theme::blueDeep());
    p.drawText(l.actionBox, l.action, wrapOption());
    p.setFont(Theme::Typography::monospacedDigits(Theme::Typography::body()));
    p.setPen(Theme::ink());
    p.drawText(l.sizeBox, Qt::AlignRight | Qt::AlignTop, l.size);
    p.fillRect(QRectF(0, option.rect.height() - 1, option.rect.width(), 1), Theme::line());
    p.restore();
}

}  // namespace tessary

#include "moc_CleanupReviewDelegate.cpp"
