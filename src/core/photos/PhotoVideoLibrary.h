#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/media/VideoFileSnapshot.h"
#include "core/support/Json.h"

namespace tessary {

// The kinds of data an asset of the library holds. A video's current
// version is its full-size rendition when it was edited, else its original;
// an adjustment resource marks an edited asset.
enum class PhotoResourceType : std::uint8_t { photo = 1, video = 2, fullSizeVideo = 6, adjustmentData = 7 };

struct PhotoAssetResource {
    PhotoResourceType type = PhotoResourceType::video;
    std::optional<std::string> originalFilename;
    std::optional<std::int64_t> fileSize;  // none when the library does not know it
    bool operator==(const PhotoAssetResource&) const = default;
};

// One video as the library reports it.
struct PhotoVideoAssetRef {
    std::string localIdentifier;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    double duration = 0;  // seconds
    std::optional<Date> creationDate;
    std::optional<Date> modificationDate;
    bool isFavorite = false;
    std::vector<PhotoAssetResource> resources;  // in the library's order
    // Where the file lies now, relative to the library folder, with "/"
    // between folders; none when the library does not tell.
    std::optional<std::string> relativePath{};
    bool operator==(const PhotoVideoAssetRef&) const = default;
};

// The local file of a video's current version, with its identity when it
// was looked up.
struct PhotoVideoFile {
    std::filesystem::path path;  // absolute
    VideoFileSnapshot snapshot;
};

// The video side of the user's photo library, as the video slimming, the
// duplicate-video scan and the video compression see it. Calls block and
// are made from background threads only; data that is not on this machine
// is never fetched.
class PhotoVideoLibrary {
public:
    virtual ~PhotoVideoLibrary() = default;
    // Every video (no photos, no Live Photo motion parts), newest capture first.
    virtual std::vector<PhotoVideoAssetRef> fetchVideos() = 0;
    // The video as the library holds it now; none when it is gone.
    virtual std::optional<PhotoVideoAssetRef> video(std::string_view localIdentifier) = 0;
    // The file to read the video from; none when the asset is gone or its
    // data is not on this machine. The file belongs to the library: readers
    // only read it.
    virtual std::optional<PhotoVideoFile> videoFile(std::string_view localIdentifier) = 0;
};

}  // namespace tessary
