#include "ui/photos/PhotoThumb.h"

#include <QImage>
#include <QPainter>

#include "ui/theme/Theme.h"

namespace tessary {

PhotoThumb::PhotoThumb(PhotoThumbnailCache& cache, QWidget* parent) : QWidget(parent), cache_(cache) {
    connect(&cache_, &PhotoThumbnailCache::loaded, this, [this](const PhotoThumbnailCache::Key& key) {
        if (key_ == key) display(key, cache_.cached(key));
    });
}

void PhotoThumb::setAsset(const PhotoThumbnailCache::Key& key) {
    if (key_ == key) return;
    key_ = key;
    display(key, cache_.cached(key));
    if (!image_) cache_.request(key);
}

void PhotoThumb::display(const PhotoThumbnailCache::Key& key, std::shared_ptr<const Image> image) {
    image_ = std::move(image);
    shownKey_ = image_ ? std::optional(key) : std::nullopt;
    update();
}

void PhotoThumb::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!image_) {
        painter.fillRect(rect(), Theme::muted().lighter(180));
        return;
    }
    const QImage picture(image_->rgb.data(), image_->width, image_->height, image_->width * 3, QImage::Format_RGB888);
    // Filled: the picture covers the frame, its overflow cut evenly.
    const QSizeF scaled = QSizeF(picture.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                        scaled.height());
    painter.setClipRect(rect());
    painter.drawImage(target, picture);
}

}  // namespace tessary
