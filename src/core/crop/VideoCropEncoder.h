#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "core/crop/VideoCropError.h"
#include "core/crop/VideoCropPlan.h"
#include "core/media/EncoderLane.h"
#include "core/media/MediaAsset.h"
#include "platform/media/AudioEncoder.h"
#include "platform/media/MediaInput.h"
#include "platform/media/VideoEncoder.h"

namespace tessary {

// The encoding step of a crop export: reads the source once, crops and
// re-encodes its video track, carries each sound track over (AAC packets
// unchanged, other sound re-encoded to AAC) and finishes one MPEG-4 file.
// Also the choices it makes from the source: codec, profile and bit depth,
// colour description, sound route. Stateless; encode() blocks the calling
// thread and polls its stop token per packet.
namespace VideoCropEncoder {

// How the cropped video is written.
struct VideoFormat {
    VideoEncoderSettings::Codec codec = VideoEncoderSettings::Codec::h264;
    int bitDepth = 8;
    std::string profile = "high";
    std::string tag = "avc1";
    bool operator==(const VideoFormat&) const = default;
};

// HEVC Main 10 in 10 bits for an HLG or PQ transfer (whatever the source's
// codec), HEVC Main for a stream tagged hvc1, H.264 High otherwise.
[[nodiscard]] VideoFormat videoFormat(const MediaStreamInfo& video);

// The colour description written for a source described by these H.273
// code points, or none (the encoder's own choice) unless primaries,
// transfer and matrix are all among the kinds the writer takes: BT.709,
// SMPTE C (also for SMPTE 240M), EBU 3213, P3 D65 and BT.2020 primaries;
// the BT.709 transfer (also for the BT.601 and BT.2020 ones), HLG and PQ;
// the BT.709, BT.601 (also for BT.470 BG) and BT.2020 matrices.
[[nodiscard]] std::optional<VideoColorTags> colorProperties(int primaries, int transfer, int matrix);

// How one sound track reaches the copy: its packets as they are (AAC), or
// decoded and encoded again as AAC.
struct AudioRoute {
    bool passThrough = true;
    AudioEncoderSettings settings;
    bool operator==(const AudioRoute&) const = default;
};
// None for sound that must be re-encoded but has neither one nor two
// channels. A track that says nothing of its format is taken as 44.1 kHz
// stereo.
[[nodiscard]] std::optional<AudioRoute> audioRoute(const MediaStreamInfo& audio);

// Pictures in two seconds at `framesPerSecond` (at least one).
[[nodiscard]] int keyframeInterval(double framesPerSecond);

struct Job {
    // The opened source, whose video track `plan` was made for.
    MediaAsset* asset = nullptr;
    VideoCropPlan plan;
    // The source file's size, for the bit rate when the track gives none.
    std::int64_t sourceBytes = 0;
    double durationSeconds = 0;
    // A new file (absolute path) that encode() creates exclusively.
    std::filesystem::path output;
    // The index before the media data; the output's folder must be private
    // (MediaOutput::setIndexFirst).
    bool indexFirst = false;
    EncoderLane lane;
    // Fractions of the duration encoded, 0 to 1.
    std::function<void(double)> onProgress;
};

// Writes the cropped copy. On failure the output may be left for the
// caller to remove; cancelled on a stop.
[[nodiscard]] std::expected<void, VideoCropError> encode(const Job& job, std::stop_token stop = {});

}  // namespace VideoCropEncoder
}  // namespace tessary
