#pragma once

#include <expected>
#include <memory>

#include "platform/Error.h"
#include "platform/media/MediaFrame.h"

namespace tessary {

// Scales decoded pictures of any size and pixel format to one fixed size in
// 4:2:0 of 8 (or 10) bits, the input every encoder of this layer takes; the
// picture is stretched to the target, never cropped. Owned by one encoding
// loop.
class FrameScaler {
public:
    FrameScaler(int width, int height, int bitDepth = 8);
    FrameScaler(FrameScaler&&) noexcept;
    FrameScaler& operator=(FrameScaler&&) noexcept;
    ~FrameScaler();

    // A new picture at the target size with the source's time stamp; the
    // source itself (shared, not copied) when it already fits.
    [[nodiscard]] std::expected<MediaFrame, Error> scale(const MediaFrame& source);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tessary
