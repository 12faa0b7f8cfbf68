#pragma once

#include <optional>

#include "core/crop/VideoCropError.h"
#include "core/crop/VideoCropPlan.h"
#include "core/media/HeldFrames.h"
#include "core/media/MediaAsset.h"
#include "core/media/MediaTime.h"
#include "core/media/VideoTrackWriter.h"
#include "platform/media/MediaFrame.h"

namespace tessary {

// The video pipe of a crop export: cuts the plan's rectangle out of every
// decoded picture (the new picture shares the decoder's planes; there is no
// scaling and no colour conversion when the encoder takes the decoder's
// format) and hands it to the writer re-timed, each picture lasting until
// the next and pictures in gaps of the track's timeline dropped. Owned by
// one encoding loop; the writer must outlive it.
class CropFrames {
public:
    // `track` is the source track the plan was made for; `writer` takes
    // pictures of the rectangle's size.
    CropFrames(const VideoCropPlan& plan, const VideoTrack& track, VideoTrackWriter& writer);
    // The timing's writer refers back to this pipe.
    CropFrames(const CropFrames&) = delete;
    CropFrames& operator=(const CropFrames&) = delete;

    // One decoded picture shown at `time`. False stops the pipe: a picture
    // without a time, one of another size than the track's (failure() is
    // then unsupported), or one the writer refused.
    bool append(MediaFrame&& picture, const MediaTime& time);
    // Writes the last held picture; false when the pipe failed.
    bool finish();

    // Why the pipe stopped, when the picture itself was the reason.
    const std::optional<VideoCropError>& failure() const { return failure_; }

private:
    VideoCropPlan plan_;
    VideoTrackWriter* writer_;
    HeldFrames<MediaFrame> timing_;
    std::optional<VideoCropError> failure_;
};

}  // namespace tessary
