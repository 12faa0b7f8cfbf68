#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Error.h"
#include "platform/media/MediaInput.h"

namespace tessary {

// One picture ready to be painted: upright, at the size it was asked for,
// 32-bit pixels in memory order blue, green, red, opaque alpha (one word
// 0xAARRGGBB on a little-endian machine), rows top to bottom without padding.
// Plain value; safe to pass between threads.
struct PlaybackPicture {
    double seconds = 0;  // when it is shown, from the start of the video
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// What a player needs to know of a video before it shows it.
struct PlaybackVideoInfo {
    int width = 0;  // as shown: turned upright, pixel aspect applied
    int height = 0;
    int rotationDegrees = 0;          // clockwise, 0, 90, 180 or 270
    double frameInterval = 1 / 30.0;  // seconds between pictures, from the stream's rate
    std::optional<double> duration;   // seconds; none when the file does not say
};

// Reads the pictures of a file's main video track for playback: exact seeks
// (the next picture after seek(t) is the one shown at t, not the keyframe
// before it) and pictures scaled once to the size the caller paints them at.
// Times count from the start of the video as playbackOrigin() defines it.
// Opens its own reader of the file, so that the sound can be read beside it
// on another thread. One thread at a time; moves only.
class PlaybackVideoReader {
public:
    // `threads`: decoder threads.
    [[nodiscard]] static std::expected<PlaybackVideoReader, Error> open(const std::filesystem::path& path, int threads);

    PlaybackVideoReader(PlaybackVideoReader&&) noexcept;
    PlaybackVideoReader& operator=(PlaybackVideoReader&&) noexcept;
    ~PlaybackVideoReader();

    const PlaybackVideoInfo& info() const;

    // Positions the reader so that the next picture is the one shown at
    // `seconds` (the last one starting at or before it; the first picture for
    // a time before it). False when the file cannot seek.
    [[nodiscard]] bool seek(double seconds);

    // The next picture in presentation order, scaled to width x height (an
    // upright size, at most MediaLimits' dimension); none at the end of the
    // track or when the decoder fails for good.
    [[nodiscard]] std::optional<PlaybackPicture> next(int width, int height);

    // Seconds between the start of the file's clock and the start of the
    // video: 0 for MP4 and QuickTime (whose edit lists the demuxer applies),
    // the earliest stream start elsewhere.
    static double playbackOrigin(const MediaInput& input);

private:
    struct State;
    explicit PlaybackVideoReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tessary
