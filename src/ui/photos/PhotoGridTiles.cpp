/*
 * Draws the grid's small pictures once and serves them from the pixmap cache afterwards. Photo
 * tiles go through a single worker thread: tile starts a job, the job leaves its image in
 * finished_, and deliver turns the waiting images into pixmaps on the object's own thread before
 * it emits made. The placeholder, file names and circles are cheap enough to be drawn at once in
 * the call that asks for them. Of the members, the worker touches only finished_, under mutex_;
 * making_ and the counters stay with the object's thread.
 */
#include "ui/photos/PhotoGridTiles.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPixmapCache>
#include <cmath>

#include "ui/components/Paint.h"
#include "ui/photos/PhotoGridDelegate.h"
#include "ui/photos/PhotoThumb.h"
#include "ui/photos/PhotoTiles.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

QImage transparentImage(int side, double dpr) {
    // Rounded up, so a fractional scale never leaves the last pixel short: side 101 at a scale of
    // 1.25 is 126.25 and gives 127 pixels. The lower bound keeps a zero side from producing a null
    // image, which a painter can't open.
    const int pixels = std::max(1, int(std::ceil(side * dpr)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

}  // namespace

PhotoGridTiles::PhotoGridTiles(QObject* parent) : QObject(parent) {
    // One thread keeps up with a fast scroll (a tile is a fraction of a
    // millisecond) and leaves the cores to the decoding. It stays while the
    // view does: starting a thread again after every pause in the scrolling
    // costs the main thread more than keeping one idle.
    pool_.setMaxThreadCount(1);
    pool_.setExpiryTimeout(-1);
}

// A running job uses this object, its mutex and its list, so they must outlive it.
PhotoGridTiles::~PhotoGridTiles() { pool_.waitForDone(); }

QImage PhotoGridTiles::make(const Image& image, int side, double dpr, double corner) {
    QImage tile = transparentImage(side, dpr);
    QPainter p(&tile);
    PhotoThumb::paintPicture(p, QRectF(0, 0, side, side), &image, corner);
    return tile;
}

std::optional<QPixmap> PhotoGridTiles::tile(const QString& key, const std::string& id,
                                            std::shared_ptr<const Image> image, int side, double dpr,
                                            std::optional<double> corner) {
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    // Without a picture nothing is started or remembered, so a later call with one can still
    // begin. A key already in making_ has its job under way, and repeated paints don't queue a
    // second.
    if (!image || image->empty() || making_.contains(key)) return std::nullopt;
    making_.insert(key);
    const double cut = corner.value_or(PhotoGridDelegate::kCorner);
    // The job holds its own share of the picture, so the pixels stay alive even if the thumbnail
    // cache drops them meanwhile.
    pool_.start([this, key, id, image = std::move(image), side, dpr, cut] {
        QImage made = make(*image, side, dpr, cut);
        bool first = false;
        {
            const std::lock_guard lock(mutex_);
            // An empty list means no delivery is pending, because deliver empties it under this
            // same mutex.
            first = finished_.empty();
            finished_.push_back({key, id, std::move(made)});
        }
        // One delivery carries every tile finished before it runs.
        if (first) QMetaObject::invokeMethod(this, &PhotoGridTiles::deliver, Qt::QueuedConnection);
    });
    return std::nullopt;
}

void PhotoGridTiles::deliver() {
    std::vector<Finished> finished;
    {
        const std::lock_guard lock(mutex_);
        // Only the swap happens under the lock, so the worker isn't held up while the pixmaps are
        // built.
        finished.swap(finished_);
    }
    if (finished.empty()) return;
    std::vector<std::string> ids;
    ids.reserve(finished.size());
    for (auto& f : finished) {
        // Released so that a tile the pixmap cache throws out later can be made again under the
        // same key.
        making_.erase(f.key);
        // Adopts the picture's memory: the tile was made in the pixmap's own
        // format, so nothing is converted here.
        QPixmapCache::insert(f.key, QPixmap::fromImage(std::move(f.image), Qt::NoFormatConversion));
        ids.push_back(std::move(f.id));
    }
    madeCount_ += int(finished.size());
    ++deliveries_;
    // Emitted last: a listener that repaints straight away finds the tiles in the cache.
    emit made(ids);
}

QPixmap PhotoGridTiles::placeholder(int side, double dpr) {
    const QString key = QStringLiteral("grid/placeholder/%1/%2").arg(side).arg(dpr);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    QImage image = transparentImage(side, dpr);
    {
        // The inner block ends the painter before the image's memory is given to the pixmap.
        QPainter p(&image);
        PhotoThumb::paintPicture(p, QRectF(0, 0, side, side), nullptr, PhotoGridDelegate::kCorner);
    }
    pixmap = QPixmap::fromImage(std::move(image), Qt::NoFormatConversion);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QFont PhotoGridTiles::nameFont() { return Theme::Typography::system(12, QFont::DemiBold); }

int PhotoGridTiles::nameHeight() { return int(std::ceil(QFontMetricsF(nameFont()).lineSpacing())); }

QPixmap PhotoGridTiles::name(const QString& fileName, int width, double dpr) {
    const QColor ink = Theme::ink();
    // The ink colour is part of the key, so a change of theme draws the name anew instead of
    // finding it in the old colour.
    const QString key =
        QStringLiteral("grid/name/%1/%2/%3/%4").arg(fileName).arg(width).arg(dpr).arg(ink.rgba(), 0, 16);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    const int height = nameHeight();
    QImage image(std::max(1, int(std::ceil(width * dpr))), std::max(1, int(std::ceil(height * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setFont(nameFont());
        p.setPen(ink);
        p.drawText(QRectF(0, 0, width, height), Qt::AlignHCenter | Qt::AlignVCenter,
                   Paint::elidedFileName(fileName, nameFont(), width));
    }
    pixmap = QPixmap::fromImage(std::move(image), Qt::NoFormatConversion);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QPixmap PhotoGridTiles::circle(double diameter, bool selected, double dpr) {
    const int side = int(std::ceil(diameter));
    const QString key = QStringLiteral("grid/circle/%1/%2/%3").arg(side).arg(selected).arg(dpr);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    QImage image = transparentImage(side, dpr);
    {
        QPainter p(&image);
        SelectCircle::paint(p, QRectF(0, 0, diameter, diameter), selected);
    }
    pixmap = QPixmap::fromImage(std::move(image), Qt::NoFormatConversion);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

}  // namespace tessary
