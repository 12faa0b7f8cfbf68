#include "core/photos/PhotoLibraryProviding.h"

#include <algorithm>
#include <cctype>

#include "core/support/Uuid.h"

namespace tessary {

PhotoAsset makePhotoAsset(const PhotoAssetRef& ref) {
    return PhotoAsset{ref.localIdentifier, ref.pixelWidth, ref.pixelHeight, ref.byteSize,      ref.creationDate,
                      ref.isScreenshot,    ref.isFavorite, ref.isLivePhoto, ref.isDepthEffect, std::nullopt};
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
