#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/photos/PhotoLibraryProviding.h"
#include "core/photos/PhotoVideoLibrary.h"
#include "core/support/Environment.h"

namespace tessary {

class PhotoFolderLibrary;

// The one photo library of a session and the folder it reads. Every engine
// call takes the library current when it starts and keeps it to its end;
// choosing another folder makes the next calls read that one. As a library
// it reads the current one, photos and videos alike, for the screens'
// thumbnails, previews and video players.
//
// Any thread: the folder switch is guarded, the libraries guard themselves.
class PhotoSessionLibrary final : public PhotoLibraryProviding, public PhotoVideoLibrary {
public:
    PhotoSessionLibrary(Environment env, std::filesystem::path root);
    ~PhotoSessionLibrary() override;
    PhotoSessionLibrary(const PhotoSessionLibrary&) = delete;
    PhotoSessionLibrary& operator=(const PhotoSessionLibrary&) = delete;

    std::shared_ptr<PhotoFolderLibrary> library() const;
    std::filesystem::path root() const;
    // Reads `root` from now on; the same folder keeps its library.
    void use(std::filesystem::path root);

    std::vector<PhotoAssetRef> fetchAssets() override;
    std::optional<Image> thumbnail(std::string_view localIdentifier, int maxPixel) override;
    std::optional<std::string> sha256OfOriginal(std::string_view localIdentifier) override;

    std::vector<PhotoVideoAssetRef> fetchVideos() override;
    std::optional<PhotoVideoAssetRef> video(std::string_view localIdentifier) override;
    std::optional<PhotoVideoFile> videoFile(std::string_view localIdentifier) override;

private:
    const Environment env_;
    mutable std::mutex mutex_;
    std::filesystem::path root_;
    std::shared_ptr<PhotoFolderLibrary> library_;
};

}  // namespace tessary
