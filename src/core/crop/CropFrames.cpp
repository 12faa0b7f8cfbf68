/*
 * Cuts each decoded picture to the plan's rectangle and hands it to the timing stage, which calls
 * back into the writer with the picture's start and end.
 */
#include "core/crop/CropFrames.h"

#include <cmath>
#include <utility>

namespace tessary {

CropFrames::CropFrames(const VideoCropPlan& plan, const VideoTrack& track, VideoTrackWriter& writer)
    : plan_(plan),
      writer_(&writer),
      timing_(track, [this](MediaFrame& picture, const MediaTime& time, const MediaTime& until) {
          return writer_->write(picture, time, until);
      }) {}

bool CropFrames::append(MediaFrame&& picture, const MediaTime& time) {
    // A picture in a gap of the timeline is dropped; one without a time
    // cannot be placed at all.
    if (!timing_.keeps(time)) return time.isNumeric();
    const auto& natural = plan_.track.naturalSize;
    // Checked before cutting, because the rectangle was planned against this size.
    if (picture.width() != static_cast<int>(natural.width) || picture.height() != static_cast<int>(natural.height)) {
        failure_ = VideoCropError::of(VideoCropError::Kind::unsupported);
        return false;
    }
    const auto& r = plan_.rect;
    // Rounds to the nearest pixel, where a plain cast would drop the fraction: 10.6 becomes 11,
    // not 10.
    auto cut = picture.cropped(static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                               static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height)));
    if (!cut) {
        failure_ = VideoCropError::failure(cut.error());
        return false;
    }
    return timing_.add(std::move(*cut), time);
}

// After a recorded failure the short circuit skips the timing stage's finish.
bool CropFrames::finish() { return !failure_ && timing_.finish(); }

}  // namespace tessary
