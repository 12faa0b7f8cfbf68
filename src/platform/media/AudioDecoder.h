#pragma once

#include <cstdint>
#include <expected>
#include <memory>

#include "platform/Error.h"
#include "platform/media/MediaFrame.h"
#include "platform/media/MediaInput.h"
#include "platform/media/MediaPacket.h"

namespace tessary {

// An owning holder of an FFmpeg audio decoder for one stream of a
// MediaInput. Decoded frames are counted, and handed to a sink where the
// caller gives one. One thread at a time.
class AudioDecoder {
public:
    // Opens the decoder for audio stream `streamIndex`; fails for another
    // kind of stream, an oversized one, or a codec FFmpeg lacks.
    [[nodiscard]] static std::expected<AudioDecoder, Error> open(const MediaInput& input, int streamIndex);

    AudioDecoder(AudioDecoder&&) noexcept;
    AudioDecoder& operator=(AudioDecoder&&) noexcept;
    ~AudioDecoder();

    // Decodes one packet; gives the number of frames it produced, or the
    // decoder's error.
    [[nodiscard]] std::expected<int, Error> decode(const MediaPacket& packet);
    // Drains the frames the decoder still holds at the end of the stream.
    [[nodiscard]] std::expected<int, Error> finish();
    // The same, handing each decoded frame to `sink` instead of dropping it.
    [[nodiscard]] std::expected<int, Error> decode(const MediaPacket& packet, const FrameSink& sink);
    [[nodiscard]] std::expected<int, Error> finish(const FrameSink& sink);

private:
    struct State;
    explicit AudioDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// True when FFmpeg opens a decoder of `codecName` ("hevc", "h264") with this
// decoder configuration record: the check that a configuration rebuilt from
// in-band parameter sets is one a decoder accepts.
[[nodiscard]] bool decoderAcceptsConfiguration(const char* codecName, const std::vector<std::uint8_t>& extradata);

}  // namespace tessary
