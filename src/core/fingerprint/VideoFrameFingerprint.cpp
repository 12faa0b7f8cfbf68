/*
 * Turns a decoded RGB picture into a small record that can be compared with others and stored as
 * JSON. make() checks the buffer and hands it to reduceTo16(), and fromPixels() derives the
 * variance and the hash from the reduced bytes alone. The comparisons then need no picture:
 * hammingDistance() works on two hashes, pixelDistance() and thumbnail() on the stored pixels.
 * Pixels of the wrong length do not raise an error here; each of these functions tests the length
 * itself and returns a fixed answer.
 */
#include "core/fingerprint/VideoFrameFingerprint.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

#include "platform/Base64.h"

namespace tessary {
namespace {

constexpr std::size_t kSide = VideoFrameFingerprint::kSide;
constexpr std::size_t kFrequencies = 8;

using CosineTable = std::array<std::array<double, kSide>, kFrequencies>;

// cos((2x + 1) u pi / 32), formed exactly this way: the hash is compared
// with stored hashes, so every rounding step must be the same everywhere.
const CosineTable& cosines() {
    // A function-local static is built once, on the first call, and the language makes that safe
    // when several threads arrive together. Afterwards the table is only read.
    static const CosineTable table = [] {
        CosineTable t{};
        for (std::size_t u = 0; u < kFrequencies; ++u)
            for (std::size_t x = 0; x < kSide; ++x)
                t[u][x] = std::cos(static_cast<double>((2 * x + 1) * u) * std::numbers::pi * 0.03125);
        return t;
    }();
    return table;
}

// Resamples one axis with an area filter: every output sample is the mean of
// the input span it covers, partly covered samples weighted by the covered
// part. Equal sizes copy the input unchanged.
std::vector<double> areaWeights(std::size_t from, std::size_t to, std::size_t out, std::size_t& first) {
    // With 40 input samples and 16 outputs the scale is 2.5, so output 1 covers the span 2.5 to
    // 5.0. It starts at first = 2 and gets the weights 0.2, 0.4 and 0.4 for the inputs 2, 3 and 4,
    // which add up to 1.
    const double scale = static_cast<double>(from) / static_cast<double>(to);
    const double begin = static_cast<double>(out) * scale;
    const double end = static_cast<double>(out + 1) * scale;
    first = static_cast<std::size_t>(std::floor(begin));
    std::vector<double> weights;
    // The test against `from` keeps the last output inside the input even if rounding puts `end`
    // slightly past it. Enlarging works as well: from 8 to 16, output 1 covers 0.5 to 1.0 and
    // takes input 0 with weight 1.
    for (std::size_t i = first; i < from && static_cast<double>(i) < end; ++i) {
        const double lo = std::max(begin, static_cast<double>(i));
        const double hi = std::min(end, static_cast<double>(i + 1));
        weights.push_back((hi - lo) / scale);
    }
    return weights;
}

std::vector<std::uint8_t> reduceTo16(const Image& frame) {
    const auto w = static_cast<std::size_t>(frame.width);
    const auto h = static_cast<std::size_t>(frame.height);
    if (w == kSide && h == kSide) return frame.rgb;
    // Horizontal pass into 16 columns per input row, then vertical.
    std::vector<double> columns(h * kSide * 3, 0.0);
    for (std::size_t ox = 0; ox < kSide; ++ox) {
        std::size_t first = 0;
        // The weights depend on the output column only, so they are worked out once and used for
        // every row and channel.
        const auto weights = areaWeights(w, kSide, ox, first);
        for (std::size_t y = 0; y < h; ++y) {
            const std::uint8_t* row = frame.rgb.data() + y * w * 3;
            for (std::size_t c = 0; c < 3; ++c) {
                double sum = 0;
                for (std::size_t k = 0; k < weights.size(); ++k) sum += weights[k] * row[(first + k) * 3 + c];
                // The column sums stay unrounded doubles, so a pixel is rounded once, after the
                // vertical pass, and not twice.
                columns[(y * kSide + ox) * 3 + c] = sum;
            }
        }
    }
    std::vector<std::uint8_t> out(VideoFrameFingerprint::kPixelBytes);
    for (std::size_t oy = 0; oy < kSide; ++oy) {
        std::size_t first = 0;
        const auto weights = areaWeights(h, kSide, oy, first);
        for (std::size_t ox = 0; ox < kSide; ++ox) {
            for (std::size_t c = 0; c < 3; ++c) {
                double sum = 0;
                for (std::size_t k = 0; k < weights.size(); ++k)
                    sum += weights[k] * columns[((first + k) * kSide + ox) * 3 + c];
                // Adding 0.5 before floor() rounds halves up, so 99.5 becomes 100. The clamp comes
                // before the cast because a sum pushed outside 0 to 255 by rounding errors would
                // not fit a byte.
                out[(oy * kSide + ox) * 3 + c] =
                    static_cast<std::uint8_t>(std::clamp(std::floor(sum + 0.5), 0.0, 255.0));
            }
        }
    }
    return out;
}

}  // namespace

int hammingDistance(std::uint64_t a, std::uint64_t b) { return std::popcount(a ^ b); }

std::optional<VideoFrameFingerprint> VideoFrameFingerprint::make(const Image& frame) {
    if (frame.empty()) return std::nullopt;
    // Both sides are widened before the multiplication, so the product is not formed in the type
    // of the image's own size fields.
    const auto needed = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 3;
    if (frame.rgb.size() < needed) return std::nullopt;
    return fromPixels(reduceTo16(frame));
}

VideoFrameFingerprint VideoFrameFingerprint::fromPixels(std::vector<std::uint8_t> pixels) {
    VideoFrameFingerprint f;
    f.pixels = std::move(pixels);
    // Pixels of another length are kept as given, while hash and variance stay 0. The loops below
    // index all 768 bytes and must not run on less.
    if (f.pixels.size() != kPixelBytes) return f;

    std::array<double, kSide * kSide> luma{};
    double sum = 0.0;
    for (std::size_t i = 0; i < luma.size(); ++i) {
        const double r = f.pixels[i * 3];
        const double g = f.pixels[i * 3 + 1];
        const double b = f.pixels[i * 3 + 2];
        // The brackets fix the order of the additions. Another grouping could change the last bits
        // of the luma, and with them a hash bit whose coefficient lies close to the median.
        luma[i] = (r * 0.299 + g * 0.587) + b * 0.114;
        sum += luma[i];
    }
    // 256 is the number of luma samples, 16 x 16. Its reciprocal is a power of two and so exact in
    // a double, which makes this the same as a division.
    const double mean = sum * (1.0 / 256.0);
    double squares = 0.0;
    for (const double l : luma) squares += (l - mean) * (l - mean);
    f.variance = squares * (1.0 / 256.0);

    const CosineTable& cos = cosines();
    // The transform is split in two: first 8 frequencies along each of the 16 rows, then a pass
    // down the columns of that result. This takes 2048 + 1008 multiplications instead of the 63 x
    // 256 = 16128 of the direct form.
    std::array<std::array<double, kFrequencies>, kSide> rows{};
    for (std::size_t y = 0; y < kSide; ++y) {
        for (std::size_t u = 0; u < kFrequencies; ++u) {
            double acc = 0.0;
            for (std::size_t x = 0; x < kSide; ++x) acc += luma[y * kSide + x] * cos[u][x];
            rows[y][u] = acc;
        }
    }
    std::array<double, kFrequencies * kFrequencies - 1> coefficients{};
    std::size_t k = 0;
    for (std::size_t v = 0; v < kFrequencies; ++v) {
        for (std::size_t u = 0; u < kFrequencies; ++u) {
            // The skipped term carries the overall brightness. Because k advances only for kept
            // terms, bit 0 of the hash belongs to v = 0, u = 1 and bit 62 to v = 7, u = 7; bit 63
            // stays 0.
            if (v == 0 && u == 0) continue;
            double acc = 0.0;
            for (std::size_t y = 0; y < kSide; ++y) acc += rows[y][u] * cos[v][y];
            coefficients[k++] = acc;
        }
    }
    auto sorted = coefficients;
    std::sort(sorted.begin(), sorted.end());
    // Of 63 sorted values, index 31 is the exact middle. The strict comparison below leaves
    // coefficients equal to the median at 0, so at most 31 bits are set.
    const double median = sorted[coefficients.size() / 2];
    for (std::size_t bit = 0; bit < coefficients.size(); ++bit)
        if (coefficients[bit] > median) f.hash |= std::uint64_t{1} << bit;
    return f;
}

std::int64_t VideoFrameFingerprint::absoluteDifference(std::span<const std::uint8_t> a,
                                                       std::span<const std::uint8_t> b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::int64_t total = 0;
    std::size_t i = 0;
    // Sixteen bytes per step in independent lanes, so the compiler keeps the
    // block in vector registers.
    for (; i + 16 <= n; i += 16) {
        // A lane holds at most 255 and a block of sixteen at most 4080, so 32 bits are ample; only
        // the running total needs 64.
        std::uint32_t lanes[16];
        for (std::size_t l = 0; l < 16; ++l) {
            const std::uint8_t x = a[i + l];
            const std::uint8_t y = b[i + l];
            lanes[l] = static_cast<std::uint32_t>(std::max(x, y) - std::min(x, y));
        }
        std::uint32_t block = 0;
        for (const std::uint32_t v : lanes) block += v;
        total += block;
    }
    // Handles the last 0 to 15 bytes that do not fill a block. Subtracting the smaller from the
    // larger keeps each term from going negative.
    for (; i < n; ++i) total += std::max(a[i], b[i]) - std::min(a[i], b[i]);
    return total;
}

double VideoFrameFingerprint::pixelDistance(const VideoFrameFingerprint& other) const {
    if (pixels.size() != kPixelBytes || other.pixels.size() != kPixelBytes) return 1.0;
    // 195840 is 768 x 255, the sum when every channel differs by the full range, so the result
    // lies between 0 and 1.
    return static_cast<double>(absoluteDifference(pixels, other.pixels)) / 195840.0;
}

std::vector<std::uint8_t> VideoFrameFingerprint::thumbnail() const {
    std::vector<std::uint8_t> out(kThumbnailBytes, 0);
    if (pixels.size() != kPixelBytes) return out;
    for (std::size_t r = 0; r < 8; ++r) {
        for (std::size_t c = 0; c < 8; ++c) {
            for (std::size_t ch = 0; ch < 3; ++ch) {
                const auto at = [&](std::size_t y, std::size_t x) -> unsigned {
                    return pixels[(y * kSide + x) * 3 + ch];
                };
                const unsigned sum =
                    at(2 * r, 2 * c) + at(2 * r, 2 * c + 1) + at(2 * r + 1, 2 * c) + at(2 * r + 1, 2 * c + 1);
                // Adding 2 before the shift rounds to nearest with halves up: a sum of 10 gives 12
                // >> 2 = 3 for the mean 2.5. Four times 255 gives 1022 >> 2 = 255, so the cast
                // loses nothing.
                out[(r * 8 + c) * 3 + ch] = static_cast<std::uint8_t>((sum + 2) >> 2);
            }
        }
    }
    return out;
}

Json::Value bytesToJson(std::span<const std::uint8_t> bytes) {
    return Base64::encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void reqBytes(const Json::Value& obj, std::string_view key, std::vector<std::uint8_t>& out) {
    std::string text;
    Json::req(obj, key, text);
    const auto decoded = Base64::decode(text);
    if (!decoded) throw Json::DecodeError(std::string(key), "expected base64 text");
    // Reached only once the text has decoded, so a decoding error leaves `out` as it was.
    out.assign(decoded->begin(), decoded->end());
}

Json::Value toJson(const VideoFrameFingerprint& f) {
    Json::Value j = Json::Value::object();
    Json::put(j, "hash", f.hash);
    j["pixels"] = bytesToJson(f.pixels);
    Json::put(j, "variance", f.variance);
    return j;
}

void fromJson(const Json::Value& j, VideoFrameFingerprint& f) {
    Json::req(j, "hash", f.hash);
    // Any number of pixel bytes is accepted at this point; pixelDistance() and thumbnail() test
    // the length on each use.
    reqBytes(j, "pixels", f.pixels);
    Json::req(j, "variance", f.variance);
}

}  // namespace tessary
