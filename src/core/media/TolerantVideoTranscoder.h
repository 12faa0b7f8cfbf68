#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/media/EncoderLane.h"
#include "core/media/FolderExportFailure.h"
#include "core/model/VideoQuality.h"
#include "core/support/SystemLog.h"

namespace tessary {

struct VideoTrack;

// Re-encodes a video whose H.264 or HEVC stream is damaged into a new HEVC
// file (hvc1, no B-frames): samples whose NAL length chain is broken are
// skipped, the rest decoded in presentation order, and the audio carried
// along (AudioPump). When the stored decoder configuration cannot open a
// decoder, one is rebuilt from the parameter sets the stream carries in band.
//
// Stateless; a run blocks the calling thread and, once started, goes to its
// end. It writes exactly one new file into the caller's scratch folder and
// removes it again on every failure. Any number of runs may go at once,
// each with its EncoderLane.
namespace TolerantVideoTranscoder {

struct Outcome {
    std::filesystem::path url;
    std::int64_t decodedFrames = 0;  // frames written into the new file
    // Compressed samples read minus decodedFrames, and for a file cut short
    // the samples its index lists beyond its end.
    std::int64_t droppedFrames = 0;
    // For a file cut short, the seconds the copy lasts: it ends with the
    // last picture it holds, short of the length the source declares.
    std::optional<double> heldSeconds;

    std::int64_t totalFrames() const { return decodedFrames + droppedFrames; }
    double droppedRatio() const {
        const std::int64_t total = totalFrames();
        return total > 0 ? static_cast<double>(droppedFrames) / static_cast<double>(total) : 0.0;
    }
    bool operator==(const Outcome&) const = default;
};

struct Options {
    EncoderLane lane = EncoderLane::share(1);
    // Receives the "TolerantTranscode" diagnostic lines.
    LogSink log = SystemLog::sink();
};

// Frame drops allowed: succeeds when at least one frame was written.
// `preserveResolution` keeps the source's size (made even) and a bit rate
// that suits it instead of the preset's. `onProgress` gets fractions in
// steps of at least 0.01 from the calling thread; no final 1.0.
[[nodiscard]] std::expected<Outcome, FolderExportFailure> transcode(
    const std::filesystem::path& from, VideoQuality quality, const std::filesystem::path& scratchDir,
    bool preserveResolution, const std::function<void(double)>& onProgress = {}, const Options& options = {});

// Whether the re-encode can read this track at all: H.264 or HEVC whose
// samples are length-prefixed (MP4 and QuickTime), with a configuration.
// Any other track fails with unsupportedFormat.
[[nodiscard]] bool accepts(const VideoTrack& track);

// No frame may be lost: any skipped or undecodable sample fails with
// corruptedStream. Scaled to the preset; no progress.
[[nodiscard]] std::expected<Outcome, FolderExportFailure> transcodeStrict(const std::filesystem::path& from,
                                                                          VideoQuality quality,
                                                                          const std::filesystem::path& scratchDir,
                                                                          const Options& options = {});

// Whether the file is an hev1-tagged video whose configuration opens a
// decoder, directly or rebuilt from in-band parameter sets.
[[nodiscard]] bool canDecode(const std::filesystem::path& url);

// Whether a decoder configuration record (avcC or hvcC) holds every
// parameter set a decoder needs before its first picture.
[[nodiscard]] bool configurationIsComplete(const std::string& codecName, std::span<const std::uint8_t> record);

}  // namespace TolerantVideoTranscoder
}  // namespace tessary
