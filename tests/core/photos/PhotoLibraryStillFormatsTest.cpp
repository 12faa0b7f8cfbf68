#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "PhotoFixtures.h"
#include "PhotoLibraryFixture.h"
#include "StillPictures.h"
#include "core/photos/BlurAnalyzer.h"
#include "core/photos/FeatureStore.h"
#include "core/photos/PhotoFolderLibrary.h"
#include "core/photos/PhotoScanEngine.h"
#include "platform/image/ImageCodec.h"

namespace tessary {
namespace PhotoLibraryStillFormatsTest {

using test::LibraryFixture;

std::string idOf(const std::vector<PhotoAssetRef>& refs, const std::string& name) { return test::idNamed(refs, name); }

// A real photograph in every still format and sample layout is a photo of
// the library with its size, and gives a grid thumbnail, a preview and a
// sharpness score; a lossless copy scores as the picture it shows.
TEST(PhotoLibraryStillFormats, EveryStillFormatIsAPhotoWithAThumbnailAPreviewAndAScore) {
    const auto photo = test::enlargedPhotograph(1400);
    if (!photo) GTEST_SKIP() << "ImageMagick is not installed";
    LibraryFixture f;
    const auto files = test::stillFiles(*photo);
    std::map<std::string, const test::StillFile*> byName;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name = "still-" + std::to_string(i) + "." + files[i].extension;
        f.writeBytes("formats/" + name, files[i].bytes);
        byName[name] = &files[i];
    }
    PhotoFolderLibrary library(f.options());
    const auto refs = library.fetchAssets();
    ASSERT_EQ(refs.size(), files.size());
    for (const auto& [name, file] : byName) {
        SCOPED_TRACE(file->name);
        const std::string id = idOf(refs, name);
        ASSERT_FALSE(id.empty());
        for (const auto& r : refs)
            if (r.localIdentifier == id) {
                EXPECT_EQ(r.pixelWidth, photo->width);
                EXPECT_EQ(r.pixelHeight, photo->height);
            }
        const auto grid = library.thumbnail(id, 256);
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->width, 256);
        const auto preview = library.thumbnail(id, 1200);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->width, 1200);
        const auto working = library.thumbnail(id, BlurAnalyzer::kWorkingSide);
        ASSERT_TRUE(working);
        const double score = BlurAnalyzer::sharpness(*working);
        EXPECT_GT(score, 0);
        if (file->tolerance < 1) {
            const double shown = BlurAnalyzer::sharpness(ImageCodec::fit(file->expected, BlurAnalyzer::kWorkingSide));
            EXPECT_NEAR(score, shown, shown * 0.05);
        }
    }
}

// Screenshots on Linux are PNG files (WebP for some tools): they fill the
// screenshot list; a blurred PNG photo is scored and called blurry, a sharp
// one is not. Only a JPEG is offered for compression: a GIF's or PNG's
// animation and a PNG's or WebP's transparency would not survive the
// re-encode.
TEST(PhotoLibraryStillFormats, PngAndWebpScreenshotsAreListedAndABlurredPngIsBlurry) {
    LibraryFixture f;
    f.writeBytes("Screenshot from 2024-05-01 10-00-00.png", test::stillBytes(test::makeScene(201, 640, 400), "png"));
    f.writeBytes("Screenshot_20240502_100000.webp", test::stillBytes(test::makeScene(202, 640, 400), "webp"));
    f.writeBytes("blurred.png", test::stillBytes(test::blurred(test::makeScene(203, 640, 400), 6), "png"));
    f.writeBytes("sharp.png", test::stillBytes(test::makeScene(204, 640, 400), "png"));
    f.writeBytes("sharp.jpg", test::stillBytes(test::makeScene(206, 640, 400), "jpg"));
    const auto stills = test::stillFiles(test::makeScene(205, 320, 200));
    const auto gif = std::find_if(stills.begin(), stills.end(), [](const auto& s) { return s.extension == "gif"; });
    if (gif == stills.end()) GTEST_SKIP() << "ImageMagick is not installed";
    f.writeBytes("animation.gif", gif->bytes);
    PhotoFolderLibrary library(f.options());
    const auto refs = library.fetchAssets();
    ASSERT_EQ(refs.size(), 6u);
    FeatureStore store(f.root().parent_path() / (f.root().filename().string() + "-store"));
    PhotoScanConfig config;
    config.compressibleMinBytes = 1;
    PhotoScanEngine engine(library, store, config);
    const auto result = engine.scan({});
    ASSERT_TRUE(result);
    std::map<PhotoFindingKind, std::set<std::string>> found;
    for (const auto& c : *result)
        for (const auto& a : c.items) found[c.kind].insert(a.localIdentifier);
    EXPECT_EQ(found[PhotoFindingKind::screenshot], (std::set{idOf(refs, "Screenshot from 2024-05-01 10-00-00.png"),
                                                             idOf(refs, "Screenshot_20240502_100000.webp")}));
    EXPECT_EQ(found[PhotoFindingKind::blurry], (std::set{idOf(refs, "blurred.png")}));
    EXPECT_EQ(found[PhotoFindingKind::compressible], (std::set{idOf(refs, "sharp.jpg")}));
}

}  // namespace PhotoLibraryStillFormatsTest
}  // namespace tessary
