/*
 * Brings pictures to one fixed size and pixel format with libswscale. scale() returns a new
 * reference to a picture that already fits and otherwise converts into a fresh buffer. The scaling
 * context is kept between calls, so a run of equal pictures sets it up once.
 */
#include "platform/media/FrameScaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cerrno>

#include "platform/media/MediaInput.h"

namespace tessary {

struct FrameScaler::State {
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_YUV420P;
    SwsContext* sws = nullptr;
    ~State() { sws_freeContext(sws); }
};

FrameScaler::FrameScaler(int width, int height, int bitDepth) : state_(std::make_unique<State>()) {
    state_->width = width;
    state_->height = height;
    state_->format = bitDepth == 10 ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
}
FrameScaler::FrameScaler(FrameScaler&&) noexcept = default;
FrameScaler& FrameScaler::operator=(FrameScaler&&) noexcept = default;
FrameScaler::~FrameScaler() = default;

std::expected<MediaFrame, Error> FrameScaler::scale(const MediaFrame& source) {
    const AVFrame* in = source.raw();
    MediaFrame out;
    // Size and pixel format must both match; a 10-bit picture of the right size is still converted
    // for an 8-bit target.
    if (in->width == state_->width && in->height == state_->height && in->format == state_->format) {
        if (const int rc = av_frame_ref(out.raw(), in); rc < 0)
            return std::unexpected(Error::other("cannot share picture: " + mediaErrorText(rc)));
        return out;
    }
    if (in->width <= 0 || in->height <= 0) return std::unexpected(Error::fromErrno(EINVAL, "picture without a size"));
    // Returns the old context if nothing changed, otherwise frees it and builds another. The
    // result must therefore replace the pointer, even when it is null.
    state_->sws =
        sws_getCachedContext(state_->sws, in->width, in->height, static_cast<AVPixelFormat>(in->format), state_->width,
                             state_->height, state_->format, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (state_->sws == nullptr) return std::unexpected(Error::other("no scaler for this picture format"));
    AVFrame* o = out.raw();
    // av_frame_get_buffer sizes the planes from these three fields, so they come first.
    o->width = state_->width;
    o->height = state_->height;
    o->format = state_->format;
    if (const int rc = av_frame_get_buffer(o, 0); rc < 0)
        return std::unexpected(Error::other("cannot allocate picture: " + mediaErrorText(rc)));
    const int rc = sws_scale(state_->sws, in->data, in->linesize, 0, in->height, o->data, o->linesize);
    if (rc <= 0) return std::unexpected(Error::other("cannot scale picture"));
    // Carries over the time stamp and colour description, not the size or the pixels.
    av_frame_copy_props(o, in);
    return out;
}

}  // namespace tessary
