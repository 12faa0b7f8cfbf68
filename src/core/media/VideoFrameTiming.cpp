/*
 * Answers questions about a video track from fields already read, without touching the file.
 * Callers pick the track first, then ask for its gaps and test times against that list.
 */
#include "core/media/VideoFrameTiming.h"

#include <algorithm>
#include <cmath>

namespace tessary::VideoFrameTiming {

std::optional<VideoTrack> shownVideoTrack(const std::vector<VideoTrack>& tracks) {
    if (tracks.empty()) return std::nullopt;
    auto enabled = std::ranges::find_if(tracks, [](const VideoTrack& t) { return t.enabled; });
    // With every track disabled the first still counts, so only an empty list gives none.
    return enabled != tracks.end() ? *enabled : tracks.front();
}

std::optional<VideoTrack> shownVideoTrack(const MediaAsset& asset) { return shownVideoTrack(asset.videoTracks()); }

std::vector<MediaTimeRange> gaps(const VideoTrack& track) {
    std::vector<MediaTimeRange> out;
    for (const EditSegment& segment : track.editSegments) {
        if (segment.isEmpty) out.push_back(segment.target);
    }
    return out;
}

bool isFiller(const MediaTime& time, const std::vector<MediaTimeRange>& gaps) {
    return std::ranges::any_of(gaps, [&time](const MediaTimeRange& r) { return r.contains(time); });
}

MediaTime interval(const VideoTrack& track) {
    const float rate = track.nominalFrameRate;
    if (rate > 0 && std::isfinite(rate)) {
        const double seconds = 1.0 / static_cast<double>(rate);
        // The floor of 600 keeps a coarse time scale from distorting the interval: rate 30 with
        // scale 25 gives 20/600.
        const MediaTime t = MediaTime::fromSeconds(seconds, std::max<std::int32_t>(track.naturalTimeScale, 600));
        // A very high rate can round to zero units, which falls through to the minimum duration.
        if (t.isNumeric() && t.value > 0) return t;
    }
    if (track.minFrameDuration.isNumeric() && track.minFrameDuration > MediaTime{0, 1}) {
        return track.minFrameDuration;
    }
    return {1, 30};
}

}  // namespace tessary::VideoFrameTiming
