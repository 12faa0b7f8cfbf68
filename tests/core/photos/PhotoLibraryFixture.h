#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/photos/PhotoFolderLibrary.h"
#include "core/photos/PhotoLibraryProviding.h"
#include "platform/image/Image.h"
#include "support/TempDir.h"

namespace tessary::test {

// A photo library folder with its index and Trash inside one fixture home.
// GLib reads HOME and XDG_DATA_HOME once per process, so every library test
// of this process shares one fixture home and makes its own library folder
// in it; when something read the real values first, usesFixtureTrash() is
// false and the tests that need the Trash skip.
class LibraryFixture {
public:
    LibraryFixture();
    static const TempDir& home();
    static bool usesFixtureTrash();

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path trash() const;
    PhotoFolderLibrary::Options options() const;

    // Writes a JPEG (quality 90) with an EXIF block giving the capture time
    // and a place.
    std::filesystem::path writeJpeg(std::string_view rel, const Image& image,
                                    std::string_view when = "2024:05:01 10:00:00", int quality = 90,
                                    double latitude = 48.85, double longitude = 2.35) const;
    std::filesystem::path writeBytes(std::string_view rel, std::string_view bytes) const;
    // Every file below the root, hidden ones included, as relative paths.
    std::vector<std::string> files() const;

private:
    std::filesystem::path root_;
    std::filesystem::path index_;
};

// Forwards to a library and counts the expensive calls.
class CountingLibrary final : public PhotoLibraryProviding {
public:
    explicit CountingLibrary(PhotoLibraryProviding& inner) : inner_(inner) {}
    std::vector<PhotoAssetRef> fetchAssets() override { return inner_.fetchAssets(); }
    std::optional<Image> thumbnail(std::string_view id, int maxPixel) override {
        ++thumbnails;
        return inner_.thumbnail(id, maxPixel);
    }
    std::optional<std::string> sha256OfOriginal(std::string_view id) override {
        ++digests;
        return inner_.sha256OfOriginal(id);
    }
    // The scan asks for thumbnails from several threads at once.
    std::atomic<int> thumbnails{0};
    std::atomic<int> digests{0};

private:
    PhotoLibraryProviding& inner_;
};

std::string slurp(const std::filesystem::path& p);

// The identifier of the listed photo of that original name; empty when none.
inline std::string idNamed(const std::vector<PhotoAssetRef>& refs, std::string_view name) {
    for (const auto& r : refs)
        if (r.originalFilename == name) return r.localIdentifier;
    return {};
}

}  // namespace tessary::test
