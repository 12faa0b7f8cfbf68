/*
 * Paints one row of the app list straight from the model, with no child widgets. paint reads a
 * LocalApp from the index, places the fixed columns from the right edge inwards, and then runs the
 * title line from the left, shortening the name to the room that remains. Each piece moves a
 * running position that the next one starts from, so the order of the drawing steps is also the
 * layout. icon keeps its pixmaps between repaints.
 */
#include "ui/uninstall/UninstallAppRowDelegate.h"

#include <QFontMetricsF>
#include <QIcon>
#include <QPainter>

#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"
#include "ui/uninstall/UninstallPresentation.h"

namespace tessary {
namespace {

constexpr double kPad = 16;
constexpr double kIcon = 36;
constexpr double kSpacing = 14;

// A capsule of small bold text vertically centred in the row at x; its width.
double pill(QPainter& p, double x, double rowHeight, const QString& text, const QColor& ink, const QColor& fill) {
    const QFont f = Theme::Typography::system(10.5, QFont::DemiBold);
    // Eight units of space on each side: a text 40 wide gives a capsule 56 wide. Half the height
    // as corner radius makes the ends round.
    const double bw = QFontMetricsF(f).horizontalAdvance(text) + 16;
    const double bh = QFontMetricsF(f).height() + 4;
    const QRectF box(x, (rowHeight - bh) / 2, bw, bh);
    Paint::roundedRect(p, box, bh / 2, fill);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(box, Qt::AlignCenter, text);
    return bw;
}

}  // namespace

UninstallAppRowDelegate::UninstallAppRowDelegate(std::function<Date()> now, QObject* parent)
    : QStyledItemDelegate(parent), now_(std::move(now)) {}

QSize UninstallAppRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width() > 0 ? option.rect.width() : 600, kRowHeight};
}

QPixmap UninstallAppRowDelegate::icon(const LocalApp& app, int side, qreal ratio) const {
    // An empty pixmap tells paint to draw the symbol tile instead.
    if (!app.desktopApp || !app.desktopApp->iconFile) return {};
    const QString file = QString::fromStdString(app.desktopApp->iconFile->string());
    // The same file needs a separate pixmap for each screen ratio, as in "a.png@1" and "a.png@2".
    // The side is not in the key because paint asks for one size only.
    const QString key = file + QLatin1Char('@') + QString::number(ratio);
    if (const auto it = icons_.constFind(key); it != icons_.constEnd()) return *it;
    // At ratio 2 a side of 36 asks for 72 device pixels. An empty result is stored as well, so an
    // unreadable file is not tried again on every repaint.
    QPixmap pixmap = QIcon(file).pixmap(QSize(side, side), ratio);
    icons_.insert(key, pixmap);
    return pixmap;
}

void UninstallAppRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const auto app = index.data(AppRole).value<LocalApp>();
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are relative to the row's own corner; the restore at the end undoes
    // this for the next row.
    p.translate(option.rect.topLeft());
    const double w = option.rect.width();
    const double h = option.rect.height();
    if (option.state & QStyle::State_MouseOver) p.fillRect(QRectF(0, 0, w, h), Theme::surface());
    // Each row but the first draws the line above itself, so none appears over the list or below
    // its last row.
    if (index.row() > 0) p.fillRect(QRectF(kTitleStart, 0, w - kTitleStart, 1), Theme::line());

    // Icon: a desktop app's own from the icon theme, else the app symbol on
    // a tile (bundles bring no icon Linux can read).
    const QRectF icon(kPad, (h - kIcon) / 2, kIcon, kIcon);
    const qreal ratio = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;
    // The local rectangle hides the method of the same name, hence this->.
    if (const QPixmap own = this->icon(app, static_cast<int>(kIcon), ratio); !own.isNull()) {
        p.drawPixmap(icon.toRect(), own);
    } else {
        Paint::roundedRect(p, icon, 8, Theme::iconBoxBlue());
        Paint::symbol(p, icon, "app.badge", 20, Theme::blue());
    }

    // Trailing columns, right to left.
    double right = w - kPad;
    Paint::symbol(p, QRectF(right - kChevronWidth, 0, kChevronWidth, h), "chevron.right", 13, Theme::muted());
    right -= kChevronWidth;
    const QRectF size(right - kSizeWidth, 0, kSizeWidth, h);
    p.setFont(Theme::Typography::secondaryStrong());
    p.setPen(Theme::ink());
    p.drawText(size, Qt::AlignRight | Qt::AlignVCenter, Paint::qs(formatBytes(app.size)));
    right -= kSizeWidth + kSpacing;
    const QRectF lastUsed(right - kLastUsedWidth, 0, kLastUsedWidth, h);
    p.setFont(Theme::Typography::secondary());
    p.setPen(Theme::muted());
    // Without a clock function a default Date stands for the present.
    const QString used = Paint::qs(UninstallPresentation::lastUsedText(app.lastUsed, now_ ? now_() : Date{}));
    p.drawText(lastUsed, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(p.font()).elidedText(used, Qt::ElideRight, kLastUsedWidth));
    const double titleEnd = lastUsed.left() - kSpacing;

    // Title line: name, version, running badge.
    double x = kTitleStart;
    const QFont nameFont = Theme::Typography::system(14, QFont::DemiBold);
    // Keeps 140 units free for the version and badges, but gives the name at least 20: with 400
    // available it gets 260, with 150 it gets 20 and not 10.
    const QString name =
        QFontMetricsF(nameFont).elidedText(Paint::qs(app.name), Qt::ElideRight, std::max(20.0, titleEnd - x - 140));
    p.setFont(nameFont);
    p.setPen(Theme::ink());
    const double nameW = QFontMetricsF(nameFont).horizontalAdvance(name);
    p.drawText(QRectF(x, 0, nameW + 1, h), Qt::AlignLeft | Qt::AlignVCenter, name);
    // x moves on only past pieces that are drawn, so a missing version or kind leaves no gap.
    x += nameW + 8;
    if (const auto version = UninstallPresentation::versionText(app)) {
        const QFont f = Theme::Typography::system(12);
        const QString v = QFontMetricsF(f).elidedText(Paint::qs(*version), Qt::ElideRight, 90);
        p.setFont(f);
        p.setPen(Theme::muted());
        const double vw = QFontMetricsF(f).horizontalAdvance(v);
        p.drawText(QRectF(x, 0, vw + 1, h), Qt::AlignLeft | Qt::AlignVCenter, v);
        x += vw + 8;
    }
    if (const auto kind = UninstallPresentation::kindText(app)) {
        x += pill(p, x, h, Paint::qs(*kind), Theme::muted(), Theme::pillBg()) + 8;
    }
    // Last on the line, so the returned width is not needed.
    if (app.isRunning) pill(p, x, h, Paint::qs(L("uninstall.running")), Theme::amberDark(), Theme::amberBg2());
    p.restore();
}

}  // namespace tessary

#include "moc_UninstallAppRowDelegate.cpp"
