/*
 * Pins down how a picture becomes a frame print, and how prints are compared and stored. A picture
 * of another size is averaged or stretched to 16 x 16 RGB, and the print keeps those 768 bytes
 * with a hash and a variance. pixelDistance compares two prints and thumbnail shrinks one to 8 x
 * 8. Damaged input has a fixed answer at each step: no print, the greatest distance or a black
 * thumbnail.
 */
#include "core/fingerprint/VideoFrameFingerprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>

namespace tessary {
namespace VideoFrameFingerprintTest {

// Goes row by row and stores the three channels side by side, so byte (y * 16 + x) * 3 + c is
// channel c at (x, y). Values must lie in 0 to 255, since the cast wraps larger ones.
Image image16(const std::function<std::array<int, 3>(int x, int y)>& pixel) {
    Image img;
    img.width = 16;
    img.height = 16;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (const int v : pixel(x, y)) img.rgb.push_back(static_cast<std::uint8_t>(v));
    return img;
}

// Expected values from an independent implementation of the same
// arithmetic (the same operations in the same order): any reordering or
// contraction of the sums shows here.
TEST(VideoFrameFingerprint, GradientsHashToGoldenValues) {
    // The horizontal variance can be checked by hand: the levels 0 to 15 have variance (256 - 1) /
    // 12 = 21.25, and steps of 16 multiply it by 256, giving 5440. The other cases give the
    // channels different values, so the channel weights count as well.
    struct Case {
        const char* name;
        std::function<std::array<int, 3>(int, int)> pixel;
        std::uint64_t hash;
        double variance;
    } cases[] = {
        {"horizontal",
         [](int x, int) {
             return std::array{x * 16, x * 16, x * 16};
         },
         0x7f7f00ff00ef1080ULL, 5440.0},
        {"vertical",
         [](int x, int y) {
             return std::array{y * 16, 255 - y * 16, (x * y) % 256};
         },
         0x5db9558b55d15580ULL, 320.7092287499997},
        {"diagonal",
         [](int x, int y) {
             return std::array{(x + y) * 8, (x + y) * 4, 255 - (x + y) * 8};
         },
         0x6f4f1c3b702f6a00ULL, 622.7773199999993},
        {"radial",
         [](int x, int y) {
             const double dx = x - 7.5;
             const double dy = y - 7.5;
             return std::array{std::min(255, static_cast<int>((dx * dx + dy * dy) * 2)), 128, std::min(255, x * y)};
         },
         0x5505d704d715f52aULL, 292.26632474999997},
    };
    for (const auto& c : cases) {
        const auto f = VideoFrameFingerprint::make(image16(c.pixel));
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->hash, c.hash) << c.name << " " << std::hex << f->hash;
        EXPECT_EQ(f->variance, c.variance) << c.name;
        EXPECT_EQ(f->pixels.size(), 768U);
        // The bit count and the clear top bit hold for all four gradients, so they still guard the
        // layout of the hash if the golden values are ever replaced.
        EXPECT_EQ(std::popcount(f->hash), 31) << c.name;
        EXPECT_EQ(f->hash >> 63, 0U);
    }
}

TEST(VideoFrameFingerprint, LargerPicturesAreAveragedDownToSixteenBySixteen) {
    // 32 x 48: every output pixel covers 2 x 3 input pixels.
    Image img;
    img.width = 32;
    img.height = 48;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 32; ++x)
            for (int c = 0; c < 3; ++c) img.rgb.push_back(static_cast<std::uint8_t>((x % 2 == 0 ? 100 : 110) + c));
    const auto f = VideoFrameFingerprint::make(img);
    ASSERT_TRUE(f);
    // A block covers one even and one odd column over three rows: (3 * 100 + 3 * 110) / 6 = 105.
    // The channel number i % 3 comes on top.
    for (std::size_t i = 0; i < f->pixels.size(); ++i) EXPECT_EQ(f->pixels[i], 105 + i % 3) << i;
    // One colour: no variance beyond the rounding of the running sums.
    EXPECT_LT(f->variance, 1e-9);

    // A uniform colour has no variance; a 5 x 7 picture is stretched.
    Image small;
    small.width = 5;
    small.height = 7;
    small.rgb.assign(5 * 7 * 3, 77);
    const auto u = VideoFrameFingerprint::make(small);
    ASSERT_TRUE(u);
    // However the source pixels are weighted when stretching, an average of 77s must be 77 again,
    // edges included.
    EXPECT_TRUE(std::all_of(u->pixels.begin(), u->pixels.end(), [](std::uint8_t v) { return v == 77; }));
    EXPECT_EQ(u->variance, 0.0);

    Image broken;
    broken.width = 4;
    broken.height = 4;
    // Ten bytes are given where 4 x 4 x 3 = 48 are needed. make has to compare the size with the
    // data, or it would read past the end.
    broken.rgb.assign(10, 0);
    EXPECT_FALSE(VideoFrameFingerprint::make(broken));
    EXPECT_FALSE(VideoFrameFingerprint::make(Image{}));
}

