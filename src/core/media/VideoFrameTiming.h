#pragma once

#include <optional>
#include <vector>

#include "core/media/MediaAsset.h"
#include "core/media/MediaTime.h"

namespace tessary {

// Which video track of a file is the one shown, where its edit list shows
// nothing, and how long its frames nominally last. Stateless.
namespace VideoFrameTiming {

// The first enabled track, else the first track, else none.
[[nodiscard]] std::optional<VideoTrack> shownVideoTrack(const std::vector<VideoTrack>& tracks);
[[nodiscard]] std::optional<VideoTrack> shownVideoTrack(const MediaAsset& asset);

// The movie-timeline ranges of the track's empty edit segments, in order.
[[nodiscard]] std::vector<MediaTimeRange> gaps(const VideoTrack& track);
// True when a range of `gaps` contains `time`.
[[nodiscard]] bool isFiller(const MediaTime& time, const std::vector<MediaTimeRange>& gaps);

// 1 / nominal frame rate at the larger of the track's time scale and 600;
// else the minimum frame duration; else 1/30 s.
[[nodiscard]] MediaTime interval(const VideoTrack& track);

}  // namespace VideoFrameTiming
}  // namespace tessary
