#include "ui/photos/PhotoGridDelegate.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>

#include "ui/components/ItemFocus.h"
#include "ui/photos/PhotoGridModel.h"
#include "ui/photos/PhotoThumb.h"
#include "ui/photos/PhotoTiles.h"
#include "ui/theme/Theme.h"

namespace tessary {
namespace {

// The tile made once and kept: drawn scaled and rounded into a transparent
// pixmap, which later paints only copy.
QPixmap roundedTile(const Image& image, int side, double dpr) {
    QPixmap tile(int(side * dpr), int(side * dpr));
    tile.setDevicePixelRatio(dpr);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    PhotoThumb::paintPicture(p, QRectF(0, 0, side, side), &image, PhotoGridDelegate::kCorner);
    return tile;
}

}  // namespace

PhotoGridDelegate::PhotoGridDelegate(PhotoThumbnailCache& cache, const PhotoGridModel& model, QObject* parent)
    : QStyledItemDelegate(parent), cache_(cache), model_(model) {}

QRectF PhotoGridDelegate::tileRect(const QRect& cell) {
    const double half = kSpacing / 2.0;
    const QRectF inner = QRectF(cell).adjusted(half, half, -half, -half);
    const double side = std::max(0.0, std::min(inner.width(), inner.height()));
    return {inner.left() + (inner.width() - side) / 2, inner.top(), side, side};
}

QRectF PhotoGridDelegate::circleRect(const QRectF& tile) {
    return {tile.right() - kCircleInset - kCircle, tile.top() + kCircleInset, kCircle, kCircle};
}

QSize PhotoGridDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return option.rect.size().isValid() ? option.rect.size() : QSize(int(kThumbPoints), int(kThumbPoints));
}

void PhotoGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= model_.rowCount()) return;
    const PhotoAsset& asset = model_.asset(index.row());
    const QRectF tile = tileRect(option.rect);
    const int side = int(tile.width());
    if (side <= 0) return;
    const PhotoThumbnailCache::Key key = PhotoThumbnailCache::keyFor(asset, int(kThumbPoints * 2));
    const double dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QString pixmapKey = QStringLiteral("grid/%1/%2/%3/%4")
                                  .arg(QString::fromStdString(key.id), QString::fromStdString(key.version))
                                  .arg(side)
                                  .arg(dpr);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPixmap pixmap;
    if (!QPixmapCache::find(pixmapKey, &pixmap)) {
        if (const auto image = cache_.cached(key); image && !image->empty()) {
            pixmap = roundedTile(*image, side, dpr);
            QPixmapCache::insert(pixmapKey, pixmap);
        } else {
            cache_.request(key);
        }
    }
    if (!pixmap.isNull()) {
        painter->drawPixmap(tile.topLeft(), pixmap);
    } else {
        PhotoThumb::paintPicture(*painter, tile, nullptr, kCorner);
    }
    SelectCircle::paint(*painter, circleRect(tile), model_.isSelected(index.row()));
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (view && view->currentIndex() == index && ItemFocus::showsRing(view))
        ItemFocus::paintRing(*painter, tile, kCorner);
    painter->restore();
}

bool PhotoGridDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) return true;
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !index.isValid()) return false;
    const QRectF tile = tileRect(option.rect);
    const QPointF at = mouse->position();
    if (!tile.contains(at)) return true;
    // The circle answers a little beyond its drawing, as a finger would.
    if (circleRect(tile).adjusted(-4, -4, 4, 4).contains(at)) {
        emit toggleRequested(index.row());
    } else {
        emit openRequested(index.row());
    }
    return true;
}

}  // namespace tessary

#include "moc_PhotoGridDelegate.cpp"
