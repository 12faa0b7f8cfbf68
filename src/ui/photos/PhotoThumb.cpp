/*
 * Shows one cached thumbnail and swaps it in when the cache reports it loaded. setAsset()
 * remembers the wanted key, takes what the cache already holds and otherwise requests it; the
 * loaded signal later leads to the same display() call. Painting is a static function without
 * widget state, so other painters can share the exact look.
 */
#include "ui/photos/PhotoThumb.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ui/theme/Theme.h"

namespace tessary {

PhotoThumb::PhotoThumb(PhotoThumbnailCache& cache, QWidget* parent) : QWidget(parent), cache_(cache) {
    connect(&cache_, &PhotoThumbnailCache::loaded, this, [this](const PhotoThumbnailCache::Key& key) {
        // The cache's signal reaches all thumbs that listen to it, so keys other than the wanted
        // one are passed over.
        if (key_ == key) display(key, cache_.cached(key));
    });
}

void PhotoThumb::setAsset(const PhotoThumbnailCache::Key& key) {
    // Setting the same key again neither repaints nor sends a second request.
    if (key_ == key) return;
    key_ = key;
    // Called even when the cache has nothing yet: a null picture clears the previous asset's image
    // before the request goes out.
    display(key, cache_.cached(key));
    if (!image_) cache_.request(key);
}

void PhotoThumb::display(const PhotoThumbnailCache::Key& key, std::shared_ptr<const Image> image) {
    image_ = std::move(image);
    shownKey_ = image_ ? std::optional(key) : std::nullopt;
    update();
}

void PhotoThumb::setCorner(double radius) {
    corner_ = radius;
    update();
}

void PhotoThumb::paintPicture(QPainter& painter, const QRectF& frame, const Image* image, double corner) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(frame, corner, corner);
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.fillRect(frame, colorFromHex(0xE2E8F0));
    if (image && image->width > 0 && image->height > 0) {
        // QImage only wraps the pixels here, so image must stay alive until the drawing is done.
        // The row length is passed because these rows are packed, while QImage would otherwise
        // expect them padded to four bytes.
        const QImage picture(image->rgb.data(), image->width, image->height, image->width * 3, QImage::Format_RGB888);
        // Filled: the picture covers the frame, its overflow cut evenly.
        const QSizeF scaled = QSizeF(picture.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        // A picture of 104×78 in a 52×52 frame scales to about 69.3×52, so some 8.7 points are cut
        // off on the left and on the right.
        const QRectF target(frame.center().x() - scaled.width() / 2, frame.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        painter.drawImage(target, picture);
        paintHairline(painter, frame, corner);
    }
    painter.restore();
}

void PhotoThumb::paintHairline(QPainter& painter, const QRectF& frame, double corner) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::black(0.12), 1));
    painter.setBrush(Qt::NoBrush);
    // Moving the line in by half its width keeps it inside the clip and on whole pixels; the
    // radius shrinks by the same half to stay concentric, but not below 0.
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, corner - 0.5),
                            std::max(0.0, corner - 0.5));
    painter.restore();
}

void PhotoThumb::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPicture(painter, QRectF(rect()), image_.get(), corner_);
}

}  // namespace tessary

#include "moc_PhotoThumb.cpp"
