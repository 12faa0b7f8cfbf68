#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/support/Json.h"
#include "platform/image/Exif.h"

namespace tessary {

// What a video file's container says of it: the shown
// size (a quarter-turned video has its sides swapped), the duration of its
// longest track, and the capture date and place its metadata gives.
// Stateless; blocks the calling thread.
namespace VideoFileFacts {

struct Facts {
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    double duration = 0;  // seconds; 0 when no stream or the container gives a finite one
    int videoTracks = 0;  // picture tracks, cover pictures not counted
    std::optional<Date> creationDate;
    std::optional<Exif::Location> location;
};

// None when the file is not a readable video.
[[nodiscard]] std::optional<Facts> probe(const std::filesystem::path& file);

// An ISO 8601 date such as "2023-06-01T10:00:00.000000Z" (a zone offset or
// none read as UTC).
[[nodiscard]] std::optional<Date> parseDate(std::string_view text);
// An ISO 6709 point such as "+48.8577+002.2950/" or "+48.8577+002.2950+035.000/".
[[nodiscard]] std::optional<Exif::Location> parseLocation(std::string_view text);

}  // namespace VideoFileFacts
}  // namespace tessary
