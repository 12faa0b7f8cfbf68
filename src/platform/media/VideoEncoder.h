#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/media/MediaFrame.h"
#include "platform/media/MediaInput.h"
#include "platform/media/MediaPacket.h"

namespace tessary {

// The colour description written into a stream, in ITU-T H.273 code
// points (1 is BT.709, 9 BT.2020, 18 the HLG transfer, ...).
struct VideoColorTags {
    int primaries = 2;
    int transfer = 2;
    int matrix = 2;
    bool operator==(const VideoColorTags&) const = default;
};

struct VideoEncoderSettings {
    enum class Codec : std::uint8_t { hevc, h264 };  // libx265, libx264

    Codec codec = Codec::hevc;
    int width = 0;
    int height = 0;
    std::int64_t bitRate = 0;  // average, bits per second
    MediaRational timeBase{1, 90000};
    // Pictures per second; the encoder's rate control spreads the bit rate
    // over them (30 when not positive).
    MediaRational frameRate{30, 1};
    // Encoder threads; each lane of parallel conversions gets its share of
    // the cores so that lanes do not oversubscribe them.
    int threads = 1;
    // The encoder's speed preset ("ultrafast" ... "veryslow").
    std::string speed = "medium";
    // B-frames; off, so that pictures leave the encoder in the order they
    // are shown.
    bool allowFrameReordering = false;
    // Bits per sample of the pictures taken and written: 8, or 10 (4:2:0
    // 10-bit, for HEVC only).
    int bitDepth = 8;
    // The encoder's profile ("high", "main", "main10"); empty leaves it to
    // the encoder.
    std::string profile;
    // The longest run of pictures from one keyframe to the next; 0 leaves it
    // to the encoder.
    int keyframeInterval = 0;
    // Written into the stream; none leaves the colour undescribed.
    std::optional<VideoColorTags> color;
};

// An owning holder of an FFmpeg video encoder producing packets for an MP4
// or QuickTime file (parameter sets kept out of band). Takes 4:2:0 pictures
// of its own size and bit depth. One thread at a time.
class VideoEncoder {
public:
    [[nodiscard]] static std::expected<VideoEncoder, Error> open(const VideoEncoderSettings& settings);

    VideoEncoder(VideoEncoder&&) noexcept;
    VideoEncoder& operator=(VideoEncoder&&) noexcept;
    ~VideoEncoder();

    // Encodes `picture` shown at `pts` for `duration` (encoder time base;
    // duration 0 when unknown) and passes every finished packet to `sink`.
    [[nodiscard]] std::expected<void, Error> encode(const MediaFrame& picture, std::int64_t pts, std::int64_t duration,
                                                    const PacketSink& sink);
    // Passes the packets the encoder still holds.
    [[nodiscard]] std::expected<void, Error> finish(const PacketSink& sink);

    const VideoEncoderSettings& settings() const;
    // For the muxer in this layer.
    void* rawContext() const;

private:
    struct State;
    explicit VideoEncoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tessary
