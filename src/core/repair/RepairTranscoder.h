#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "core/media/FolderExportFailure.h"
#include "core/media/TolerantVideoTranscoder.h"
#include "core/model/VideoQuality.h"
#include "core/support/Environment.h"

namespace tessary {

// The re-encode behind a repair: a damaged video becomes a new HEVC file
// (tagged hvc1) in a scratch folder, its undecodable frames dropped. The
// repair engine reaches it only through `Transcode`, so that tests can put a
// fake in its place.
namespace RepairTranscoder {

using Outcome = TolerantVideoTranscoder::Outcome;

// Fractions from 0 to 1; called from the re-encoder's thread.
using Progress = std::function<void(double)>;

// Re-encodes `source` into a new file in `scratchDir` (an existing, writable
// folder): "mp4" for sources ending in mp4, m4v or avi (any case), "mov"
// otherwise. With `preserveResolution` the frame size stays the source's.
// Blocks until the whole re-encode has run; a failure leaves no file.
using Transcode = std::function<std::expected<Outcome, FolderExportFailure>(
    const std::filesystem::path& source, VideoQuality quality, const std::filesystem::path& scratchDir,
    bool preserveResolution, const Progress& onProgress)>;

// The extension a re-encode of `source` is written with.
[[nodiscard]] std::string outputExtension(const std::filesystem::path& source);

// The media layer's tolerant transcoder, frame drops allowed, on one lane:
// the repair session repairs one file at a time.
[[nodiscard]] Transcode standard(const Environment& environment);

}  // namespace RepairTranscoder
}  // namespace tessary
