/*
 * Turns a track's size and rotation into the upright picture a viewer sees, and picks rates for
 * the encoder. track() builds the description, with the rotation stored as an affine map;
 * displayBounds() then runs the encoded frame through that map. The two rate functions work on
 * plain numbers and replace unusable input with a fallback.
 */
#include "core/crop/VideoCropGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/media/MovieIndexCheck.h"
#include "platform/media/RandomAccessFile.h"

namespace tessary {

VideoCropTransform VideoCropTransform::rotation(int clockwiseDegrees, double width, double height) {
    // The double modulo brings negative angles into range: -90 becomes 270. Angles other than
    // quarter turns give the identity.
    switch (((clockwiseDegrees % 360) + 360) % 360) {
        case 90:
            // For a 1920 by 1080 frame, the bottom left corner (0, 1080) lands on (0, 0) and the
            // top left on (1080, 0); without the shift by the height, x would run negative.
            return {0, 1, -1, 0, height, 0};
        case 180:
            return {-1, 0, 0, -1, width, height};
        case 270:
            return {0, -1, 1, 0, 0, width};
        default:
            return {};
    }
}

VideoCropRect VideoCropTransform::apply(const VideoCropRect& rect) const {
    // All four corners are mapped because a turn changes which one is the top left.
    const std::array<std::array<double, 2>, 4> corners{
        {{rect.x, rect.y}, {rect.maxX(), rect.y}, {rect.x, rect.maxY()}, {rect.maxX(), rect.maxY()}}};
    double minX = INFINITY;
    double minY = INFINITY;
    double maxX = -INFINITY;
    double maxY = -INFINITY;
    for (const auto& [px, py] : corners) {
        const double x = a * px + c * py + tx;
        const double y = b * px + d * py + ty;
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

std::optional<VideoCropTransform> VideoCropTransform::inverted() const {
    const double det = a * d - b * c;
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    VideoCropTransform inv{d / det, -b / det, -c / det, a / det, 0, 0};
    // The shift is undone after the linear part: a 90 degree turn with tx 1080 inverts to tx 0 and
    // ty 1080.
    inv.tx = -(inv.a * tx + inv.c * ty);
    inv.ty = -(inv.b * tx + inv.d * ty);
    return inv;
}

namespace VideoCropGeometry {

VideoCropTrack track(const VideoTrack& video, const MediaStreamInfo& stream) {
    VideoCropTrack t;
    t.streamIndex = video.streamIndex;
    t.naturalSize = {static_cast<double>(video.width), static_cast<double>(video.height)};
    t.preferredTransform =
        VideoCropTransform::rotation(video.rotationDegrees, t.naturalSize.width, t.naturalSize.height);
    t.nominalFrameRate = video.nominalFrameRate;
    // FFmpeg writes 0:1 for a pixel shape the file does not give.
    if (stream.pixelAspect.isPositive()) t.pixelAspect = stream.pixelAspect;
    t.described = stream.hasDecoder && !video.oversized && video.width > 0 && video.height > 0;
    return t;
}

std::optional<VideoCropTrack> track(const MediaInput& input, const VideoTrack& video) {
    const auto& streams = input.streams();
    if (video.streamIndex < 0 || static_cast<std::size_t>(video.streamIndex) >= streams.size()) return std::nullopt;
    VideoCropTrack t = track(video, streams[static_cast<std::size_t>(video.streamIndex)]);
    // Only MP4 and QuickTime describe a clean aperture; a file whose boxes
    // cannot be looked at is not taken as having none.
    if (input.formatName().starts_with("mov")) {
        const auto file = RandomAccessFile::open(input.path());
        // The false used for an unopened file has no effect, as the next line tests the file
        // first.
        const auto marked = file ? MovieIndexCheck::hasCleanAperture(*file) : std::expected<bool, Error>(false);
        t.cleanAperture = !file || !marked || *marked;
    }
    return t;
}

double frameRate(const VideoCropTrack& track) {
    const auto rate = static_cast<double>(track.nominalFrameRate);
    return std::isfinite(rate) && rate > 0 ? rate : 30.0;
}

VideoCropRect displayBounds(const VideoCropTrack& track) {
    return track.preferredTransform.apply({0, 0, track.naturalSize.width, track.naturalSize.height});
}

std::int64_t encodeBitRate(double estimatedDataRate, std::int64_t sourceBytes, double durationSeconds) {
    constexpr double kLowest = 100'000;
    constexpr double kHighest = 100'000'000;
    // 30,000,000 bytes over 60 seconds give 4,000,000 bit/s. Bytes over a zero duration give
    // infinity, which the upper limit catches.
    double rate = estimatedDataRate > 0 ? estimatedDataRate : static_cast<double>(sourceBytes) * 8.0 / durationSeconds;
    // A duration of 0 with no bytes gives no number: the lowest rate then.
    if (std::isnan(rate) || rate <= kLowest) rate = kLowest;
    if (rate > kHighest) rate = kHighest;
    // Both limits must come before this cast, since converting an out-of-range double is
    // undefined.
    return static_cast<std::int64_t>(rate);
}

int aacSampleRate(double sourceRate) {
    constexpr std::array kRates{8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100};
    // Ascending order makes the first match the smallest sufficient rate. The slack of 1 keeps
    // 22,051 at 22,050, while 96,000 matches none and gets 48,000.
    for (const int rate : kRates) {
        if (static_cast<double>(rate) >= sourceRate - 1) return rate;
    }
    return 48000;
}

}  // namespace VideoCropGeometry
}  // namespace tessary
