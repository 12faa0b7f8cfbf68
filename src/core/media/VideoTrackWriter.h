#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "core/media/MediaTime.h"
#include "platform/Error.h"
#include "platform/media/FrameScaler.h"
#include "platform/media/MediaFrame.h"
#include "platform/media/MediaOutput.h"
#include "platform/media/VideoEncoder.h"

namespace tessary {

// The video side of a conversion: scales each decoded picture to the output
// size, encodes it with its re-timed start and length, and writes the
// packets into one stream of a MediaOutput, which must outlive the writer.
// Owned by one conversion loop; not synchronized.
class VideoTrackWriter {
public:
    // Adds the stream (tagged `tag`, shown turned `rotationDegrees`) to
    // `output`, which has not been started yet.
    [[nodiscard]] static std::expected<VideoTrackWriter, Error> open(MediaOutput& output,
                                                                     const VideoEncoderSettings& settings,
                                                                     const std::string& tag, int rotationDegrees);

    // Writes `picture` shown from `time` until `until` (an `until` at or
    // before `time` leaves the length to the next picture). False when
    // scaling, encoding or writing failed; lastError() says why.
    bool write(const MediaFrame& picture, const MediaTime& time, const MediaTime& until);
    // Writes the packets the encoder still holds.
    [[nodiscard]] std::expected<void, Error> finish();

    // Pictures the encoder accepted.
    std::int64_t written() const { return written_; }
    const std::optional<Error>& lastError() const { return lastError_; }

private:
    VideoTrackWriter(MediaOutput& output, VideoEncoder encoder, int stream);
    MediaOutput* output_;
    VideoEncoder encoder_;
    FrameScaler scaler_;
    int stream_;
    std::optional<std::int64_t> lastPts_;
    std::int64_t written_ = 0;
    std::optional<Error> lastError_;
};

}  // namespace tessary
