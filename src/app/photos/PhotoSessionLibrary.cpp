/*
 * Forwards each library call to the folder library current at that moment. The mutex guards only
 * the root and the pointer, which use() replaces together; reads run on a shared pointer taken
 * through library(), outside the lock.
 */
#include "app/photos/PhotoSessionLibrary.h"

#include "core/photos/PhotoFolderLibrary.h"

namespace tessary {

namespace fs = std::filesystem;

PhotoSessionLibrary::PhotoSessionLibrary(Environment env, fs::path root) : env_(std::move(env)) {
    use(std::move(root));
}

PhotoSessionLibrary::~PhotoSessionLibrary() = default;

std::shared_ptr<PhotoFolderLibrary> PhotoSessionLibrary::library() const {
    std::lock_guard lock(mutex_);
    // The returned copy keeps a replaced library alive until its last caller is done.
    return library_;
}

fs::path PhotoSessionLibrary::root() const {
    std::lock_guard lock(mutex_);
    return root_;
}

void PhotoSessionLibrary::use(fs::path root) {
    std::lock_guard lock(mutex_);
    // The null test matters for the constructor's call: an empty root would equal the initial
    // `root_` and leave no library.
    if (library_ && root == root_) return;
    // Built before `root_` changes, so an exception here leaves the old pair in place.
    library_ = std::make_shared<PhotoFolderLibrary>(PhotoFolderLibrary::defaultOptions(env_, root));
    root_ = std::move(root);
}

std::vector<PhotoAssetRef> PhotoSessionLibrary::fetchAssets() { return library()->fetchAssets(); }

std::optional<Image> PhotoSessionLibrary::thumbnail(std::string_view id, int maxPixel) {
    return library()->thumbnail(id, maxPixel);
}

std::optional<std::string> PhotoSessionLibrary::sha256OfOriginal(std::string_view id) {
    return library()->sha256OfOriginal(id);
}

std::vector<PhotoVideoAssetRef> PhotoSessionLibrary::fetchVideos() { return library()->fetchVideos(); }

std::optional<PhotoVideoAssetRef> PhotoSessionLibrary::video(std::string_view id) { return library()->video(id); }

std::optional<PhotoVideoFile> PhotoSessionLibrary::videoFile(std::string_view id) { return library()->videoFile(id); }

}  // namespace tessary
