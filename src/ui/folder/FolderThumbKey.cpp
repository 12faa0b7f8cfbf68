#include "ui/folder/FolderThumbKey.h"

namespace tessary {

PhotoThumbnailCache::Key folderThumbKey(const FolderMediaFile& file, int maxPixel) {
    std::string version = std::to_string(file.size);
    if (file.modified) {
        version += ':';
        version += std::to_string(file.modified->time_since_epoch().count());
    }
    return {file.url, std::move(version), maxPixel};
}

}  // namespace tessary
