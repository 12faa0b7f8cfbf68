#include "ui/photos/PhotoGridDelegate.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "ui/components/ItemFocus.h"
#include "ui/components/Paint.h"
#include "ui/photos/PhotoAssetText.h"
#include "ui/photos/PhotoGridModel.h"
#include "ui/photos/PhotoGridTiles.h"
#include "ui/photos/PhotoTiles.h"
#include "ui/theme/Theme.h"

namespace tessary {

PhotoGridDelegate::PhotoGridDelegate(PhotoThumbnailCache& cache, const PhotoGridModel& model, QObject* parent)
    : QStyledItemDelegate(parent), cache_(cache), model_(model), tiles_(new PhotoGridTiles(this)) {}

QRectF PhotoGridDelegate::tileRect(const QRect& cell) {
    const double half = kSpacing / 2.0;
    const QRectF inner = QRectF(cell).adjusted(half, half, -half, -half);
    // Under the tile, its file's name: screenshots and blurry photos are
    // told apart by their names as much as by their pictures.
    const double side =
        std::max(0.0, std::min(inner.width(), inner.height() - kNameGap - PhotoGridTiles::nameHeight()));
    // On whole pixels, so that painting the tile is a plain copy.
    return {std::round(inner.left() + (inner.width() - side) / 2), inner.top(), std::floor(side), std::floor(side)};
}

int PhotoGridDelegate::cellHeight(int width) { return width + kNameGap + PhotoGridTiles::nameHeight(); }

QRectF PhotoGridDelegate::circleRect(const QRectF& tile) {
    return {tile.right() - kCircleInset - kCircle, tile.top() + kCircleInset, kCircle, kCircle};
}

QSize PhotoGridDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return option.rect.size().isValid() ? option.rect.size() : QSize(int(kThumbPoints), cellHeight(int(kThumbPoints)));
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
    // Only copies of pixmaps made beforehand, at whole pixels and without
    // smoothing (which Qt turns on by default and which sends even a plain
    // copy through the raster engine's slow path, spread over threads and
    // waited for, cell by cell).
    auto image = cache_.cached(key);
    if (!image) cache_.request(key);
    const auto made = tiles_->tile(pixmapKey, key.id, std::move(image), side, dpr);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawPixmap(tile.topLeft(), made ? *made : PhotoGridTiles::placeholder(side, dpr));
    painter->drawPixmap(circleRect(tile).topLeft(),
                        PhotoGridTiles::circle(kCircle, model_.isSelected(index.row()), dpr));
    painter->drawPixmap(QPointF(tile.left(), tile.bottom() + kNameGap),
                        PhotoGridTiles::name(Paint::qs(PhotoAssetText::name(asset)), side, dpr));
    painter->restore();
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (view && view->currentIndex() == index && ItemFocus::showsRing(view)) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        ItemFocus::paintRing(*painter, tile, kCorner);
        painter->restore();
    }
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
