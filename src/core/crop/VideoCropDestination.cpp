/*
 * Names a cropped copy after its source, so "clip.mov" asks for "clip-cropped.mp4", and leaves
 * finding a free name to FreeSiblingName.
 */
#include "core/crop/VideoCropDestination.h"

#include <string>

#include "core/media/FreeSiblingName.h"
#include "platform/Paths.h"

namespace tessary::VideoCropDestination {
namespace fs = std::filesystem;

fs::path available(const fs::path& source, const fs::path& folder) {
    const std::string name = Paths::stem(source.filename().string()) + "-cropped";
    return FreeSiblingName::first(folder, name, ".mp4", FreeSiblingName::freeAndNot(source));
}

}  // namespace tessary::VideoCropDestination
