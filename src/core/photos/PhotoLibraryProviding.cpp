/*
 * Flattens a library's photo reference into the plain asset value that scan results carry, reading
 * nothing from the library or disk.
 */
#include "core/photos/PhotoLibraryProviding.h"

namespace tessary {

// The modification date and replacement mark are not carried over, so checks on them must use the
// reference.
PhotoAsset makePhotoAsset(const PhotoAssetRef& ref) {
    // Only an absent path falls back to the file name; a present but empty one stays empty.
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
                      .relativePath = ref.relativePath.value_or(ref.originalFilename.value_or("")),
                      .pairedVideoBytes = ref.pairedVideoBytes};
}

}  // namespace tessary
