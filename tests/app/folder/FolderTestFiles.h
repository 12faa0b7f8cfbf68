#pragma once

#include <cstdint>
#include <string>

#include "core/folder/FolderModels.h"

namespace tessary::FolderTestFiles {

// A file of a fake scan's result: its path, size and whether it is a video.
inline FolderMediaFile file(std::string url, std::int64_t size, bool video = false) {
    FolderMediaFile f;
    f.url = std::move(url);
    f.size = size;
    f.isVideo = video;
    return f;
}

}  // namespace tessary::FolderTestFiles
