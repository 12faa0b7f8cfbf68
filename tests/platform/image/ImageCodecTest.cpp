#include "platform/image/ImageCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
