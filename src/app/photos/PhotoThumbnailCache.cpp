#include "app/photos/PhotoThumbnailCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <cerrno>

#include "core/folder/FolderThumbnail.h"
#include "core/photos/PhotoLibraryProviding.h"
#include "core/support/Uuid.h"

namespace tessary {
namespace {

// No thumbnail is larger on a side; a file declaring more is not a
// thumbnail of this program.
constexpr int kLargestSide = 4096;
constexpr std::size_t kHeaderBytes = 2 * sizeof(std::int32_t);

int largestSide(const PhotoThumbnailCache::Key& key) {
    return key.maxPixel > 0 ? std::min(key.maxPixel, kLargestSide) : kLargestSide;
}

// The folder, made if missing, held open. Only a real folder of this user
// is used, and only once nobody else may enter it: one that an earlier
// version made with the usual permissions is closed up.
std::shared_ptr<const UniqueFd> openCacheFolder(const std::filesystem::path& folder) {
    if (folder.empty()) return nullptr;
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return nullptr;
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return nullptr;
    if ((st.st_mode & 07077) != 0 && ::fchmod(fd.get(), 0700) != 0) return nullptr;
    return std::make_shared<const UniqueFd>(std::move(fd));
}

bool readAll(int fd, std::uint8_t* into, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, into, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        size -= std::size_t(n);
        at += n;
    }
    return true;
}

bool writeAll(int fd, const void* from, std::size_t size) {
    const auto* p = static_cast<const char*>(from);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

// A stored picture: its width and height, then its pixels. Only a regular
// file is opened (a FIFO would block the read, a link leads elsewhere), and
// nothing is allocated until the declared size agrees with the file's
// length and the key's size.
std::optional<Image> readDisk(int folder, const std::string& name, int largest) {
    UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::int32_t size[2] = {0, 0};
    if (!readAll(fd.get(), reinterpret_cast<std::uint8_t*>(size), sizeof size, 0)) return std::nullopt;
    if (size[0] <= 0 || size[1] <= 0 || size[0] > largest || size[1] > largest) return std::nullopt;
    const std::size_t pixelBytes = std::size_t(size[0]) * std::size_t(size[1]) * 3;
    if (st.st_size != off_t(kHeaderBytes + pixelBytes)) return std::nullopt;
    Image image{size[0], size[1], std::vector<std::uint8_t>(pixelBytes)};
    if (!readAll(fd.get(), image.rgb.data(), pixelBytes, off_t(kHeaderBytes))) return std::nullopt;
    return image;
}

// Written under a fresh name of its own, created exclusively and never
// through a link, then renamed into place, so that a reader never sees half
// a picture and nothing planted in the folder is written through. Not
// synced: a picture torn by a crash fails the length check and is drawn
// again.
void writeDisk(int folder, const std::string& name, const Image& image, int largest) {
    if (image.width > largest || image.height > largest) return;
    const std::string partial = name + '.' + Uuid::random().text() + ".part";
    UniqueFd fd(::openat(folder, partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return;
    const std::int32_t size[2] = {image.width, image.height};
    const bool written =
        writeAll(fd.get(), size, sizeof size) && writeAll(fd.get(), image.rgb.data(), image.rgb.size());
    if (fd.closeChecked() != 0 || !written || ::renameat(folder, partial.c_str(), folder, name.c_str()) != 0)
        ::unlinkat(folder, partial.c_str(), 0);
}

}  // namespace

PhotoThumbnailCache::PhotoThumbnailCache(QThreadPool& pool, Loader loader, std::filesystem::path diskFolder,
                                         std::int64_t memoryBudget, QObject* parent)
    : QObject(parent),
      pool_(pool),
      loader_(std::move(loader)),
      disk_(openCacheFolder(diskFolder)),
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

std::string PhotoThumbnailCache::diskName(const Key& key) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const std::string& part : {key.id, key.version, std::to_string(key.maxPixel)}) {
        hash.addData(QByteArrayView(part.data(), qsizetype(part.size())));
        hash.addData(QByteArrayView("\0", 1));
    }
    return hash.result().toHex().toStdString() + ".thumb";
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
    pool_.start([guard, key, loader = loader_, disk = disk_] {
        const std::string name = disk ? diskName(key) : std::string();
        std::optional<Image> image = disk ? readDisk(disk->get(), name, largestSide(key)) : std::nullopt;
        if (!image && loader) {
            image = loader(key.id, key.maxPixel);
            if (image && !image->empty() && disk) writeDisk(disk->get(), name, *image, largestSide(key));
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

#include "moc_PhotoThumbnailCache.cpp"
