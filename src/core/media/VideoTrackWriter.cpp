/*
 * Carries each picture through scaler, encoder and output stream, keeping time stamps strictly
 * rising in units of the encoder's time base. Opening creates the encoder first, because the
 * stream is described from it. After the last write, finish must run to flush the packets still
 * held.
 */
#include "core/media/VideoTrackWriter.h"

#include <algorithm>

namespace tessary {

// The scaler reads its size from encoder_, not from the moved-from parameter; this relies on
// encoder_ being declared before scaler_.
VideoTrackWriter::VideoTrackWriter(MediaOutput& output, VideoEncoder encoder, int stream)
    : output_(&output),
      encoder_(std::move(encoder)),
      scaler_(encoder_.settings().width, encoder_.settings().height, encoder_.settings().bitDepth),
      stream_(stream) {}

std::expected<VideoTrackWriter, Error> VideoTrackWriter::open(MediaOutput& output, const VideoEncoderSettings& settings,
                                                              const std::string& tag, int rotationDegrees) {
    auto encoder = VideoEncoder::open(settings);
    if (!encoder) return std::unexpected(encoder.error());
    auto stream = output.addStream(*encoder, tag, rotationDegrees);
    if (!stream) return std::unexpected(stream.error());
    return VideoTrackWriter(output, std::move(*encoder), *stream);
}

bool VideoTrackWriter::write(const MediaFrame& picture, const MediaTime& time, const MediaTime& until) {
    const MediaRational tb = encoder_.settings().timeBase;
    if (!time.isNumeric()) {
        lastError_ = Error::other("picture without a time");
        return false;
    }
    std::int64_t pts = time.toUnits(tb.num, tb.den);
    // Two times closer than one unit of the time base would repeat a time
    // stamp, which no muxer takes.
    if (lastPts_ && pts <= *lastPts_) pts = *lastPts_ + 1;
    // A positive length shorter than one unit is raised to 1, since 0 means the length is open.
    const std::int64_t duration = until > time ? std::max<std::int64_t>(1, (until - time).toUnits(tb.num, tb.den)) : 0;
    auto scaled = scaler_.scale(picture);
    if (!scaled) {
        lastError_ = scaled.error();
        return false;
    }
    auto sink = [this, tb](MediaPacket& packet) {
        auto written = output_->write(stream_, packet, tb);
        if (!written) lastError_ = written.error();
        return written.has_value();
    };
    auto encoded = encoder_.encode(*scaled, pts, duration, sink);
    if (!encoded) {
        // An error already recorded, such as the sink's, is kept over the encoder's.
        if (!lastError_) lastError_ = encoded.error();
        return false;
    }
    // Advanced only on success, so a failed picture uses up no time stamp.
    lastPts_ = pts;
    ++written_;
    return true;
}

std::expected<void, Error> VideoTrackWriter::finish() {
    const MediaRational tb = encoder_.settings().timeBase;
    return encoder_.finish([this, tb](MediaPacket& packet) { return output_->write(stream_, packet, tb).has_value(); });
}

}  // namespace tessary
