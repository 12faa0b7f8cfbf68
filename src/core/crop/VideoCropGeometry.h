#pragma once

#include <cstdint>
#include <optional>

#include "core/media/MediaAsset.h"
#include "platform/media/MediaInput.h"

namespace tessary {

// A width and a height in pixels.
struct VideoCropSize {
    double width = 0;
    double height = 0;
    bool operator==(const VideoCropSize&) const = default;
};

// A rectangle in pixels, origin at the top left, y growing downward.
struct VideoCropRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    VideoCropSize size() const { return {width, height}; }
    bool operator==(const VideoCropRect&) const = default;
};

// An affine map of picture coordinates, (x, y) to (a x + c y + tx,
// b x + d y + ty): how an encoded frame is turned to be shown.
struct VideoCropTransform {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;

    // The turn a file's display matrix asks for, clockwise by 0, 90, 180 or
    // 270 degrees, for a frame of `width` by `height`, placed so that the
    // shown picture starts at the origin.
    static VideoCropTransform rotation(int clockwiseDegrees, double width, double height);

    // The smallest upright rectangle holding the mapped corners of `rect`.
    [[nodiscard]] VideoCropRect apply(const VideoCropRect& rect) const;
    // None when the map cannot be undone.
    [[nodiscard]] std::optional<VideoCropTransform> inverted() const;

    bool operator==(const VideoCropTransform&) const = default;
};

// What the crop needs to know of a video track: its encoded size, how it is
// turned to be shown, its nominal frame rate and its pixel shape.
struct VideoCropTrack {
    int streamIndex = 0;
    VideoCropSize naturalSize;
    VideoCropTransform preferredTransform;
    float nominalFrameRate = 0;
    // Width to height of one pixel; none when the file does not say.
    std::optional<MediaRational> pixelAspect;
    // The sample description marks a clean aperture: a part of the encoded
    // picture meant to be shown.
    bool cleanAperture = false;
    // False for a stream whose codec or frame size the media layer does not
    // know: there is nothing to plan a crop on.
    bool described = true;

    bool operator==(const VideoCropTrack&) const = default;
};

// The pure geometry shared by the detector, the exporter, the sessions and
// the editor: a track's displayed bounds and frame rate, and the encoder's
// bit rate and audio sample rate choices. Stateless; any thread.
namespace VideoCropGeometry {

// The track as the crop sees it, from the media asset's description.
[[nodiscard]] VideoCropTrack track(const VideoTrack& video, const MediaStreamInfo& stream);
// The same with what only the file's own boxes tell (the clean aperture,
// which the demuxer does not pass on), for a track of `input`; none when the
// track names no stream of it.
[[nodiscard]] std::optional<VideoCropTrack> track(const MediaInput& input, const VideoTrack& video);

// The nominal frame rate when it is finite and above 0, else 30.
[[nodiscard]] double frameRate(const VideoCropTrack& track);

// The natural size turned by the preferred transform, width and height
// positive.
[[nodiscard]] VideoCropRect displayBounds(const VideoCropTrack& track);

// The average bit rate of the cropped video: the track's own data rate when
// known, else the source's bytes spread over its duration; kept between
// 100,000 and 100,000,000 bit/s and truncated.
[[nodiscard]] std::int64_t encodeBitRate(double estimatedDataRate, std::int64_t sourceBytes, double durationSeconds);

// The AAC sample rate for audio of `sourceRate` Hz: the first standard rate
// up to 44,100 that is at least the source's rate less one, else 48,000.
[[nodiscard]] int aacSampleRate(double sourceRate);

}  // namespace VideoCropGeometry
}  // namespace tessary
