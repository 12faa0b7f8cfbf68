#pragma once

#include <filesystem>

namespace tessary {

// Where a cropped copy goes: beside its source under the source's name with
// "-cropped" and the extension "mp4".
namespace VideoCropDestination {

// The first free name in `folder`: "NAME-cropped.mp4", then
// "NAME-cropped-1.mp4" to "-999", then "NAME-cropped-<UUID>.mp4". A name is
// free when nothing (not even a dangling link) is there and it does not
// resolve to the source.
[[nodiscard]] std::filesystem::path available(const std::filesystem::path& source, const std::filesystem::path& folder);

}  // namespace VideoCropDestination
}  // namespace tessary
