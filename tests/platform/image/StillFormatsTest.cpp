#include "platform/image/StillFormats.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdlib>

extern "C" {
#include <libavutil/pixfmt.h>
}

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

// Samples of a picture of 40 x 24: a colour that changes along both sides,
// with coverage from none at the left to whole at the right, and the
// picture each layout should show (coverage over white, deep samples
// rounded to the nearest of 8 bits, a spare byte ignored).
struct Layout {
    const char* name;
    const char* encoder;
    AVPixelFormat format;
    const char* options;
    int bytesPerPixel;
    // Writes one pixel's samples from 16-bit red, green, blue and coverage.
    void (*put)(std::uint8_t* p, unsigned r, unsigned g, unsigned b, unsigned a);
    // The 8-bit pixel it should show.
    std::array<unsigned, 3> (*shows)(unsigned r, unsigned g, unsigned b, unsigned a);
};

unsigned nearest8(unsigned v16) { return (v16 * 255 + 32767) / 65535; }
unsigned overWhite(unsigned c8, unsigned a8) { return (c8 * a8 + 255 * (255 - a8) + 127) / 255; }
unsigned grey16(unsigned r, unsigned g, unsigned b) { return (r + g + b) / 3; }

const Layout kLayouts[] = {
    {"png grey and coverage", "png", AV_PIX_FMT_YA8, "", 2,
     [](std::uint8_t* p, unsigned r, unsigned g, unsigned b, unsigned a) {
         p[0] = std::uint8_t(grey16(r, g, b) >> 8);
         p[1] = std::uint8_t(a >> 8);
     },
     [](unsigned r, unsigned g, unsigned b, unsigned a) {
         const unsigned v = overWhite(grey16(r, g, b) >> 8, a >> 8);
         return std::array{v, v, v};
     }},
    {"png 16-bit grey", "png", AV_PIX_FMT_GRAY16BE, "", 2,
     [](std::uint8_t* p, unsigned r, unsigned g, unsigned b, unsigned) {
         p[0] = std::uint8_t(grey16(r, g, b) >> 8);
         p[1] = std::uint8_t(grey16(r, g, b));
     },
     [](unsigned r, unsigned g, unsigned b, unsigned) {
         const unsigned v = nearest8(grey16(r, g, b));
         return std::array{v, v, v};
     }},
    {"tiff rgb and unassociated coverage", "tiff", AV_PIX_FMT_RGBA, "", 4,
     [](std::uint8_t* p, unsigned r, unsigned g, unsigned b, unsigned a) {
         for (const unsigned v : {r, g, b, a}) *p++ = std::uint8_t(v >> 8);
     },
     [](unsigned r, unsigned g, unsigned b, unsigned a) {
         return std::array{overWhite(r >> 8, a >> 8), overWhite(g >> 8, a >> 8), overWhite(b >> 8, a >> 8)};
     }},
    {"tiff 16-bit rgb", "tiff", AV_PIX_FMT_RGB48LE, "", 6,
     [](std::uint8_t* p, unsigned r, unsigned g, unsigned b, unsigned) {
         for (const unsigned v : {r, g, b}) {
             *p++ = std::uint8_t(v);
             *p++ = std::uint8_t(v >> 8);
         }
     },
     [](unsigned r, unsigned g, unsigned b, unsigned) {
         return std::array{nearest8(r), nearest8(g), nearest8(b)};
     }},
    {"bmp spare byte", "bmp", AV_PIX_FMT_BGRA, "", 4,
     [](std::uint8_t* p, unsigned r, unsigned g, unsigned b, unsigned a) {
         for (const unsigned v : {b, g, r, a}) *p++ = std::uint8_t(v >> 8);
     },
     [](unsigned r, unsigned g, unsigned b, unsigned) {
         return std::array{r >> 8, g >> 8, b >> 8};
     }},
    {"webp lossless with coverage", "libwebp", AV_PIX_FMT_BGRA, "lossless=1", 4,
     [](std::uint8_t* p, unsigned r, unsigned g, unsigned b, unsigned a) {
         for (const unsigned v : {b, g, r, a}) *p++ = std::uint8_t(v >> 8);
     },
     [](unsigned r, unsigned g, unsigned b, unsigned a) {
         return std::array{overWhite(r >> 8, a >> 8), overWhite(g >> 8, a >> 8), overWhite(b >> 8, a >> 8)};
     }},
};

