#include "platform/image/ImageCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "CraftedPictures.h"
#include "PhotoFixtures.h"
#include "platform/image/Exif.h"
#include "support/BoundedRun.h"

namespace tessary {
namespace ImageCodecTest {

double meanAbsDiff(const Image& a, const Image& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / double(a.rgb.size());
}

TEST(ImageCodec, JpegAndHeicRoundTripPixelsAndMetadata) {
    // Smooth content, so that lossy coding changes it little.
    const Image scene = test::blurred(test::makeScene(1, 160, 120), 2);
    const ImageMetadata meta{test::exifBlock(1, "2020:01:02 03:04:05", 10.5, -20.25), "PROFILE"};
    for (const bool heic : {false, true}) {
        SCOPED_TRACE(heic ? "heic" : "jpeg");
        auto bytes = heic ? ImageCodec::encodeHeic(scene, 0.9, meta) : ImageCodec::encodeJpeg(scene, 95, meta);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(ImageCodec::sniff(*bytes), heic ? ImageCodec::Format::heif : ImageCodec::Format::jpeg);
        auto info = ImageCodec::inspect(*bytes);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, 160);
        EXPECT_EQ(info->height, 120);
        EXPECT_EQ(info->metadata, meta);
        auto decoded = ImageCodec::decode(*bytes);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->image.width, 160);
        EXPECT_LT(meanAbsDiff(decoded->image, scene), 6.0);
        auto thumb = ImageCodec::decode(*bytes, 40);
        ASSERT_TRUE(thumb);
        EXPECT_EQ(thumb->image.width, 40);
        EXPECT_EQ(thumb->image.height, 30);
    }
}

TEST(ImageCodec, TheExifOrientationTurnsThePictureUpright) {
    const Image upright = test::blurred(test::makeScene(2, 64, 48), 1.5);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        // Stored so that the orientation brings it back: a quarter turn one
        // way is undone by one the other way; the rest are their own inverse.
        constexpr int kInverse[9] = {0, 1, 2, 3, 4, 5, 8, 7, 6};
        const Image stored = ImageCodec::applyOrientation(upright, kInverse[orientation]);
        auto bytes =
            ImageCodec::encodeJpeg(stored, 98, {test::exifBlock(orientation, "2020:01:01 00:00:00", 0, 0), {}});
        auto info = ImageCodec::inspect(*bytes);
        EXPECT_EQ(info->width, 64);
        EXPECT_EQ(info->orientation, orientation);
        auto decoded = ImageCodec::decode(*bytes);
        ASSERT_EQ(decoded->image.width, 64);
        EXPECT_LT(meanAbsDiff(decoded->image, upright), 6.0);
    }
}

TEST(ImageCodec, DamagedInputGivesAnErrorNotACrash) {
    auto jpeg = *ImageCodec::encodeJpeg(test::makeScene(3, 64, 48), 90);
    auto heic = *ImageCodec::encodeHeic(test::makeScene(3, 64, 48), 0.5);
    // Unreadable: an error.
    for (const std::string& bad : {std::string(), std::string("plain text, not a picture"), jpeg.substr(0, 3),
                                   heic.substr(0, 40), std::string("\x89PNG\r\n\x1a\n", 8) + "short"}) {
        EXPECT_FALSE(ImageCodec::decode(bad));
        EXPECT_FALSE(ImageCodec::inspect(bad));
    }
    // Cut short: whatever the decoder makes of it, it returns.
    for (const std::string& cut :
         {jpeg.substr(0, 200), jpeg.substr(0, jpeg.size() / 2), heic.substr(0, heic.size() / 2)})
        (void)ImageCodec::decode(cut, 16);
    EXPECT_FALSE(ImageCodec::encodeHeic(Image{}, 0.5));
}

// A progressive JPEG header of three full-resolution components claiming
// `width` x `height`, followed by `scans` first DC scans without data.
std::string hostileProgressiveJpeg(int width, int height, int scans) {
    const auto u16 = [](int v) { return std::string{char((v >> 8) & 0xff), char(v & 0xff)}; };
    std::string out = "\xff\xd8";
    out += "\xff\xdb" + u16(67) + std::string(1, '\0') + std::string(64, '\x01');
    out += "\xff\xc2" + u16(8 + 3 * 3) + "\x08" + u16(height) + u16(width) + "\x03";
    for (char id = 1; id <= 3; ++id) out += std::string{id, '\x11', '\0'};
    out += "\xff\xc4" + u16(20) + std::string(1, '\0') + "\x01" + std::string(15, '\0') + std::string(1, '\0');
    const std::string sos = "\xff\xda" + u16(6 + 2 * 3) + "\x03" + std::string{1, 0, 2, 0, 3, 0} + std::string{0, 0, 0};
    for (int i = 0; i < scans; ++i) out += sos;
    return out + "\xff\xd9";
}

