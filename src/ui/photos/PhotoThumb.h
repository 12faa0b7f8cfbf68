#pragma once

#include <QWidget>
#include <optional>

class QPainter;

#include "app/photos/PhotoThumbnailCache.h"

namespace tessary {

// One asset's thumbnail, filled to its frame and clipped; a soft grey until
// the picture is there. It asks the cache and paints what the cache holds
// for its current key only, so a picture that arrives for an asset it no
// longer shows, or for an older version of it, never appears.
class PhotoThumb final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoThumb)

public:
    explicit PhotoThumb(PhotoThumbnailCache& cache, QWidget* parent = nullptr);

    void setCorner(double radius);
    // A picture (or the placeholder, for none) filled into `frame` and
    // clipped to its rounded corners; item delegates draw with it too.
    static void paintPicture(QPainter& painter, const QRectF& frame, const Image* image, double corner);
    // The hairline around a drawn picture, so that a white photo keeps its
    // edge on a white page; a dark one hides it.
    static void paintHairline(QPainter& painter, const QRectF& frame, double corner);

    void setAsset(const PhotoThumbnailCache::Key& key);
    // The key whose picture is painted; none while the placeholder shows.
    std::optional<PhotoThumbnailCache::Key> shownKey() const { return shownKey_; }
    const Image* shownImage() const { return image_.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void display(const PhotoThumbnailCache::Key& key, std::shared_ptr<const Image> image);

    PhotoThumbnailCache& cache_;
    double corner_ = 10;
    std::optional<PhotoThumbnailCache::Key> key_;
    std::shared_ptr<const Image> image_;
    std::optional<PhotoThumbnailCache::Key> shownKey_;
};

}  // namespace tessary
