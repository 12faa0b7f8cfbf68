#pragma once

#include <QStyledItemDelegate>

#include "app/photos/PhotoThumbnailCache.h"

namespace tessary {

class PhotoGridModel;
class PhotoGridTiles;

// Paints one cell of the photo grid: the thumbnail filled into a rounded
// square with the selection circle in its top-trailing corner and the file's
// name under it. It asks the
// cache only for the cells it paints, so only the visible photos are drawn
// from the library, and paints only pixmaps made beforehand: the rounded
// tiles (made off the main thread, see PhotoGridTiles), the placeholder and
// the circles, so that a frame of a fast scroll only copies pixels. A click
// on the circle asks for a toggle, anywhere else on the tile for the
// preview.
class PhotoGridDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoGridDelegate)

public:
    // The thumbnail's point size the cache draws for (at twice that in pixels).
    static constexpr double kThumbPoints = 152;
    static constexpr int kSpacing = 12;
    static constexpr double kCircle = 22;
    static constexpr double kCircleInset = 8;
    static constexpr double kCorner = 10;
    static constexpr int kNameGap = 6;
    // A cell's height for its width: the square tile and the name under it.
    static int cellHeight(int width);

    PhotoGridDelegate(PhotoThumbnailCache& cache, const PhotoGridModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The tile within a cell, and its circle.
    static QRectF tileRect(const QRect& cell);
    static QRectF circleRect(const QRectF& tile);
    // Where the rounded tiles are made; `made` says which cells to repaint.
    PhotoGridTiles& tiles() const { return *tiles_; }

signals:
    void openRequested(int row);
    void toggleRequested(int row);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    PhotoThumbnailCache& cache_;
    const PhotoGridModel& model_;
    PhotoGridTiles* tiles_;
};

}  // namespace tessary