// A few kilobytes claiming 14000 x 14000, and headers followed by 20,000
// empty scans: each ends in an error within seconds and a bounded amount of
// memory, whether decoded whole or as a thumbnail.
TEST(ImageCodec, HostileJpegHeadersEndQuicklyInLittleMemory) {
    struct Case {
        int side;
        int scans;
    };
    for (const Case c : {Case{14000, 1}, Case{14000, 20000}, Case{4000, 20000}}) {
        const std::string data = hostileProgressiveJpeg(c.side, c.side, c.scans);
        const auto outcome = test::boundedRun([&] {
            const bool thumbnail = ImageCodec::decode(data, 256).has_value();
            const bool whole = ImageCodec::decode(data).has_value();
            return thumbnail || whole ? 1 : 0;
        });
        EXPECT_TRUE(outcome.within(test::kHostileMemoryBound))
            << c.side << "/" << c.scans << ": " << outcome.peakGrowthBytes;
        EXPECT_EQ(outcome.result, 0) << c.side << "/" << c.scans;
        // The header alone is still read.
        const auto info = ImageCodec::inspect(data);
        ASSERT_TRUE(info) << c.side;
        EXPECT_EQ(info->width, c.side);
    }
}

// Files of a few kilobytes that declare pictures of 190-270 megapixels: a
// HEIF grid that names one tile 729 times (as it is, and padded so that the
// file's length alone would allow the picture), a JPEG cut short behind
// comment segments, and a HEIF picture of 64 x 64 whose HEVC configuration
// declares a frame of 16384 x 16384. Neither whole nor as a thumbnail is
// anything decoded.
TEST(ImageCodec, PicturesThatExpandAreRefusedBeforeDecoding) {
    struct Case {
        const char* name;
        std::string data;
        int width;
    };
    const Case cases[] = {
        {"grid", test::expandingHeifGrid(), 13824},
        {"padded grid", test::expandingHeifGrid(64 << 10), 13824},
        {"cut jpeg", test::expandingJpeg(test::makeScene(5, 512, 512), 14142, 4000, 64 << 10), 14142},
        {"frame beyond its item",
         test::heifPicture(test::withDeclaredFrame(test::hevcPicture(test::makeScene(5, 64, 64)), 16384, 16384)), 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = ImageCodec::inspect(c.data);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, c.width);
        const auto outcome = test::boundedRun([&] {
            const bool thumbnail = ImageCodec::decode(c.data, 512).has_value();
            const bool whole = ImageCodec::decode(c.data).has_value();
            return (thumbnail ? 1 : 0) | (whole ? 2 : 0);
        });
        EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << outcome.peakGrowthBytes;
        EXPECT_EQ(outcome.result, 0);
    }
}

// 121 megapixels of real-looking data: a thumbnail is made at a reduced
// scale, a whole decode (which only feeds the HEVC encoder) is refused.
TEST(ImageCodec, PicturesBeyondTheEncodersSizeAreNotDecodedWhole) {
    const std::string jpeg = test::expandingJpeg(test::makeScene(6, 1024, 1024), 11000, 40'000, 48'000);
    const auto outcome = test::boundedRun([&] {
        const auto thumbnail = ImageCodec::decode(jpeg, 256);
        const bool whole = ImageCodec::decode(jpeg).has_value();
        return (thumbnail && thumbnail->image.width == 256 ? 1 : 0) | (whole ? 2 : 0);
    });
    EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << outcome.peakGrowthBytes;
    EXPECT_EQ(outcome.result, 1);
}

Image tiled(const std::vector<Image>& tiles, int cols) {
    const int tw = tiles[0].width, th = tiles[0].height, rows = int(tiles.size()) / cols;
    Image out{tw * cols, th * rows, std::vector<std::uint8_t>(std::size_t(tw) * cols * th * rows * 3)};
    for (std::size_t t = 0; t < tiles.size(); ++t)
        for (int y = 0; y < th; ++y)
            std::copy_n(tiles[t].rgb.data() + std::size_t(y) * tw * 3, std::size_t(tw) * 3,
                        out.rgb.data() + ((std::size_t(t / cols) * th + y) * out.width + (t % cols) * tw) * 3);
    return out;
}

