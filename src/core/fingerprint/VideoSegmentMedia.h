#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/fingerprint/VideoDupCandidate.h"
#include "core/fingerprint/VideoFrameFingerprint.h"
#include "core/fingerprint/VideoTimeline.h"

namespace tessary {

// The two media operations a scan supplies to the segment search. Both are
// called from several threads at once and must stop when the token asks.
struct VideoSegmentMedia {
    // The candidate's keyframe timeline; none when it cannot be made or on a
    // stop.
    std::function<std::optional<VideoTimeline>(const VideoDupCandidate&, std::stop_token)> timeline;
    // The candidate's frames at the given times (seconds): one entry per
    // time in request order, none where a frame cannot be read. A list of
    // any other length (the empty list after a stop) means the request
    // failed.
    std::function<std::vector<std::optional<VideoFrameFingerprint>>(const VideoDupCandidate&,
                                                                    const std::vector<double>&, std::stop_token)>
        frames;
};

}  // namespace tessary
