#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// A reader of the few EXIF fields a photo library needs, and the one edit a
// re-encode makes. Input is the TIFF block of an EXIF segment (starting with
// "II*\0" or "MM\0*"); the reader is bounds-checked throughout because the
// bytes come from the user's files. Pure functions, any thread.
namespace Exif {

struct Location {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const Location&) const = default;
};

struct Fields {
    // 1 (upright) to 8; 1 when absent or out of range.
    int orientation = 1;
    // "YYYY:MM:DD HH:MM:SS" as written by the camera (no time zone).
    std::optional<std::string> dateTimeOriginal;
    std::optional<Location> location;
    // The camera's maker and model (IFD0 Make, Model), as written, when
    // given: a picture a camera took, not one a program drew.
    std::optional<std::string> make;
    std::optional<std::string> model;
};

[[nodiscard]] Fields read(std::string_view tiff);

// A copy of the block whose orientation tag says 1 (upright); the block
// unchanged when it has no orientation tag or cannot be read.
[[nodiscard]] std::string withUprightOrientation(std::string_view tiff);

// The TIFF block of a JPEG APP1 segment's payload ("Exif\0\0" + TIFF), or
// empty when the payload is not EXIF.
[[nodiscard]] std::string_view tiffFromApp1(std::string_view payload);

}  // namespace Exif
}  // namespace tessary
