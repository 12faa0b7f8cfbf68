#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "core/model/VideoQuality.h"
#include "core/support/Environment.h"

namespace tessary {

// The re-encode behind a repair: a damaged video becomes a new HEVC file
// (tagged hvc1) in a scratch folder, its undecodable frames dropped. The
// repair engine reaches it only through `Transcode`, so that the engine does
// not depend on which re-encoder does the work and tests can put a fake in
// its place.
namespace RepairTranscoder {

struct Outcome {
    std::filesystem::path file;  // the new file, inside the scratch folder
    std::int64_t decodedFrames = 0;
    std::int64_t droppedFrames = 0;

    std::int64_t totalFrames() const { return decodedFrames + droppedFrames; }
    bool operator==(const Outcome&) const = default;
};

struct Failure {
    enum class Kind : std::uint8_t {
        encodeFailed,
        outOfSpace,
        unsupportedFormat,
        corruptedStream,
        tooDamagedToRecover,
        unavailable,  // no re-encoder is installed
    };
    Kind kind = Kind::encodeFailed;
    std::int64_t requiredBytes = 0;  // for outOfSpace
    std::string detail;              // for logs, never shown as is

    static Failure of(Kind kind, std::string detail = {}) { return Failure{kind, 0, std::move(detail)}; }
    bool operator==(const Failure&) const = default;
};

// Fractions from 0 to 1; called from the re-encoder's thread.
using Progress = std::function<void(double)>;

// Re-encodes `source` into a new file in `scratchDir` (an existing, writable
// folder): "mp4" for sources ending in mp4, m4v or avi (any case), "mov"
// otherwise. With `preserveResolution` the frame size stays the source's.
// Blocks until the whole re-encode has run; a failure leaves no file.
using Transcode = std::function<std::expected<Outcome, Failure>(
    const std::filesystem::path& source, VideoQuality quality, const std::filesystem::path& scratchDir,
    bool preserveResolution, const Progress& onProgress)>;

// The extension a re-encode of `source` is written with.
[[nodiscard]] std::string outputExtension(const std::filesystem::path& source);

// The re-encoder of this build, over the environment's tool paths.
[[nodiscard]] Transcode standard(const Environment& environment);

}  // namespace RepairTranscoder
}  // namespace tessary