TEST(VideoFrameFingerprint, PixelDistanceAndAbsoluteDifference) {
    // The distance is the summed byte difference over 768 * 255 = 195840, so black against white
    // is exactly 1.0. A print of the wrong length counts as farthest on either side, even though
    // the bytes it has agree.
    const auto zeros = VideoFrameFingerprint::fromPixels(std::vector<std::uint8_t>(768, 0));
    const auto full = VideoFrameFingerprint::fromPixels(std::vector<std::uint8_t>(768, 255));
    const auto shortOne = VideoFrameFingerprint::fromPixels(std::vector<std::uint8_t>(767, 0));
    EXPECT_EQ(zeros.pixelDistance(zeros), 0.0);
    EXPECT_EQ(zeros.pixelDistance(full), 1.0);
    EXPECT_EQ(zeros.pixelDistance(shortOne), 1.0);
    EXPECT_EQ(shortOne.pixelDistance(zeros), 1.0);

    // The block-wise sum agrees with the plain one at every length,
    // unequal lengths counting over the shorter.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    // Lengths 0 to 69 reach empty input, whole blocks and tails; with blocks of 16, for instance,
    // 69 is four blocks and 5 bytes. The fixed seed makes a failure repeatable.
    for (std::size_t n = 0; n < 70; ++n) {
        std::vector<std::uint8_t> a(n);
        // b is 0, 1 or 2 bytes longer than a: for n = 5 it has 7.
        std::vector<std::uint8_t> b(n + n % 3);
        for (auto& v : a) v = static_cast<std::uint8_t>(byte(rng));
        for (auto& v : b) v = static_cast<std::uint8_t>(byte(rng));
        std::int64_t plain = 0;
        for (std::size_t i = 0; i < n; ++i) plain += std::abs(int{a[i]} - int{b[i]});
        EXPECT_EQ(VideoFrameFingerprint::absoluteDifference(a, b), plain) << n;
        EXPECT_EQ(VideoFrameFingerprint::absoluteDifference(b, a), plain) << n;
    }
}

TEST(VideoFrameFingerprint, ThumbnailAveragesTwoByTwoBlocksRoundingHalfUp) {
    std::vector<std::uint8_t> pixels(768, 0);
    // Block (0, 0) of the red channel holds 1, 2, 2, 2: (7 + 2) >> 2 = 2.
    pixels[0] = 1;
    // Pixels (0, 0), (1, 0), (0, 1) and (1, 1) start at bytes 0, 3, 48 and 51. Cutting off instead
    // of rounding would give 7 >> 2 = 1.
    pixels[3] = 2;
    pixels[16 * 3] = 2;
    pixels[17 * 3] = 2;
    // The last block of blue: 255 four times.
    for (const std::size_t p : {14 * 16 + 14, 14 * 16 + 15, 15 * 16 + 14, 15 * 16 + 15}) pixels[p * 3 + 2] = 255;
    const auto thumb = VideoFrameFingerprint::fromPixels(pixels).thumbnail();
    ASSERT_EQ(thumb.size(), 192U);
    EXPECT_EQ(thumb[0], 2);
    // Entry 191 is block 63, channel 2. (4 * 255 + 2) >> 2 is still 255, provided the sum is held
    // in more than a byte.
    EXPECT_EQ(thumb[191], 255);
    EXPECT_EQ(thumb[1], 0);
    // A wrong pixel count still gives all 192 entries, so callers can index the thumbnail without
    // asking.
    const auto damaged = VideoFrameFingerprint::fromPixels(std::vector<std::uint8_t>(700, 9)).thumbnail();
    EXPECT_EQ(damaged, std::vector<std::uint8_t>(192, 0));
}

TEST(VideoFrameFingerprint, JsonKeepsTheFullHashAndRejectsMissingKeys) {
    VideoFrameFingerprint f = VideoFrameFingerprint::fromPixels(std::vector<std::uint8_t>(768, 3));
    // A double cannot hold this value and would bring it back as 18446744073709551616, so the hash
    // has to travel as an unsigned 64-bit integer.
    f.hash = std::numeric_limits<std::uint64_t>::max() - 1;
    f.variance = 0.1;
    const std::string text = Json::encode(f);
    EXPECT_NE(text.find("\"hash\":18446744073709551614"), std::string::npos) << text;
    EXPECT_NE(text.find("\"pixels\":\"AwMD"), std::string::npos) << text;
    EXPECT_EQ(Json::parse<VideoFrameFingerprint>(text), f);

    // In order: no hash, no pixels, no variance, a hash in quotes, text that is not base64, and a
    // negative hash, which must not wrap into a large one.
    const char* broken[] = {
        R"({"pixels":"AAAA","variance":1})",
        R"({"hash":1,"variance":1})",
        R"({"hash":1,"pixels":"AAAA"})",
        R"({"hash":"1","pixels":"AAAA","variance":1})",
        R"({"hash":1,"pixels":"not base64!","variance":1})",
        R"({"hash":-1,"pixels":"AAAA","variance":1})",
    };
    for (const char* text : broken) EXPECT_FALSE(Json::parse<VideoFrameFingerprint>(text)) << text;
    // Unknown keys are skipped. Three pixel bytes pass too: parsing does not insist on 768 and
    // leaves wrong lengths to pixelDistance and thumbnail.
    EXPECT_TRUE(Json::parse<VideoFrameFingerprint>(R"({"hash":1,"pixels":"AAAA","variance":1,"extra":true})"));
}

}  // namespace VideoFrameFingerprintTest
}  // namespace tessary
