#pragma once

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

}  // namespace tessary
