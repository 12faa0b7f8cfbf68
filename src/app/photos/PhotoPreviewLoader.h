#pragma once

#include <QObject>
#include <QThreadPool>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/image/Image.h"

namespace tessary {

class PhotoLibraryProviding;

// The large picture of the Photos preview: one asset decoded on a pool at the
// size the screen shows it, upright. Only the newest request counts: a
// result that comes back after another asset was asked for is dropped, so
// paging quickly never shows an earlier photo late. The picture shown stays
// until the next one is there (an asset that cannot be drawn clears it).
// Nothing is kept beyond the current picture.
//
// Main thread; decodes run on the pool and report back queued.
class PhotoPreviewLoader final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoPreviewLoader)

public:
    // pool: the asset fitted into a maxPixel square; none when it cannot be.
    using Decoder = std::function<std::optional<Image>(const std::string& id, int maxPixel)>;

    PhotoPreviewLoader(Decoder decoder, QThreadPool& pool, QObject* parent = nullptr);
    // Through the library's own renderer.
    static Decoder libraryDecoder(std::shared_ptr<PhotoLibraryProviding> library);

    // Asks for `id` at `maxPixel`; the same request again does nothing.
    void load(const std::string& id, int maxPixel);
    // Drops whatever is on its way.
    void cancel();

    const std::string& requestedID() const { return id_; }
    // The picture of the last finished request, if any.
    const std::shared_ptr<const Image>& image() const { return image_; }
    // The asset `image()` shows.
    const std::string& imageID() const { return imageID_; }

signals:
    void imageChanged();

private:
    Decoder decoder_;
    QThreadPool& pool_;
    std::string id_;
    int maxPixel_ = 0;
    std::uint64_t generation_ = 0;
    std::shared_ptr<const Image> image_;
    std::string imageID_;
};

}  // namespace tessary
