#pragma once

#include <QObject>
#include <QThreadPool>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/photos/PhotoModels.h"
#include "core/support/Environment.h"
#include "platform/UniqueFd.h"
#include "platform/image/Image.h"

namespace tessary {

class PhotoLibraryProviding;

// The thumbnails of the Photos screens: drawn from the photo library on the
// work pool at reduced size, kept in memory up to a byte budget (least
// recently used go first) and on disk under the cache folder, so that a
// paint never waits for a decode. A key carries the asset's version: a
// changed asset gets a new key, so neither cache can hand back its old
// picture.
//
// Main thread; the loads run on the pool and report back through `loaded`.
// An empty disk folder keeps the pictures in memory only. The disk folder
// is the program's own: made 0700 and held open from the start, so that its
// files are named through it; a folder found there that is a link or
// another user's is not used (the pictures stay in memory). What is in it is
// still outside input: a file is read only when it is a regular one, not a
// link, and its declared size matches its length and the key's size.
class PhotoThumbnailCache final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoThumbnailCache)

public:
    // pool: the asset drawn into a maxPixel square; none when it cannot be.
    using Loader = std::function<std::optional<Image>(const std::string& id, int maxPixel)>;

    struct Key {
        std::string id;
        std::string version;  // changes whenever the asset's content does
        int maxPixel = 0;
        auto operator<=>(const Key&) const = default;
    };

    static constexpr std::int64_t kMemoryBudget = std::int64_t(64) << 20;

    PhotoThumbnailCache(QThreadPool& pool, Loader loader, std::filesystem::path diskFolder,
                        std::int64_t memoryBudget = kMemoryBudget, QObject* parent = nullptr);

    // The thumbnails of `library`, kept on disk in the environment's cache
    // folder.
    static std::unique_ptr<PhotoThumbnailCache> forLibrary(std::shared_ptr<PhotoLibraryProviding> library,
                                                           QThreadPool& pool, const Environment& env);
    static std::filesystem::path defaultDirectory(const Environment& env);
    // The name of a key's picture in the disk folder.
    static std::string diskName(const Key& key);
    // The thumbnails of the files of a scanned folder: the key's id is the
    // file's path, its version tells a changed file apart. Kept in memory
    // only; pictures of the user's own folders are never written to disk.
    static std::unique_ptr<PhotoThumbnailCache> forFiles(QThreadPool& pool, std::int64_t memoryBudget = kMemoryBudget);
    // The key of an asset as a scan reported it: its size and dimensions
    // stand for its version, as the screens know no more of it.
    static Key keyFor(const PhotoAsset& asset, int maxPixel);

    // The picture in memory, if any; never blocks.
    std::shared_ptr<const Image> cached(const Key& key);
    // Starts loading a key not in memory and not already on its way.
    void request(const Key& key);
    std::int64_t memoryBytes() const { return bytes_; }

signals:
    // A load finished (with or without a picture).
    void loaded(const tessary::PhotoThumbnailCache::Key& key);

private:
    void store(const Key& key, std::shared_ptr<const Image> image);

    QThreadPool& pool_;
    Loader loader_;
    std::shared_ptr<const UniqueFd> disk_;  // none: memory only
    std::int64_t budget_;
    std::int64_t bytes_ = 0;
    std::list<Key> recency_;  // most recent first
    struct Entry {
        std::shared_ptr<const Image> image;
        std::list<Key>::iterator position;
    };
    std::map<Key, Entry> memory_;
    std::set<Key> pending_;
};

}  // namespace tessary
