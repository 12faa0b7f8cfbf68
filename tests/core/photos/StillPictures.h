#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/Image.h"

namespace tessary::test {

// Pictures in the still formats besides JPEG and HEIF, encoded at test time
// from a given picture by FFmpeg's encoders (and ImageMagick's, for its colour
// reduction, for a palette PNG and GIF), with the picture each
// should decode to.
struct StillFile {
    std::string name;       // what the variant is ("png 16-bit rgba")
    std::string extension;  // "png", "webp", ...
    std::string bytes;
    Image expected;        // what it shows: grey for a grey file, white where transparent
    double tolerance = 0;  // mean absolute difference allowed from `expected`
};

// Every variant: PNG 8-bit RGB, 8-bit palette, 16-bit RGBA with a
// transparent corner, 8-bit grey; WebP lossy and lossless; GIF plain and
// interlaced; TIFF; BMP. The ImageMagick ones are left out when it is not
// installed.
std::vector<StillFile> stillFiles(const Image& source);

// The picture encoded by FFmpeg in the format of that extension ("png",
// "webp", "tiff", "bmp"), or by our own encoder as a JPEG ("jpg").
std::string stillBytes(const Image& image, const std::string& extension);

// A picture of width x height whose rows, packed one after another, hold
// FFmpeg's pixel format `pixelFormat` (an AVPixelFormat), as the file
// FFmpeg's encoder of that name ("png", "tiff", "bmp", "libwebp") writes
// with its options ("lossless=1"); empty when the encoder fails.
std::string encodedByFfmpeg(const std::string& encoder, int pixelFormat, int width, int height, std::string_view rows,
                            const std::string& options = "");

// A real photograph from a Debian package (ImageMagick's built-in rose, 70 x
// 46) enlarged to `width` pixels wide; none without ImageMagick.
std::optional<Image> enlargedPhotograph(int width);

// The PNG with its header rewritten to declare width x height (its
// checksum made right again), its data unchanged.
std::string pngClaiming(std::string png, std::uint32_t width, std::uint32_t height);

}  // namespace tessary::test
