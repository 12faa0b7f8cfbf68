#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessary {

// A decoded picture: 8-bit RGB, rows top to bottom without padding, already
// turned upright (the file's orientation applied). Plain value; safe to pass
// between threads.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width * height * 3 bytes

    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const Image&) const = default;
};

// What travels with a photo's pixels when it is re-encoded: the EXIF block
// (TIFF bytes, starting at the byte-order mark) and the ICC colour profile.
// Either may be empty.
struct ImageMetadata {
    std::string exif;
    std::string icc;
    bool operator==(const ImageMetadata&) const = default;
};

}  // namespace tessary
