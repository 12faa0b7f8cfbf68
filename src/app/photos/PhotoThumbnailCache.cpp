#include "app/photos/PhotoThumbnailCache.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QMetaObject>
#include <QPointer>
#include <fstream>

#include "core/folder/FolderThumbnail.h"
#include "core/photos/PhotoLibraryProviding.h"

namespace tessary {
namespace {

std::filesystem::path diskFile(const std::filesystem::path& folder, const PhotoThumbnailCache::Key& key) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const std::string& part : {key.id, key.version, std::to_string(key.maxPixel)}) {
        hash.addData(QByteArrayView(part.data(), qsizetype(part.size())));
        hash.addData(QByteArrayView("\0", 1));
    }
    return folder / (hash.result().toHex().toStdString() + ".thumb");
}

std::optional<Image> readDisk(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::int32_t size[2] = {0, 0};
    if (!in.read(reinterpret_cast<char*>(size), sizeof size)) return std::nullopt;
    if (size[0] <= 0 || size[1] <= 0 || size[0] > 16384 || size[1] > 16384) return std::nullopt;
    Image image{size[0], size[1], std::vector<std::uint8_t>(std::size_t(size[0]) * std::size_t(size[1]) * 3)};
    if (!in.read(reinterpret_cast<char*>(image.rgb.data()), std::streamsize(image.rgb.size()))) return std::nullopt;
    return image;
}

void writeDisk(const std::filesystem::path& file, const Image& image) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // Written aside and renamed, so a reader never sees half a picture.
    const auto partial = std::filesystem::path(file).concat(".part");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        const std::int32_t size[2] = {image.width, image.height};
        out.write(reinterpret_cast<const char*>(size), sizeof size);
        out.write(reinterpret_cast<const char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
        if (!out) {
            out.close();
            std::filesystem::remove(partial, ec);
            return;
        }
    }
    std::filesystem::rename(partial, file, ec);
    if (ec) std::filesystem::remove(partial, ec);
}

}  // namespace

PhotoThumbnailCache::PhotoThumbnailCache(QThreadPool& pool, Loader loader, std::filesystem::path diskFolder,
                                         std::int64_t memoryBudget, QObject* parent)
    : QObject(parent),
      pool_(pool),
      loader_(std::move(loader)),
      diskFolder_(std::move(diskFolder)),
      budget_(memoryBudget) {}

std::unique_ptr<PhotoThumbnailCache> PhotoThumbnailCache::forLibrary(std::shared_ptr<PhotoLibraryProviding> library,
                                                                     QThreadPool& pool, const Environment& env) {
    Loader loader = [library](const std::string& id, int maxPixel) { return library->thumbnail(id, maxPixel); };
    return std::make_unique<PhotoThumbnailCache>(pool, std::move(loader), defaultDirectory(env));
}

std::unique_ptr<PhotoThumbnailCache> PhotoThumbnailCache::forFiles(QThreadPool& pool, std::int64_t memoryBudget) {
    Loader loader = [](const std::string& path, int maxPixel) { return FolderThumbnail::image(path, maxPixel); };
    return std::make_unique<PhotoThumbnailCache>(pool, std::move(loader), std::filesystem::path(), memoryBudget);
}

std::filesystem::path PhotoThumbnailCache::defaultDirectory(const Environment& env) {
    return env.cacheHome / "PhotoThumbnails-v1";
}

PhotoThumbnailCache::Key PhotoThumbnailCache::keyFor(const PhotoAsset& asset, int maxPixel) {
    std::string version = std::to_string(asset.byteSize) + ':' + std::to_string(asset.pixelWidth) + 'x' +
                          std::to_string(asset.pixelHeight);
    if (asset.creationDate) version += ':' + std::to_string(asset.creationDate->time_since_epoch().count());
    return {asset.localIdentifier, std::move(version), maxPixel};
}

std::shared_ptr<const Image> PhotoThumbnailCache::cached(const Key& key) {
    const auto it = memory_.find(key);
    if (it == memory_.end()) return nullptr;
    recency_.splice(recency_.begin(), recency_, it->second.position);
    return it->second.image;
}

void PhotoThumbnailCache::request(const Key& key) {
    if (memory_.contains(key) || pending_.contains(key)) return;
    pending_.insert(key);
    const QPointer<PhotoThumbnailCache> guard(this);
    const auto file = diskFolder_.empty() ? std::filesystem::path() : diskFile(diskFolder_, key);
    pool_.start([guard, key, loader = loader_, file] {
        std::optional<Image> image = file.empty() ? std::nullopt : readDisk(file);
        if (!image && loader) {
            image = loader(key.id, key.maxPixel);
            if (image && !image->empty() && !file.empty()) writeDisk(file, *image);
        }
        auto shared = image && !image->empty() ? std::make_shared<const Image>(std::move(*image)) : nullptr;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, key, shared] {
                if (!guard) return;
                guard->pending_.erase(key);
                if (shared) guard->store(key, shared);
                emit guard->loaded(key);
            },
            Qt::QueuedConnection);
    });
}

void PhotoThumbnailCache::store(const Key& key, std::shared_ptr<const Image> image) {
    const auto size = std::int64_t(image->rgb.size());
    if (size > budget_) return;
    recency_.push_front(key);
    memory_[key] = Entry{std::move(image), recency_.begin()};
    bytes_ += size;
    while (bytes_ > budget_ && !recency_.empty()) {
        const auto last = memory_.find(recency_.back());
        bytes_ -= std::int64_t(last->second.image->rgb.size());
        memory_.erase(last);
        recency_.pop_back();
    }
}

}  // namespace tessary
