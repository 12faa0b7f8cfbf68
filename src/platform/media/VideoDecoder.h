#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/media/MediaFrame.h"
#include "platform/media/MediaInput.h"
#include "platform/media/MediaPacket.h"

namespace tessary {

// An owning holder of an FFmpeg video decoder. Pictures come out in
// presentation order as the decoder releases them; a decoder with several
// threads holds a few back, which finish() releases. Decoders are opened
// with the media layer's picture-size cap. One thread at a time.
class VideoDecoder {
public:
    // For video stream `streamIndex` of `input`, configured as the container
    // describes it; refused for an oversized stream or a codec FFmpeg lacks.
    [[nodiscard]] static std::expected<VideoDecoder, Error> open(const MediaInput& input, int streamIndex, int threads);

    // For `codecName` ("hevc", "h264", "mjpeg", ...) with this configuration
    // record (may be empty) and packet time base. Strict: a configuration the
    // decoder cannot parse is an error, not concealed.
    [[nodiscard]] static std::expected<VideoDecoder, Error> open(const std::string& codecName,
                                                                 std::span<const std::uint8_t> configuration,
                                                                 MediaRational timeBase, int threads);

    VideoDecoder(VideoDecoder&&) noexcept;
    VideoDecoder& operator=(VideoDecoder&&) noexcept;
    ~VideoDecoder();

    // Decodes one packet and hands every picture it releases to `sink`. An
    // error means the packet was refused; the decoder stays usable.
    [[nodiscard]] std::expected<void, Error> decode(const MediaPacket& packet, const FrameSink& sink);
    // Releases the pictures the decoder still holds at the end of the stream.
    [[nodiscard]] std::expected<void, Error> finish(const FrameSink& sink);

private:
    struct State;
    explicit VideoDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tessary
