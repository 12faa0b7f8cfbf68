/*
 * Owns one AVFrame and reads its fields with FFmpeg's "unknown" marks turned into empty optionals.
 * Moving leaves the source without a frame; the getters then answer 0 or nothing, and cropped()
 * fails. cropped() makes a second frame over the same buffers, which stay alive until the last
 * reference goes.
 */
#include "platform/media/MediaFrame.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/frame.h>
}

#include <cerrno>
#include <new>
#include <string>
#include <utility>

#include "platform/media/MediaInput.h"

namespace tessary {

MediaFrame::MediaFrame() : frame_(av_frame_alloc()) {
    if (frame_ == nullptr) throw std::bad_alloc();
}

MediaFrame::MediaFrame(MediaFrame&& other) noexcept : frame_(std::exchange(other.frame_, nullptr)) {}

// Frees the held frame before taking the other; the self check keeps a frame moved onto itself
// from being lost.
MediaFrame& MediaFrame::operator=(MediaFrame&& other) noexcept {
    if (this != &other) {
        av_frame_free(&frame_);
        frame_ = std::exchange(other.frame_, nullptr);
    }
    return *this;
}

MediaFrame::~MediaFrame() { av_frame_free(&frame_); }

int MediaFrame::width() const { return frame_ ? frame_->width : 0; }
int MediaFrame::height() const { return frame_ ? frame_->height : 0; }
int MediaFrame::sampleCount() const { return frame_ ? frame_->nb_samples : 0; }
int MediaFrame::sampleRate() const { return frame_ ? frame_->sample_rate : 0; }

std::optional<std::int64_t> MediaFrame::pts() const {
    if (frame_ == nullptr) return std::nullopt;
    if (frame_->best_effort_timestamp != AV_NOPTS_VALUE) return frame_->best_effort_timestamp;
    if (frame_->pts != AV_NOPTS_VALUE) return frame_->pts;
    return std::nullopt;
}

std::optional<std::int64_t> MediaFrame::duration() const {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    // FFmpeg uses 0 for an unknown duration.
    if (frame_ == nullptr || frame_->duration <= 0) return std::nullopt;
    return frame_->duration;
#else
    if (frame_ == nullptr || frame_->pkt_duration <= 0) return std::nullopt;
    return frame_->pkt_duration;
#endif
}

// Adds up whole buffers, row padding included. A cropped view reports as much as its source, since
// it keeps the same buffers alive.
std::int64_t MediaFrame::byteSize() const {
    if (frame_ == nullptr) return 0;
    std::int64_t total = 0;
    for (const AVBufferRef* buffer : frame_->buf) {
        if (buffer != nullptr) total += static_cast<std::int64_t>(buffer->size);
    }
    return total;
}

std::expected<MediaFrame, Error> MediaFrame::cropped(int x, int y, int width, int height) const {
    // Subtracting the offset, already known not to be negative, avoids the overflow that x + width
    // could cause.
    if (frame_ == nullptr || x < 0 || y < 0 || width < 2 || height < 2 || x % 2 != 0 || y % 2 != 0 || width % 2 != 0 ||
        height % 2 != 0 || frame_->width - x < width || frame_->height - y < height) {
        return std::unexpected(Error::fromErrno(EINVAL, "crop outside the picture"));
    }
    MediaFrame view;
    AVFrame* v = view.frame_;
    if (av_frame_ref(v, frame_) < 0) return std::unexpected(Error::fromErrno(ENOMEM, "cannot share picture"));
    v->crop_left = static_cast<std::size_t>(x);
    v->crop_top = static_cast<std::size_t>(y);
    // The margins are what remains on each side: 1280 wide at x = 100 in a 1920 picture leaves 540
    // on the right.
    v->crop_right = static_cast<std::size_t>(frame_->width - x - width);
    v->crop_bottom = static_cast<std::size_t>(frame_->height - y - height);
    // Moves the plane pointers and shrinks the size. The flag keeps the left edge exact; without
    // it FFmpeg may round it to keep the data aligned.
    if (const int rc = av_frame_apply_cropping(v, AV_FRAME_CROP_UNALIGNED); rc < 0)
        return std::unexpected(Error::other("cannot crop picture: " + mediaErrorText(rc)));
    return view;
}

}  // namespace tessary
