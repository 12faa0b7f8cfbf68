#pragma once

#include <cstdint>
#include <expected>
#include <memory>

#include "platform/Error.h"
#include "platform/media/MediaFrame.h"
#include "platform/media/MediaPacket.h"

namespace tessary {

struct AudioEncoderSettings {
    int sampleRate = 44100;
    int channels = 2;
    std::int64_t bitRate = 0;  // bits per second; 0 leaves the encoder's choice
    bool operator==(const AudioEncoderSettings&) const = default;
};

// FFmpeg's own AAC encoder behind a resampler: takes decoded audio of any
// rate, layout and sample format (more channels are mixed down) and writes
// a gapless stream whose time stamps count the samples taken, in a time
// base of 1/sampleRate. Silence fills holes the caller finds in its source.
// One thread at a time.
class AudioEncoder {
public:
    [[nodiscard]] static std::expected<AudioEncoder, Error> open(const AudioEncoderSettings& settings);

    AudioEncoder(AudioEncoder&&) noexcept;
    AudioEncoder& operator=(AudioEncoder&&) noexcept;
    ~AudioEncoder();

    // Converts `audio` and encodes what completes whole encoder frames.
    [[nodiscard]] std::expected<void, Error> encode(const MediaFrame& audio, const PacketSink& sink);
    // Appends `samples` samples (at the output rate) of silence.
    [[nodiscard]] std::expected<void, Error> encodeSilence(std::int64_t samples, const PacketSink& sink);
    // Encodes what is left, padded, and passes the encoder's last packets.
    [[nodiscard]] std::expected<void, Error> finish(const PacketSink& sink);

    // Output-rate samples taken so far (the running end of the stream).
    std::int64_t samplesTaken() const;
    const AudioEncoderSettings& settings() const;
    void* rawContext() const;

private:
    struct State;
    explicit AudioEncoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tessary
