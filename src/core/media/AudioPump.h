#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/Error.h"
#include "platform/media/MediaOutput.h"

namespace tessary {

// Carries the first audio track of a possibly damaged source into the
// tolerant transcoder's output as AAC, beside the re-encoded video: audio
// that cannot be decoded is passed over, a reader that fails is reopened
// 0.2 s past the failure (at most 200 times), and every hole in the audio's
// time stamps becomes silence, so the audio stays in step with the video.
// The sample rate is kept within 8 to 48 kHz (else 44.1 kHz), the channels
// at one or two.
//
// Driven by the transcoder's own loop (no thread of its own), so it ends
// with the run whatever the writer does and nothing can wait on it.
// Owned by one run; the MediaOutput must outlive it.
class AudioPump {
public:
    struct Format {
        int sampleRate = 44100;
        int channels = 2;
        bool operator==(const Format&) const = default;
    };
    // The AAC format for a source track of `sampleRate` Hz and `channels`
    // channels.
    [[nodiscard]] static Format formatFor(int sampleRate, int channels);

    // Adds the audio stream to `output` (not started yet). None when the
    // source has no audio track or none that can be read; an error when the
    // output refuses the stream.
    [[nodiscard]] static std::expected<std::optional<AudioPump>, Error> make(const std::filesystem::path& source,
                                                                             MediaOutput& output);

    AudioPump(AudioPump&&) noexcept;
    AudioPump& operator=(AudioPump&&) noexcept;
    ~AudioPump();

    // Carries audio until the written audio reaches `seconds`.
    void pumpUntil(double seconds);
    // Carries the rest and ends the audio stream.
    void finish();

    bool isFinished() const;
    int restarts() const;
    // Decoded audio blocks the writer took, and whether it refused one.
    std::int64_t appended() const;
    bool wasRefused() const;

private:
    struct State;
    explicit AudioPump(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tessary
