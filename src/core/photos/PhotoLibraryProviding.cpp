#include "core/photos/PhotoLibraryProviding.h"

#include <algorithm>
#include <cctype>

#include "core/support/Uuid.h"

namespace tessary {

PhotoAsset makePhotoAsset(const PhotoAssetRef& ref) {
    return PhotoAsset{.localIdentifier = ref.localIdentifier,
                      .pixelWidth = ref.pixelWidth,
                      .pixelHeight = ref.pixelHeight,
                      .byteSize = ref.byteSize,
                      .creationDate = ref.creationDate,
                      .isScreenshot = ref.isScreenshot,
                      .isFavorite = ref.isFavorite,
                      .isLivePhoto = ref.isLivePhoto,
                      .isDepthEffect = ref.isDepthEffect,
                      .videoDuration = std::nullopt,
                      .relativePath = ref.relativePath.value_or(ref.originalFilename.value_or(""))};
}

namespace PhotoCompressionArtifact {

std::string compressedFilename() { return std::string(compressedPrefix) + Uuid::random().text() + ".heic"; }

std::string stillFilename() { return std::string(stillPrefix) + Uuid::random().text() + ".heic"; }

bool isGeneratedFilename(const std::optional<std::string>& name) {
    if (!name) return false;
    const auto slash = name->rfind('/');
    const std::string last = slash == std::string::npos ? *name : name->substr(slash + 1);
    std::string lower = last;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!lower.ends_with(".heic") && !lower.ends_with(".heif")) return false;
    if (lower.starts_with("morvanta-")) return true;
    const auto dot = last.rfind('.');
    return Uuid::parse(std::string_view(last).substr(0, dot)).has_value();
}

}  // namespace PhotoCompressionArtifact
}  // namespace tessary