// Real pictures built the same ways decode: a grid of distinct tiles, a grid
// naming one tile in every cell (its data is enough for so small a
// picture), and a picture whose own thumbnail stands in for it when that is
// large enough.
TEST(ImageCodec, GridsAndThumbnailItemsOfRealSizeDecode) {
    std::vector<Image> scenes;
    std::vector<test::HevcPicture> tiles;
    for (std::uint32_t seed = 10; seed < 14; ++seed) {
        scenes.push_back(test::blurred(test::makeScene(seed, 256, 256), 2));
        tiles.push_back(test::hevcPicture(scenes.back(), 0.9));
    }
    const auto grid = ImageCodec::decode(test::heifGrid(tiles, 2, 2, {0, 1, 2, 3}));
    ASSERT_TRUE(grid) << grid.error().message;
    ASSERT_EQ(grid->image.width, 512);
    EXPECT_LT(meanAbsDiff(grid->image, tiled(scenes, 2)), 8.0);
    const auto small = ImageCodec::decode(test::heifGrid(tiles, 2, 2, {0, 1, 2, 3}), 128);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->image.width, 128);
    EXPECT_EQ(small->image.height, 128);
    const auto repeated = ImageCodec::decode(test::heifGrid(tiles, 2, 2, {3, 3, 3, 3}));
    ASSERT_TRUE(repeated);
    EXPECT_LT(meanAbsDiff(repeated->image, tiled({scenes[3], scenes[3], scenes[3], scenes[3]}, 2)), 8.0);

    const Image picture = test::blurred(test::makeScene(20, 512, 384), 2);
    const Image thumbnail = test::blurred(test::makeScene(21, 256, 192), 2);
    const std::string file =
        test::heifWithThumbnail(test::hevcPicture(picture, 0.9), test::hevcPicture(thumbnail, 0.9));
    const auto fromThumbnail = ImageCodec::decode(file, 256);
    ASSERT_TRUE(fromThumbnail);
    ASSERT_EQ(fromThumbnail->image.width, 256);
    EXPECT_LT(meanAbsDiff(fromThumbnail->image, thumbnail), 8.0);
    const auto fromPicture = ImageCodec::decode(file, 300);
    ASSERT_TRUE(fromPicture);
    ASSERT_EQ(fromPicture->image.width, 300);
    EXPECT_LT(meanAbsDiff(fromPicture->image, ImageCodec::fit(picture, 300)), 8.0);
}

// A picture of one colour is the densest a real HEIF file gets (the HEVC
// encoder codes 4032 x 3024 of it in under three kilobytes): it still
// decodes, whole and as a thumbnail.
TEST(ImageCodec, AFlatHeifPictureDecodes) {
    const auto heic = ImageCodec::encodeHeic(test::flat(4032, 3024, 90), 0.3);
    ASSERT_TRUE(heic);
    const auto thumbnail = ImageCodec::decode(*heic, 256);
    ASSERT_TRUE(thumbnail) << thumbnail.error().message;
    EXPECT_EQ(thumbnail->image.width, 256);
    EXPECT_NEAR(thumbnail->image.rgb[0], 90, 3);
    EXPECT_TRUE(ImageCodec::decode(*heic));
}

TEST(ImageCodec, ARealPhotographDecodes) {
    const auto photo = test::realPhotograph();
    if (!photo) GTEST_SKIP() << "ImageMagick is not installed";
    const auto info = ImageCodec::inspect(*photo);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 70);
    EXPECT_EQ(info->height, 46);
    const auto whole = ImageCodec::decode(*photo);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->image.width, 70);
    const auto thumbnail = ImageCodec::decode(*photo, 35);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->image.width, 35);
    EXPECT_LT(meanAbsDiff(thumbnail->image, ImageCodec::fit(whole->image, 35)), 4.0);
}

TEST(Exif, ReadsTheFieldsAndSurvivesTruncation) {
    const auto block = test::exifBlock(6, "2021:12:31 23:59:58", -33.8568, 151.2153);
    const auto f = Exif::read(block);
    EXPECT_EQ(f.orientation, 6);
    EXPECT_EQ(f.dateTimeOriginal, "2021:12:31 23:59:58");
    ASSERT_TRUE(f.location);
    EXPECT_NEAR(f.location->latitude, -33.8568, 1e-4);
    EXPECT_NEAR(f.location->longitude, 151.2153, 1e-4);
    EXPECT_EQ(Exif::read(Exif::withUprightOrientation(block)).orientation, 1);
    for (std::size_t n = 0; n < block.size(); n += 7) (void)Exif::read(block.substr(0, n));
    EXPECT_EQ(Exif::read("II*\0\xff\xff\xff\xff").orientation, 1);
}

}  // namespace ImageCodecTest
}  // namespace tessary
