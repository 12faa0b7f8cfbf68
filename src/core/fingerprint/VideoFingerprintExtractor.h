#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/fingerprint/VideoContentFingerprint.h"
#include "core/fingerprint/VideoFingerprintPass.h"
#include "core/fingerprint/VideoFrameFingerprint.h"
#include "core/fingerprint/VideoTimeline.h"
#include "core/media/MediaTime.h"

namespace tessary {

// Turns a video file into what the duplicate search compares: the content
// fingerprint of a pass, frame fingerprints at any times, and the keyframe
// timeline. Stateless; every call opens the file, decodes on the calling
// thread (with an even share of CpuBudget's cores among the scan's
// parallel extractions) and stops between frames when the token asks.
// Failures are absent results, never errors.
namespace VideoFingerprintExtractor {

// (samples taken, samples asked for) of one extraction, after each sample.
using SampleProgress = std::function<void(std::size_t done, std::size_t total)>;

struct Extraction {
    std::map<VideoFingerprintPass, VideoContentFingerprint> prints;
    // Made in the same read when every pass is and the keyframes lie more
    // than 2.1 s apart (the timeline then samples even times).
    std::optional<VideoTimeline> timeline;
};

// The fingerprints of `file` (of `duration` seconds) for `pass`, and for
// every pass and the timeline when its keyframes lie so far apart (24 gaps
// cover the video) that sampling reads the file through anyway: one read
// then serves the whole scan. A pass's frames are the pictures a fraction of the way
// through the pictures' own length, counted from the first picture, each
// asked for at its middle. A matching 2-frame screening fingerprint given
// to the quick pass supplies its frames 0 and 7. A pass is absent for a
// duration that is not finite or below 1 s, a file without exactly one
// video track, any frame that cannot be decoded, or a stop.
[[nodiscard]] Extraction extractPasses(const std::filesystem::path& file, double duration, VideoFingerprintPass pass,
                                       const std::optional<VideoContentFingerprint>& screening,
                                       std::stop_token stop = {}, const SampleProgress& onProgress = {});

// The fingerprint of `pass` alone, as extractPasses() makes it.
[[nodiscard]] std::optional<VideoContentFingerprint> extract(const std::filesystem::path& file, double duration,
                                                             VideoFingerprintPass pass,
                                                             const std::optional<VideoContentFingerprint>& screening,
                                                             std::stop_token stop = {});

// The frames shown at `times` (seconds; a negative time reads as 0), one
// entry per time in request order, none where a frame cannot be read. The
// empty list after a stop.
[[nodiscard]] std::vector<std::optional<VideoFrameFingerprint>> frames(const std::filesystem::path& file,
                                                                       const std::vector<double>& times,
                                                                       std::stop_token stop = {});

// The keyframe timeline: frame hashes and thumbnails at the keyframes when
// they lie at most 2.1 s apart, else at even spacing (never denser than one
// frame a second), at most `maximumSamples` samples. None when fewer than
// three quarters of the requested frames arrive, and for the cases
// extract() refuses.
[[nodiscard]] std::optional<VideoTimeline> timeline(const std::filesystem::path& file, double duration,
                                                    int maximumSamples = 900, std::stop_token stop = {});

// The steps of extractPasses() and timeline(), open for tests.

// The middles of the pictures at `fractions` of `shown` seconds of pictures
// of `frame` seconds each, counted from the first.
[[nodiscard]] std::vector<double> pictureTimes(const std::vector<double>& fractions, double shown, double frame);

// The keyframe list when it covers the video densely enough: at least two,
// the first at most 2.1 s from the start, the last at most 2.1 s before the
// end and no gap above 2.1 s. Sorts its input (stably).
[[nodiscard]] std::optional<std::vector<MediaTime>> usableKeyframes(std::vector<MediaTime> keyframes, double duration);

struct TimelinePlan {
    std::vector<MediaTime> times;
    bool atKeyframes = false;  // any frame near the time serves; else the exact frame
};
// What to sample: the usable keyframes, thinned to `maximumSamples` evenly
// by number; else every max(duration / maximumSamples, 1) seconds from half
// a step on.
[[nodiscard]] TimelinePlan timelinePlan(const std::optional<std::vector<MediaTime>>& keyframes, double duration,
                                        int maximumSamples);

struct TimedFrame {
    double time = 0;  // seconds, the frame's own time
    VideoFrameFingerprint frame;
};
// The timeline of the delivered frames (absent entries for frames that did
// not arrive): one sample per millisecond, in time order; none when nothing
// or fewer than three quarters of `requested` remain.
[[nodiscard]] std::optional<VideoTimeline> assembleTimeline(const std::vector<std::optional<TimedFrame>>& results,
                                                            std::size_t requested, int audioTrackCount);

}  // namespace VideoFingerprintExtractor
}  // namespace tessary
