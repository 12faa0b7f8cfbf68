#pragma once

#include <cstdint>
#include <vector>

#include "core/support/Json.h"

namespace tessary {

// A dense series of frame hashes and 8 x 8 thumbnails of one video, taken at
// its keyframes or at even spacing, on which the segment search aligns a
// short clip against a longer video. Plain value.
struct VideoTimeline {
    static constexpr std::size_t kThumbnailBytes = 192;
    // The largest gap a keyframe list may have to be sampled as it is.
    static constexpr double kMaximumKeyframeGap = 2.1;

    std::vector<double> times;  // seconds, ascending, distinct to the millisecond
    std::vector<std::uint64_t> hashes;
    std::vector<std::uint8_t> thumbnails;  // 192 bytes per sample, in sample order
    int audioTrackCount = 0;

    std::size_t count() const { return times.size(); }
    // At least one sample, one hash per time and 192 thumbnail bytes per time.
    [[nodiscard]] bool isValid() const;

    bool operator==(const VideoTimeline&) const = default;
};

// JSON form: "times", "hashes" (full unsigned 64-bit numbers), "thumbnails"
// (base64), "audioTrackCount".
Json::Value toJson(const VideoTimeline& t);
void fromJson(const Json::Value& j, VideoTimeline& t);

}  // namespace tessary
