/*
 * Chooses the container for a repaired copy and supplies the re-encode step as a callable.
 */
#include "core/repair/RepairTranscoder.h"

#include <cctype>

#include "platform/Paths.h"

namespace tessary::RepairTranscoder {
namespace fs = std::filesystem;

std::string outputExtension(const fs::path& source) {
    std::string ext = Paths::extension(source.filename().string());
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "clip.AVI" gives "mp4"; "clip.mkv" and a name without extension give "mov".
    return ext == "mp4" || ext == "m4v" || ext == "avi" ? "mp4" : "mov";
}

Transcode standard(const Environment&) {
    // Captures nothing, so the callable may outlive the environment it was asked for with.
    return [](const fs::path& source, VideoQuality quality, const fs::path& scratchDir, bool preserveResolution,
              const Progress& onProgress) {
        return TolerantVideoTranscoder::transcode(source, quality, scratchDir, preserveResolution, onProgress);
    };
}

}  // namespace tessary::RepairTranscoder
