#pragma once

#include <QPointer>
#include <QTimer>
#include <optional>
#include <set>
#include <vector>

#include "app/photos/PhotoThumbnailCache.h"
#include "core/folder/FolderModels.h"

namespace tessary {

// Thumbnails of folder files are decoded at twice the side they are drawn
// at, so that they stay sharp on a high-density screen.
inline constexpr int kFolderThumbPixels = 236;

// The cache key of a folder file's thumbnail: its path, and its size and
// change time as the version, so that a file changed since the scan is
// decoded again.
PhotoThumbnailCache::Key folderThumbKey(const FolderMediaFile& file, int maxPixel = kFolderThumbPixels);

// The pictures a list's last paint found missing, asked for once scrolling
// pauses so that a fast scroll does not queue every row it passed. A file
// whose picture could not be made is not asked for again and keeps the
// list's stand-in. Loaded pictures (of `maxPixel` only, when given) repaint
// the list.
class FolderThumbRequests {
public:
    FolderThumbRequests(PhotoThumbnailCache& cache, QAbstractScrollArea& list,
                        std::optional<int> maxPixel = std::nullopt);

    void paintBegins() { wanted_.clear(); }
    void paintEnded();
    // A row painted without its picture.
    void missing(const PhotoThumbnailCache::Key& key);
    void requestNow();

private:
    QAbstractScrollArea& list_;
    QPointer<PhotoThumbnailCache> cache_;
    std::vector<PhotoThumbnailCache::Key> wanted_;
    std::set<PhotoThumbnailCache::Key> undecodable_;
    QTimer timer_;
};

}  // namespace tessary