// Each sample layout these decoders give shows as 8-bit RGB: coverage laid
// over white where the format keeps it, a spare byte ignored, deep samples
// rounded to the nearest 8-bit value.
TEST(StillFormats, EverySampleLayoutShowsAsRgbWithCoverageOverWhite) {
    constexpr int kWidth = 40, kHeight = 24;
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        std::string rows(std::size_t(kWidth) * kHeight * layout.bytesPerPixel, '\0');
        Image expected{kWidth, kHeight, {}};
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Odd 16-bit values, so that rounding and truncating differ.
                const unsigned r = 1000u + 1531u * unsigned(x), g = 60000u - 2400u * unsigned(y),
                               b = 300u * unsigned(x + y) + 129u, a = 65535u * unsigned(x) / (kWidth - 1);
                layout.put(reinterpret_cast<std::uint8_t*>(rows.data()) +
                               (std::size_t(y) * kWidth + x) * std::size_t(layout.bytesPerPixel),
                           r, g, b, a);
                for (const unsigned v : layout.shows(r, g, b, a)) expected.rgb.push_back(std::uint8_t(v));
            }
        const std::string file =
            test::encodedByFfmpeg(layout.encoder, layout.format, kWidth, kHeight, rows, layout.options);
        ASSERT_FALSE(file.empty());
        const auto decoded = ImageCodec::decode(file);
        ASSERT_TRUE(decoded) << decoded.error().message;
        ASSERT_EQ(decoded->image.width, kWidth);
        ASSERT_EQ(decoded->image.height, kHeight);
        int worst = 0;
        for (std::size_t i = 0; i < expected.rgb.size(); ++i)
            worst = std::max(worst, std::abs(int(decoded->image.rgb[i]) - int(expected.rgb[i])));
        EXPECT_EQ(worst, 0);
    }
}

