#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/image/Image.h"

namespace tessary::test {

// Generated pictures for the photo tests: a "scene" is a two-colour gradient
// with random ellipses, rectangles and lines and mild noise, fixed by its
// seed; the variants are what separates the shots of one burst.
Image makeScene(std::uint32_t seed, int width = 320, int height = 240);
Image shifted(const Image& image, double fractionX, double fractionY);
Image brightened(const Image& image, double factor);
Image recompressed(const Image& image, int quality);
// Cuts `fraction` of the width and height away (split over the sides given
// by the seed) and scales the rest back to the original size.
Image cropped(const Image& image, double fraction, std::uint32_t seed);
Image blurred(const Image& image, double sigma);
Image flat(int width, int height, std::uint8_t value);
// A sharp black-and-white checkerboard of `cell`-pixel squares.
Image checkerboard(int width, int height, int cell);

// Where Debian's wallpaper packages put their photographs (scripts/install-deps
// installs mate-backgrounds and lomiri-wallpapers-16.04 for the tests).
inline constexpr const char* kPackagedPhotographs = "/usr/share/backgrounds";
// One of those photographs, decoded upright at full size; none when its
// package is not installed.
std::optional<Image> packagedPhotograph(const std::string& relative);

// A minimal little-endian EXIF block with an orientation, a capture time
// ("YYYY:MM:DD HH:MM:SS") and a GPS position.
std::string exifBlock(int orientation, const std::string& dateTimeOriginal, double latitude, double longitude);

}  // namespace tessary::test
