#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Error.h"

namespace tessary {

// A run of sound ready for the audio output: signed 16-bit samples,
// interleaved, at the reader's output rate and channel count.
struct PlaybackAudioBlock {
    double seconds = 0;  // when its first sample plays, from the start of the video
    std::vector<std::int16_t> samples;
};

// Reads the sound of a file's first audio track for playback, resampled to
// one output format, with exact seeks (the first block after seek(t) starts
// at t). Times count like PlaybackVideoReader's. Opens its own reader of the
// file. One thread at a time; moves only.
class PlaybackAudioReader {
public:
    // Fails for a file without a decodable audio track.
    [[nodiscard]] static std::expected<PlaybackAudioReader, Error> open(const std::filesystem::path& path,
                                                                        int outputRate, int outputChannels);

    PlaybackAudioReader(PlaybackAudioReader&&) noexcept;
    PlaybackAudioReader& operator=(PlaybackAudioReader&&) noexcept;
    ~PlaybackAudioReader();

    [[nodiscard]] bool seek(double seconds);
    // The next block; none at the end of the track.
    [[nodiscard]] std::optional<PlaybackAudioBlock> next();

private:
    struct State;
    explicit PlaybackAudioReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tessary
