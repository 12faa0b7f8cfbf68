/*
 * Decodes the requested preview on the pool and publishes the outcome through one signal. Each
 * load() takes a new generation number, which its queued continuation compares with the current
 * one before touching the picture; cancel() outdates pending results by the same counter.
 */
#include "app/photos/PhotoPreviewLoader.h"

#include <QtConcurrent/QtConcurrentRun>

#include "app/QueuedContinuation.h"
#include "core/photos/PhotoLibraryProviding.h"

namespace tessary {

PhotoPreviewLoader::PhotoPreviewLoader(Decoder decoder, QThreadPool& pool, QObject* parent)
    : QObject(parent), decoder_(std::move(decoder)), pool_(pool) {}

PhotoPreviewLoader::Decoder PhotoPreviewLoader::libraryDecoder(std::shared_ptr<PhotoLibraryProviding> library) {
    return [library = std::move(library)](const std::string& id, int maxPixel) -> std::optional<Image> {
        if (!library) return std::nullopt;
        return library->thumbnail(id, maxPixel);
    };
}

void PhotoPreviewLoader::load(const std::string& id, int maxPixel) {
    if (id == id_ && maxPixel == maxPixel_) return;
    id_ = id;
    maxPixel_ = maxPixel;
    const std::uint64_t generation = ++generation_;
    runQueued(
        &pool_, this,
        [decoder = decoder_, id, maxPixel] {
            // Works on captured copies, so the pool thread reads no member that a later load() may
            // be changing.
            std::optional<Image> image = decoder ? decoder(id, maxPixel) : std::nullopt;
            return image ? std::make_shared<const Image>(std::move(*image)) : std::shared_ptr<const Image>();
        },
        [this, generation, id](std::shared_ptr<const Image> image) {
            // If A was asked for as generation 1 and B as 2, A's late result carries 1 and ends
            // here.
            if (generation != generation_) return;
            image_ = std::move(image);
            imageID_ = image_ ? id : std::string();
            emit imageChanged();
        },
        [](const std::string&) { return std::shared_ptr<const Image>(); });
}

void PhotoPreviewLoader::cancel() {
    ++generation_;
    // Without this reset, load() would take the same asset as already requested and return early.
    id_.clear();
    maxPixel_ = 0;
}

}  // namespace tessary

#include "moc_PhotoPreviewLoader.cpp"
