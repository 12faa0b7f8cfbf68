#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/support/Json.h"
#include "platform/image/Image.h"

namespace tessary {

// One sampled frame reduced to a 64-bit perceptual hash (an unscaled DCT of
// the 16 x 16 luma image, low 8 x 8 frequencies without the DC term, each
// bit set when its coefficient lies above the median), the 16 x 16 RGB image
// itself (768 bytes, rows from the top) and the population variance of its
// luma. Plain value; every operation is pure and thread-safe.
struct VideoFrameFingerprint {
    static constexpr std::size_t kSide = 16;
    static constexpr std::size_t kPixelBytes = kSide * kSide * 3;
    static constexpr std::size_t kThumbnailBytes = 192;

    std::uint64_t hash = 0;
    std::vector<std::uint8_t> pixels;
    double variance = 0;

    // Draws the whole picture stretched into 16 x 16 pixels (an area filter;
    // a 16 x 16 picture is taken as it is) and fingerprints it. None for an
    // empty picture or one whose buffer is shorter than its size says.
    [[nodiscard]] static std::optional<VideoFrameFingerprint> make(const Image& frame);
    // The fingerprint of a picture already reduced to 16 x 16 RGB: 768
    // bytes, rows from the top.
    [[nodiscard]] static VideoFrameFingerprint fromPixels(std::vector<std::uint8_t> pixels);

    // Mean absolute channel difference of the two images scaled to [0, 1];
    // 1.0 when either image is not 768 bytes (damaged data never compares as
    // similar).
    [[nodiscard]] double pixelDistance(const VideoFrameFingerprint& other) const;
    // Sum of |a[i] - b[i]| over the shorter length, bytes unsigned.
    [[nodiscard]] static std::int64_t absoluteDifference(std::span<const std::uint8_t> a,
                                                         std::span<const std::uint8_t> b);
    // The 8 x 8 RGB reduction of `pixels` (each output pixel the rounded mean
    // of a 2 x 2 block); 192 zero bytes when `pixels` is not 768 bytes.
    [[nodiscard]] std::vector<std::uint8_t> thumbnail() const;

    bool operator==(const VideoFrameFingerprint&) const = default;
};

// The number of differing bits of two hashes.
[[nodiscard]] int hammingDistance(std::uint64_t a, std::uint64_t b);

// JSON form: "hash" (the full unsigned 64-bit number), "pixels" (base64),
// "variance".
Json::Value toJson(const VideoFrameFingerprint& f);
void fromJson(const Json::Value& j, VideoFrameFingerprint& f);

// Byte buffers travel as standard base64 text: the value to write, and the
// reader of the required member `key` (throws Json::DecodeError).
[[nodiscard]] Json::Value bytesToJson(std::span<const std::uint8_t> bytes);
void reqBytes(const Json::Value& obj, std::string_view key, std::vector<std::uint8_t>& out);

}  // namespace tessary
