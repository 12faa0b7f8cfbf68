#pragma once

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QThreadPool>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/photos/PhotoThumbnailCache.h"

namespace tessary {

// The photo grid's rounded tiles: a thumbnail scaled, filled and cut to its
// rounded square once, kept in the pixmap cache so that a paint only copies
// it. The tiles are made on a thread of their own, since scaling and cutting
// a picture costs the main thread more than a frame can spare when a row of
// thumbnails arrives at once; the tiles made meanwhile come back together in
// one `made`. Also the grid's fixed parts (the placeholder, the selection
// circles), drawn once per size.
//
// Main thread. Destroying it waits for the tile being made.
class PhotoGridTiles final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoGridTiles)

public:
    explicit PhotoGridTiles(QObject* parent = nullptr);
    ~PhotoGridTiles() override;

    // The tile under `key` (which names the picture, its size, scale and
    // corner), if made; otherwise starts making it from `image` (once) and
    // gives none. Cut with the grid's corner when no other is given.
    std::optional<QPixmap> tile(const QString& key, const std::string& id, std::shared_ptr<const Image> image, int side,
                                double dpr, std::optional<double> corner = std::nullopt);
    // The grey tile shown until the picture is there.
    static QPixmap placeholder(int side, double dpr);
    // The selection circle, chosen or not, of `diameter` points.
    static QPixmap circle(double diameter, bool selected, double dpr);
    // A tile's file name, cut to `width` points, on one line of nameHeight().
    static QPixmap name(const QString& fileName, int width, double dpr);
    static QFont nameFont();
    static int nameHeight();
    // A tile as `tile` makes it, on any thread.
    static QImage make(const Image& image, int side, double dpr, double corner);

    // How many tiles have been made, and in how many deliveries.
    int madeCount() const { return madeCount_; }
    int deliveries() const { return deliveries_; }

signals:
    // Tiles arrived for these assets.
    void made(const std::vector<std::string>& ids);

private:
    struct Finished {
        QString key;
        std::string id;
        QImage image;
    };
    void deliver();

    QThreadPool pool_;
    std::set<QString> making_;
    std::mutex mutex_;
    std::vector<Finished> finished_;  // under mutex_
    int madeCount_ = 0;
    int deliveries_ = 0;
};

}  // namespace tessary