// A TIFF whose one strip is a JPEG (compression 7) of a scene: the decoder
// gives the scene or an error, never a picture of something else (this
// FFmpeg's decoder returns such strips as black).
TEST(StillFormats, AJpegCompressedTiffShowsItsPictureOrFails) {
    const Image scene = test::makeScene(7, 64, 48);
    const auto jpeg = ImageCodec::encodeJpeg(scene, 95);
    ASSERT_TRUE(jpeg);
    struct Entry {
        unsigned tag, type;
        std::uint32_t value;
    };
    const std::uint32_t stripAt = 8 + 2 + 9 * 12 + 4;
    const Entry entries[] = {{256, 3, 64}, {257, 3, 48}, {258, 3, 8},
                             {259, 3, 7},  {262, 3, 6},  {273, 4, stripAt},
                             {277, 3, 3},  {278, 3, 48}, {279, 4, std::uint32_t(jpeg->size())}};
    std::string tiff = std::string("II*\0", 4) + le32(8) + le16(static_cast<unsigned>(std::size(entries)));
    for (const Entry& e : entries) tiff += le16(e.tag) + le16(e.type) + le32(1) + le32(e.value);
    tiff += le32(0);
    ASSERT_EQ(tiff.size(), stripAt);
    tiff += *jpeg;
    const auto decoded = ImageCodec::decode(tiff);
    if (decoded) {
        EXPECT_LE(meanAbsDiff(decoded->image, scene), 6.0);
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

// Files of tens of kilobytes whose data can truly hold about 196 megapixels:
// a PNG of one bit a pixel, a GIF whose canvas is that large around a frame
// of one pixel (both shown small, made as they are converted), and a
// lossless WebP of codes that take no bits, a run-length BMP that ends at
// once and a TIFF of four 16-bit samples, whose decoders would hold the
// whole picture in hundreds of megabytes (left out, with their reason).
TEST(StillFormats, PicturesTooLargeToHoldWholeAreShownSmallOrLeftOut) {
    constexpr std::uint32_t kSide = 14000;
    const std::size_t padded = 56 << 10;
    const auto pad = [&](std::string bytes) {
        bytes.resize(std::max(bytes.size(), padded), '\0');
        return bytes;
    };
    // One-bit rows, black but for a byte of noise in each.
    std::string rows(std::size_t(kSide) * (kSide / 8), '\0');
    std::uint32_t noise = 12345;
    for (std::size_t y = 0; y < kSide; ++y) {
        noise = noise * 1103515245u + 12345u;
        rows[y * (kSide / 8) + (noise >> 8) % (kSide / 8)] = static_cast<char>(noise >> 24);
    }
    const std::string png = test::encodedByFfmpeg("png", AV_PIX_FMT_MONOBLACK, kSide, kSide, rows);
    rows = {};
    // A lossless WebP: no transform, no colour cache, one group of five
    // codes of one symbol each, so that every pixel takes no bit.
    const std::uint32_t size = (kSide - 1) | ((kSide - 1) << 14);
    std::string vp8l = "\x2f" + le32(size) + std::string("\x88\x88\x08", 3);
    vp8l.resize(padded, '\0');
    const std::string webp = "RIFF" + le32(static_cast<std::uint32_t>(12 + vp8l.size())) + "WEBP" + "VP8L" +
                             le32(std::uint32_t(vp8l.size())) + vp8l;
    // A GIF screen of kSide x kSide with a frame of one black pixel.
    std::string gif = "GIF89a" + le16(kSide) + le16(kSide) + std::string("\x80\x00\x00", 3) +
                      std::string("\x00\x00\x00\xff\xff\xff", 6) + "\x2c" + le16(0) + le16(0) + le16(1) + le16(1) +
                      std::string(1, '\0') + std::string("\x02\x02\x44\x01\x00\x3b", 6);
    // An 8-bit run-length BMP whose first code ends the picture.
    std::string bmp = "BM" + le32(54 + 1024 + 2) + le32(0) + le32(54 + 1024) + le32(40) + le32(kSide) + le32(kSide) +
                      le16(1) + le16(8) + le32(1) + le32(2) + le32(2835) + le32(2835) + le32(0) + le32(0) +
                      std::string(1024, '\x40') + std::string("\x00\x01", 2);
    // A TIFF of four 16-bit samples a pixel (its bits per sample stored
    // apart, as there are four of them).
    struct Entry {
        unsigned tag, type;
        std::uint32_t count, value;
    };
    const std::uint32_t bitsAt = 8 + 2 + 10 * 12 + 4;
    const Entry entries[] = {{256, 4, 1, kSide}, {257, 4, 1, kSide},      {258, 3, 4, bitsAt}, {259, 3, 1, 1},
                             {262, 3, 1, 2},     {273, 4, 1, bitsAt + 8}, {277, 3, 1, 4},      {278, 4, 1, kSide},
                             {279, 4, 1, 64},    {338, 3, 1, 2}};
    std::string tiff = std::string("II*\0", 4) + le32(8) + le16(static_cast<unsigned>(std::size(entries)));
    for (const Entry& e : entries) tiff += le16(e.tag) + le16(e.type) + le32(e.count) + le32(e.value);
    tiff += le32(0) + le16(16) + le16(16) + le16(16) + le16(16);
    struct Case {
        const char* name;
        std::string data;
        int shade;  // of the thumbnail, or -1 when the picture is left out
    };
    const Case cases[] = {
        {"png of one bit", png, 0},        {"gif canvas", pad(gif), 255},  {"webp lossless", webp, -1},
        {"bmp run lengths", pad(bmp), -1}, {"tiff rgba64", pad(tiff), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.data.size(), 20'000u);
        ASSERT_LT(c.data.size(), 100'000u);
        const auto info = ImageCodec::inspect(c.data);
        ASSERT_TRUE(info) << info.error().message;
        EXPECT_EQ(info->width, int(kSide));
        const auto outcome = test::boundedRun(
            [&] {
                if (ImageCodec::decode(c.data)) return 1;  // beyond what a re-encode takes
                const auto d = ImageCodec::decode(c.data, 512);
                if (c.shade < 0) return !d && d.error().code == EFBIG ? 0 : 2;
                if (!d) return 3;
                if (d->image.width != 512 || d->image.height != 512) return 4;
                for (const std::uint8_t v : d->image.rgb)
                    if (std::abs(int(v) - c.shade) > 3) return 5;
                return 0;
            },
            30);
        EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << outcome.peakGrowthBytes;
        EXPECT_EQ(outcome.result, 0);
    }
}

// A picture reduced as it is converted shows what the whole picture
// reduced afterwards shows, in every format and sample layout.
TEST(StillFormats, ReducingWhileConvertingShowsTheReducedPicture) {
    const auto photo = test::enlargedPhotograph(420);
    if (!photo) GTEST_SKIP() << "ImageMagick is not installed";
    for (const auto& f : test::stillFiles(*photo)) {
        SCOPED_TRACE(f.name);
        const auto kind = StillFormats::sniff(f.bytes);
        ASSERT_TRUE(kind);
        const auto header = StillFormats::header(*kind, f.bytes);
        ASSERT_TRUE(header) << header.error();
        const Image expected = ImageCodec::fit(f.expected, 128);
        const auto reduced = StillFormats::decodeReduced(*kind, f.bytes, *header, expected.width, expected.height);
        ASSERT_TRUE(reduced) << reduced.error();
        EXPECT_LE(meanAbsDiff(*reduced, expected), f.tolerance + 1.5);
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
