#include "platform/media/MediaFrame.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/frame.h>
}

#include <new>
#include <utility>

namespace tessary {

MediaFrame::MediaFrame() : frame_(av_frame_alloc()) {
    if (frame_ == nullptr) throw std::bad_alloc();
}

MediaFrame::MediaFrame(MediaFrame&& other) noexcept : frame_(std::exchange(other.frame_, nullptr)) {}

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
    if (frame_ == nullptr || frame_->duration <= 0) return std::nullopt;
    return frame_->duration;
#else
    if (frame_ == nullptr || frame_->pkt_duration <= 0) return std::nullopt;
    return frame_->pkt_duration;
#endif
}

std::int64_t MediaFrame::byteSize() const {
    if (frame_ == nullptr) return 0;
    std::int64_t total = 0;
    for (const AVBufferRef* buffer : frame_->buf) {
        if (buffer != nullptr) total += static_cast<std::int64_t>(buffer->size);
    }
    return total;
}

}  // namespace tessary
