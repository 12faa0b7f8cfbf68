#pragma once

#include <optional>
#include <string>

#include "platform/image/Image.h"

namespace tessary::FolderThumbnail {

// The picture of one file of a scanned folder, fitted into a maxPixel
// square: a photo decoded at reduced scale and turned upright, a video's
// first frame with its rotation applied (a portrait clip comes out taller
// than wide). None when the file cannot be read or decoded. Any thread; the
// file's kind is told by its name, as the scan tells it.
[[nodiscard]] std::optional<Image> image(const std::string& path, int maxPixel);

}  // namespace tessary::FolderThumbnail
