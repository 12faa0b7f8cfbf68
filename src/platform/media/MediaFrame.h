#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

#include "platform/Error.h"

struct AVFrame;

namespace tessary {

// One decoded picture or block of audio samples: an owning holder of an
// FFmpeg frame. Moves only; one thread at a time.
class MediaFrame {
public:
    MediaFrame();
    MediaFrame(MediaFrame&& other) noexcept;
    MediaFrame& operator=(MediaFrame&& other) noexcept;
    MediaFrame(const MediaFrame&) = delete;
    MediaFrame& operator=(const MediaFrame&) = delete;
    ~MediaFrame();

    int width() const;
    int height() const;
    // Audio samples per channel; 0 for a picture.
    int sampleCount() const;
    int sampleRate() const;
    // The decoder's best guess of the presentation time, in the time base
    // of the packets it decoded; none when unknown.
    std::optional<std::int64_t> pts() const;
    // How long the frame is shown, in the same time base; none when the
    // container did not say.
    std::optional<std::int64_t> duration() const;
    // Bytes of pixel or sample data the frame holds.
    std::int64_t byteSize() const;

    // The rectangle at (x, y) of width x height of this picture, as a frame
    // that shares its planes (nothing is copied: encoders copy what they
    // take) with its time stamp and colour description. The rectangle lies
    // on even pixels; fails for one outside the picture or a picture whose
    // planes cannot be cut.
    [[nodiscard]] std::expected<MediaFrame, Error> cropped(int x, int y, int width, int height) const;

    AVFrame* raw() const { return frame_; }

private:
    AVFrame* frame_ = nullptr;
};

// Receives decoded frames in output order; false stops the caller's loop.
using FrameSink = std::function<bool(MediaFrame&& frame)>;

}  // namespace tessary
