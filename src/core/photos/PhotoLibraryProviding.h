#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/photos/PhotoModels.h"
#include "core/support/Json.h"
#include "platform/image/Image.h"

namespace tessary {

// One photo as the library reports it.
struct PhotoAssetRef {
    std::string localIdentifier;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    // Size of the asset's first resource (the original photo file); 0 when unknown.
    std::int64_t byteSize = 0;
    std::optional<std::string> originalFilename;
    // Where the file lies now, relative to the library folder, with "/"
    // between folders; none when the library does not tell.
    std::optional<std::string> relativePath;
    std::optional<Date> creationDate;
    // Whole microseconds, so that it survives the analysis cache's JSON bit for bit.
    std::optional<Date> modificationDate;
    bool isScreenshot = false;
    bool isFavorite = false;
    bool isLivePhoto = false;
    bool isDepthEffect = false;
    // A copy the cleanup made in place of an original; never re-encoded again.
    bool isReplacement = false;
    // A Live Photo's video, which leaves the disk with it; 0 when none.
    std::int64_t pairedVideoBytes = 0;
};

// The read side of the user's photo library, as the scan engine and the
// thumbnail views see it. Calls block until the library answers and are made
// from background threads only. Data that is not on this machine is never
// fetched: such photos give no thumbnail and no digest.
class PhotoLibraryProviding {
public:
    virtual ~PhotoLibraryProviding() = default;
    // Every photo (no videos), newest capture first.
    virtual std::vector<PhotoAssetRef> fetchAssets() = 0;
    // The photo fitted into a maxPixel square, upright; none when the asset
    // is gone or cannot be rendered from local data.
    virtual std::optional<Image> thumbnail(std::string_view localIdentifier, int maxPixel) = 0;
    // Lower-case hex SHA-256 of the first resource's bytes; none when the
    // asset is gone, has no resource or its data cannot be read locally.
    virtual std::optional<std::string> sha256OfOriginal(std::string_view localIdentifier) = 0;
};

// The asset of a reference; its relative path is the reference's, else its
// original file name.
PhotoAsset makePhotoAsset(const PhotoAssetRef& ref);

// Expected savings of the photos the cleaner writes back.
namespace PhotoCompressionArtifact {
inline constexpr double estimatedRecompressSavingRatio = 0.25;
inline constexpr double estimatedLiveSavingRatio = 0.7;
}  // namespace PhotoCompressionArtifact

}  // namespace tessary
