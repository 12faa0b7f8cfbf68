#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/fingerprint/VideoContentFingerprint.h"
#include "core/fingerprint/VideoDupCandidate.h"
#include "core/fingerprint/VideoSegmentMatch.h"
#include "core/fingerprint/VideoSegmentMedia.h"
#include "core/fingerprint/VideoTimeline.h"

namespace tessary {

// Finds videos contained in longer ones (trimmed copies, excerpts): the
// clip's 8 quick frames vote, against every sample of a parent's keyframe
// timeline, for the offsets where they would sit; the best offset windows
// are aligned on real frames (0.2 s steps, then 1/30 s) and verified frame
// by frame. Reads no video itself: timelines and frames come from the
// scan's VideoSegmentMedia. Stateless; blocks the calling thread, with
// timeline fetches and alignments on at most `concurrency` workers.
namespace VideoSegmentMatcher {

inline constexpr double kMinimumClipDuration = 2.0;
inline constexpr double kMinimumLengthDifference = 0.25;
inline constexpr std::int64_t kMaximumAlignedPairs = std::numeric_limits<std::int64_t>::max();
inline constexpr int kLooseHamming = 20;
inline constexpr double kLooseDistance = 0.1;
inline constexpr double kVoteWindow = 1.2;
inline constexpr int kMinimumVotes = 2;
inline constexpr std::size_t kMaximumOffsetsPerPair = 3;
inline constexpr double kAlignmentRejectScore = 0.1;
inline constexpr int kQuickReject = 3;
inline constexpr int kExtraFrames = 16;
inline constexpr int kMinimumPassingFrames = 18;

// A video that may be contained in a longer one, with its 8-frame quick
// fingerprint.
struct Clip {
    VideoDupCandidate candidate;
    VideoContentFingerprint quick;
};

// A video that may contain a clip, with its valid timeline.
struct Parent {
    VideoDupCandidate candidate;
    VideoTimeline timeline;
};

// One clip frame matching one timeline sample: the offset it votes for.
struct Seed {
    double offset = 0;
    int frame = 0;
    double distance = 0;  // thumbnail distance, 0 to 1
};

// Offsets on which several clip frames agree.
struct Window {
    double center = 0;
    int votes = 0;  // distinct clip frames
    double spread = 0;
    std::vector<int> probes;  // the two clip frames used to align the window
    bool operator==(const Window&) const = default;
};

// A clip-parent pair worth aligning: the clip's and the parent's numbers in
// the search's lists and the pair's windows, best first (never empty).
struct Pair {
    std::size_t clip = 0;
    std::size_t parent = 0;
    std::vector<Window> windows;
    int votes() const { return windows.empty() ? 0 : windows.front().votes; }
};

struct SearchCallbacks {
    std::function<void(const VideoDupCandidate&)> onTimelineItemStart;
    std::function<void(const VideoDupCandidate&, int done, int total)> onTimelineItemCompletion;
    // Counted in clips: (0, batches) first, then after each batch.
    std::function<void(int done, int total)> onAlignmentProgress;
};

// The matches among `candidates`: each clip (a candidate with an 8-frame
// quick fingerprint with visual evidence, at most one per group already
// found) in at most one match, with the longest parent that aligns; never
// two members of one group. Ordered by the strength of the clips' best
// pairs. Empty on a stop.
[[nodiscard]] std::vector<VideoSegmentMatch> search(const std::vector<VideoDupCandidate>& candidates,
                                                    const std::map<std::string, VideoContentFingerprint>& quick,
                                                    const std::map<std::string, int>& component,
                                                    const VideoSegmentMedia& media, int concurrency,
                                                    const SearchCallbacks& callbacks, std::stop_token stop = {});

// `a` could contain `b`: another video, at least 0.25 s longer, of a
// compatible aspect ratio.
[[nodiscard]] bool canContain(const VideoDupCandidate& a, const VideoDupCandidate& b);

// The pairs of every clip with the parents (sorted longest first), sorted by
// votes (highest first), then clip, then parent number. Spread over the
// active processors; empty on a stop.
[[nodiscard]] std::vector<Pair> candidatePairs(const std::vector<Clip>& clips, const std::vector<Parent>& parents,
                                               const std::map<std::string, int>& component, std::stop_token stop = {});

// The sample times of a clip's quick frames.
[[nodiscard]] std::vector<double> clipSampleTimes(const VideoDupCandidate& clip);

// Every clip frame against every timeline sample: a seed where the hashes
// are within 20 bits, the offset within [-0.6, maximumOffset] and the
// thumbnails within 0.1. Ordered by clip frame, then sample.
[[nodiscard]] std::vector<Seed> seeds(const std::vector<double>& clipTimes, const std::vector<std::uint64_t>& hashes,
                                      const std::vector<std::vector<std::uint8_t>>& thumbnails,
                                      const VideoTimeline& parent, double maximumOffset);
// Up to 3 offset windows of at least 2 clip frames, best first (votes, then
// mean seed distance), centres more than 1.5 s apart.
[[nodiscard]] std::vector<Window> windows(const std::vector<Seed>& seeds);

// The verified offset of the clip in the parent, trying the pair's windows
// in order; none when no window aligns and verifies.
[[nodiscard]] std::optional<double> align(const Pair& pair, const Clip& clip, const VideoDupCandidate& parent,
                                          const VideoSegmentMedia& media, std::stop_token stop = {});

struct OffsetScore {
    double delta = 0;
    double score = 0;  // mean pixel distance per probe
};
// The step around `around` whose parent frames are closest to the probe
// frames of the clip; none when the frame request fails.
[[nodiscard]] std::optional<OffsetScore> bestOffset(const Clip& clip, const std::vector<double>& clipTimes,
                                                    const VideoDupCandidate& parent, double around,
                                                    const std::vector<int>& probes, const std::vector<double>& deltas,
                                                    const VideoSegmentMedia& media, std::stop_token stop = {});
// The clip's frames against the parent's at the offset: all 8 quick pairs
// within the content-match limits, or at least 4 and 18 of 24 with 16 extra
// pairs.
[[nodiscard]] bool verify(const Clip& clip, const std::vector<double>& clipTimes, const VideoDupCandidate& parent,
                          double offset, const VideoSegmentMedia& media, std::stop_token stop = {});

struct Passing {
    int count = 0;
    double mean = 1.0;
};
// Frame pairs at equal positions that both exist: how many pass the
// per-frame limits of the content match, and their mean pixel distance (1.0
// when none was compared).
[[nodiscard]] Passing passing(const std::vector<std::optional<VideoFrameFingerprint>>& a,
                              const std::vector<std::optional<VideoFrameFingerprint>>& b);

}  // namespace VideoSegmentMatcher
}  // namespace tessary
