#include "platform/image/StillFormats.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "PhotoFixtures.h"
#include "StillPictures.h"
#include "platform/image/ImageCodec.h"
#include "support/BoundedRun.h"

namespace tessary {
namespace StillFormatsTest {

double meanAbsDiff(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / double(a.rgb.size());
}

std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A GIF of a few dozen bytes whose screen and first frame claim side x side.
std::string gifClaiming(unsigned side) {
    std::string g = "GIF89a" + le16(side) + le16(side) + std::string("\x80\x00\x00", 3);
    g += std::string("\x00\x00\x00\xff\xff\xff", 6);  // two colours
    g += "\x2c" + le16(0) + le16(0) + le16(side) + le16(side) + std::string(1, '\0');
    g += std::string("\x02\x02\x4c\x01\x00\x3b", 6);  // code size 2, one sub-block of two bytes, end
    return g;
}

// A BMP header of side x side, 24 bits, uncompressed, with a few bytes of rows.
std::string bmpClaiming(std::int32_t side) {
    std::string b = "BM" + le32(54 + 64) + le32(0) + le32(54);
    b += le32(40) + le32(static_cast<std::uint32_t>(side)) + le32(static_cast<std::uint32_t>(side)) + le16(1) +
         le16(24) + le32(0) + le32(0) + le32(2835) + le32(2835) + le32(0) + le32(0);
    return b + std::string(64, '\x7f');
}

// A lossless WebP header of side x side followed by a few bytes of nothing.
std::string webpClaiming(std::uint32_t side) {
    const std::uint32_t bits = (side - 1) | ((side - 1) << 14);
    std::string body = "VP8L" + le32(5 + 32) + "\x2f" + le32(bits) + std::string(32, '\0');
    return "RIFF" + le32(static_cast<std::uint32_t>(4 + body.size())) + "WEBP" + body;
}

// An uncompressed RGB TIFF whose one directory declares side x side, with a
// strip of a few bytes.
std::string tiffClaiming(std::uint32_t side) {
    struct Entry {
        unsigned tag, type;
        std::uint32_t value;
    };
    const Entry entries[] = {{256, 4, side}, {257, 4, side}, {258, 3, 8},    {259, 3, 1}, {262, 3, 2},
                             {273, 4, 200},  {277, 3, 3},    {278, 4, side}, {279, 4, 64}};
    std::string t = std::string("II*\0", 4) + le32(8) + le16(static_cast<unsigned>(std::size(entries)));
    for (const Entry& e : entries) t += le16(e.tag) + le16(e.type) + le32(1) + le32(e.value);
    t += le32(0);
    t.resize(200, '\0');
    return t + std::string(64, '\x7f');
}

// Every variant of every still format shows the picture it was made from,
// whole and reduced to a thumbnail, and its header gives its size.
TEST(StillFormats, EveryFormatAndSampleLayoutDecodesWholeAndAsAThumbnail) {
    const auto photo = test::enlargedPhotograph(420);
    if (!photo) GTEST_SKIP() << "ImageMagick is not installed";
    const auto files = test::stillFiles(*photo);
    ASSERT_EQ(files.size(), 10u);
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_NE(ImageCodec::sniff(f.bytes), ImageCodec::Format::unknown);
        const auto info = ImageCodec::inspect(f.bytes);
        ASSERT_TRUE(info) << info.error().message;
        EXPECT_EQ(info->width, photo->width);
        EXPECT_EQ(info->height, photo->height);
        const auto whole = ImageCodec::decode(f.bytes);
        ASSERT_TRUE(whole) << whole.error().message;
        EXPECT_LE(meanAbsDiff(whole->image, f.expected), f.tolerance);
        const auto thumbnail = ImageCodec::decode(f.bytes, 128);
        ASSERT_TRUE(thumbnail) << thumbnail.error().message;
        EXPECT_EQ(thumbnail->image.width, 128);
        EXPECT_LE(meanAbsDiff(thumbnail->image, ImageCodec::fit(f.expected, 128)), f.tolerance + 1);
    }
}

// Headers of tens to hundreds of bytes that claim 196 megapixels (under the
// absolute cap, so only the data bound stops them) or 3.6 gigapixels: each
// is refused for its size, whole and as a thumbnail, before the decoder
// takes the picture's memory; the header alone is still read.
TEST(StillFormats, HeadersThatClaimMoreThanTheirDataAreRefusedBeforeDecoding) {
    Image flat{16, 16, {}};
    for (int i = 0; i < 16 * 16; ++i) flat.rgb.insert(flat.rgb.end(), {200, 90, 40});
    const std::string png = test::stillBytes(flat, "png");
    ASSERT_FALSE(png.empty());
    struct Case {
        const char* name;
        std::string data;
        int width;
    };
    const Case cases[] = {
        {"png 60000", test::pngClaiming(png, 60000, 60000), 60000},
        {"png 14000", test::pngClaiming(png, 14000, 14000), 14000},
        {"gif 14000", gifClaiming(14000), 14000},
        {"bmp 14000", bmpClaiming(14000), 14000},
        {"webp 14000", webpClaiming(14000), 14000},
        {"tiff 14000", tiffClaiming(14000), 14000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.data.size(), 400u);
        const auto info = ImageCodec::inspect(c.data);
        ASSERT_TRUE(info) << info.error().message;
        EXPECT_EQ(info->width, c.width);
        const auto outcome = test::boundedRun([&] {
            int result = 0;
            for (const int maxPixel : {512, 0}) {
                const auto d = ImageCodec::decode(c.data, maxPixel);
                if (d)
                    result |= 1;
                else if (d.error().message.find("larger than its data") == std::string::npos &&
                         d.error().message.find("too large") == std::string::npos)
                    result |= 2;
            }
            return result;
        });
        EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << outcome.peakGrowthBytes;
        EXPECT_EQ(outcome.result, 0);
    }
}

// Files cut short anywhere end in an error or a partial picture, never a
// crash or a picture of another size.
TEST(StillFormats, FilesCutShortGiveAnErrorOrAPartialPicture) {
    const auto files = test::stillFiles(test::makeScene(3, 96, 64));
    const auto outcome = test::boundedRun([&] {
        for (const auto& f : files)
            for (const double part : {0.02, 0.1, 0.3, 0.5, 0.9, 0.99}) {
                const auto cut = std::string_view(f.bytes).substr(0, std::size_t(f.bytes.size() * part));
                const auto d = ImageCodec::decode(cut, 48);
                if (d && (d->image.width != 48 || d->image.empty())) return 1;
            }
        return 0;
    });
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.result, 0);
}

}  // namespace StillFormatsTest
}  // namespace tessary
