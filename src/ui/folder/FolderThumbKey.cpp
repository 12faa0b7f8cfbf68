#include "ui/folder/FolderThumbKey.h"

#include <QAbstractScrollArea>

namespace tessary {

PhotoThumbnailCache::Key folderThumbKey(const FolderMediaFile& file, int maxPixel) {
    std::string version = std::to_string(file.size);
    if (file.modified) {
        version += ':';
        version += std::to_string(file.modified->time_since_epoch().count());
    }
    return {file.url, std::move(version), maxPixel};
}

FolderThumbRequests::FolderThumbRequests(PhotoThumbnailCache& cache, QAbstractScrollArea& list,
                                         std::optional<int> maxPixel)
    : list_(list), cache_(&cache) {
    timer_.setSingleShot(true);
    timer_.setInterval(60);
    QObject::connect(&timer_, &QTimer::timeout, &list, [this] { requestNow(); });
    QObject::connect(&cache, &PhotoThumbnailCache::loaded, &list,
                     [this, maxPixel](const PhotoThumbnailCache::Key& key) {
                         if (maxPixel && key.maxPixel != *maxPixel) return;
                         if (cache_ && !cache_->cached(key)) undecodable_.insert(key);
                         list_.viewport()->update();
                     });
}

void FolderThumbRequests::paintEnded() {
    if (!wanted_.empty()) timer_.start();
}

void FolderThumbRequests::missing(const PhotoThumbnailCache::Key& key) {
    if (!undecodable_.contains(key)) wanted_.push_back(key);
}

void FolderThumbRequests::requestNow() {
    // A list taken off screen asks for nothing; its cache may be gone.
    if (!list_.isVisible() || !cache_) return;
    // The keys were gathered at the last paint: a file that failed to decode
    // since then is not asked for again.
    for (const auto& key : wanted_)
        if (!undecodable_.contains(key)) cache_->request(key);
}

}  // namespace tessary
