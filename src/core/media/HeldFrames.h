#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/media/MediaTime.h"
#include "core/media/VideoFrameTiming.h"

namespace tessary {

// Re-times decoded frames for a writer: each frame is held until the next
// one arrives and is then written lasting up to its successor; the last one
// lasts the typical spacing of the frames before it, or up to the track's
// end when that is later. Owned by one encoding loop for one track; not
// synchronized.
template <typename Frame>
class HeldFrames {
public:
    // Writes `frame` shown from `time` until `until`; false when the writer
    // refused it.
    using Write = std::function<bool(Frame&, const MediaTime& time, const MediaTime& until)>;

    static constexpr std::size_t recentLimit = 31;

    HeldFrames(const VideoTrack& track, Write write)
        : end_(track.timeRange.end()),
          interval_(VideoFrameTiming::interval(track)),
          gaps_(VideoFrameTiming::gaps(track)),
          write_(std::move(write)) {}

    HeldFrames(MediaTime end, MediaTime interval, std::vector<MediaTimeRange> gaps, Write write)
        : end_(end), interval_(interval), gaps_(std::move(gaps)), write_(std::move(write)) {}

    // Whether a decoded frame at `time` is to be passed on: not for an
    // invalid time or one inside an edit-list gap.
    [[nodiscard]] bool keeps(const MediaTime& time) const {
        if (!time.isNumeric()) return false;
        return !VideoFrameTiming::isFiller(time, gaps_);
    }

    // Writes the held frame (if any) until `time` and holds this one. The
    // frame is held whatever the writer answered; gives the writer's answer.
    bool add(Frame frame, const MediaTime& time) {
        if (!held_) {
            held_.emplace(std::move(frame), time);
            return true;
        }
        auto previous = std::move(*held_);
        if (time > previous.second) {
            recent_.push_back(time - previous.second);
            if (recent_.size() > recentLimit) recent_.pop_front();
        }
        held_.emplace(std::move(frame), time);
        return write_(previous.first, previous.second, time);
    }

    // Writes the last held frame with its final length; true when nothing
    // was held. Without `toTrackEnd` the last frame lasts only the typical
    // spacing: the frames seen are all there is (a source cut short), and a
    // copy lasting to the declared end would show its last picture for the
    // whole lost stretch.
    bool finish(bool toTrackEnd = true) {
        if (!held_) return true;
        auto last = std::move(*held_);
        held_.reset();
        MediaTime step = interval_;
        if (!recent_.empty()) {
            std::vector<MediaTime> sorted(recent_.begin(), recent_.end());
            std::ranges::sort(sorted);
            step = sorted[sorted.size() / 2];
        }
        MediaTime until = last.second + step;
        if (toTrackEnd && end_.isNumeric() && end_ > until) until = end_;
        writtenUntil_ = until;
        return write_(last.first, last.second, until);
    }

    const std::deque<MediaTime>& recentSpacings() const { return recent_; }
    bool holdsFrame() const { return held_.has_value(); }
    // Where the last frame written by `finish` ends; invalid before.
    const MediaTime& writtenUntil() const { return writtenUntil_; }

private:
    MediaTime end_;
    MediaTime interval_;
    std::vector<MediaTimeRange> gaps_;
    Write write_;
    std::optional<std::pair<Frame, MediaTime>> held_;
    std::deque<MediaTime> recent_;
    MediaTime writtenUntil_ = MediaTime::invalid();
};

}  // namespace tessary
