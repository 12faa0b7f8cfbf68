// Scoring, alignment and verification of one clip-parent pair of the
// segment search.
#include <algorithm>
#include <cmath>
#include <future>
#include <numeric>
#include <set>

#include "core/fingerprint/VideoSegmentMatcher.h"

namespace tessary::VideoSegmentMatcher {
namespace {

constexpr double kThumbnailScale = 48960.0;  // 192 bytes x 255
constexpr double kSlack = 0.6;               // seconds a clip may hang over either end of its parent
// Seconds by which the centres of two kept windows must differ; closer ones are treated as the
// same guess.
constexpr double kMinimumWindowSeparation = 1.5;
constexpr double kCoarseStep = 0.2;
constexpr double kCoarseReach = 1.6;
constexpr int kFineSteps = 3;
// The fine steps are thirtieths of a second. Three of them reach 0.1 s either way, half of
// kCoarseStep, so the fine search closes the gap between neighbouring coarse steps.
constexpr double kFineDivisions = 30.0;
// Seconds the final offset may pass either end of the parent. It is tighter than kSlack, which
// applies to the rough offsets of the seeds.
constexpr double kEdgeTolerance = 0.1;

// A window with the mean distance of its seeds, which is needed only to rank windows with equal
// votes.
struct Candidate {
    Window window;
    double distance = 0;
};

}  // namespace

// Each seed is one guess at where the clip starts in the parent: a clip frame at 2 s that
// resembles a parent sample at 12 s suggests the offset 10. Every clip frame meets every parent
// sample, so the cheap hash test comes first and the thumbnail comparison last.
std::vector<Seed> seeds(const std::vector<double>& clipTimes, const std::vector<std::uint64_t>& hashes,
                        const std::vector<std::vector<std::uint8_t>>& thumbnails, const VideoTimeline& parent,
                        double maximumOffset) {
    std::vector<Seed> out;
    const std::size_t frames = std::min({clipTimes.size(), hashes.size(), thumbnails.size()});
    const std::size_t samples = std::min(parent.times.size(), parent.hashes.size());
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t j = 0; j < samples; ++j) {
            if (hammingDistance(hashes[i], parent.hashes[j]) > kLooseHamming) continue;
            const double offset = parent.times[j] - clipTimes[i];
            // Written as a negated range so that an offset that is not a number is dropped too.
            if (!(offset >= -kSlack && offset <= maximumOffset)) continue;
            const std::size_t at = j * VideoTimeline::kThumbnailBytes;
            // Thumbnails lie back to back in one buffer, sample j starting at j times the
            // thumbnail size. A sample whose bytes are not all there is passed over.
            if (at + VideoTimeline::kThumbnailBytes > parent.thumbnails.size()) continue;
            const std::span<const std::uint8_t> sample(parent.thumbnails.data() + at, VideoTimeline::kThumbnailBytes);
            const double distance =
                static_cast<double>(VideoFrameFingerprint::absoluteDifference(thumbnails[i], sample)) / kThumbnailScale;
            if (distance > kLooseDistance) continue;
            out.push_back({offset, static_cast<int>(i), distance});
        }
    }
    return out;
}

// Looks for offsets on which several clip frames agree. The seeds are sorted by offset and a
// window of at most kVoteWindow seconds slides over them. Votes count distinct frames, so a still
// scene in which one frame matches many samples does not win by numbers.
std::vector<Window> windows(const std::vector<Seed>& input) {
    if (input.size() < 2) return {};
    std::vector<Seed> sorted = input;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Seed& a, const Seed& b) { return a.offset < b.offset; });
    std::map<int, int> frameCounts;
    for (const auto& s : sorted) ++frameCounts[s.frame];

    std::vector<Candidate> candidates;
    std::size_t first = 0;
    // Every seed serves once as the right end of a window. Since the offsets ascend, `first` only
    // ever moves forward.
    for (std::size_t d = 0; d < sorted.size(); ++d) {
        while (sorted[d].offset - sorted[first].offset > kVoteWindow) ++first;
        std::set<int> frames;
        double distanceSum = 0;
        for (std::size_t k = first; k <= d; ++k) {
            frames.insert(sorted[k].frame);
            distanceSum += sorted[k].distance;
        }
        // The cut to two probes below relies on this minimum being at least 2; with a single
        // frame, resize() would add a frame number 0 that nobody voted for.
        if (frames.size() < static_cast<std::size_t>(kMinimumVotes)) continue;
        const std::size_t n = d - first + 1;
        Candidate c;
        // The middle seed's offset, not the mean, so a stray seed at the edge of the window hardly
        // moves the centre.
        c.window.center = sorted[first + n / 2].offset;
        c.window.votes = static_cast<int>(frames.size());
        c.window.spread = sorted[d].offset - sorted[first].offset;
        // The two frames that matched the fewest samples pin the offset best.
        std::vector<int> probes(frames.begin(), frames.end());
        std::stable_sort(probes.begin(), probes.end(), [&](int a, int b) { return frameCounts[a] < frameCounts[b]; });
        probes.resize(2);
        c.window.probes = std::move(probes);
        c.distance = distanceSum / static_cast<double>(n);
        candidates.push_back(std::move(c));
    }
    // More votes first, then the smaller mean distance. Full ties keep the order of ascending
    // offset because the sort is stable.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.window.votes != b.window.votes) return a.window.votes > b.window.votes;
        return a.distance < b.distance;
    });
    std::vector<Window> out;
    for (const auto& c : candidates) {
        if (out.size() >= kMaximumOffsetsPerPair) break;
        // Neighbouring right ends yield nearly the same window many times over, and only the best
        // ranked survives. With centres ranked 10.0, 10.4 and 14.0, the second is dropped for
        // being 0.4 s from the first, and the third is still eligible.
        const bool apart = std::all_of(out.begin(), out.end(), [&](const Window& w) {
            return std::fabs(c.window.center - w.center) > kMinimumWindowSeparation;
        });
        if (apart) out.push_back(c.window);
    }
    return out;
}

Passing passing(const std::vector<std::optional<VideoFrameFingerprint>>& a,
                const std::vector<std::optional<VideoFrameFingerprint>>& b) {
    Passing out;
    int compared = 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // A position missing on either side counts neither as passing nor towards the mean.
        if (!a[i] || !b[i]) continue;
        ++compared;
        sum += a[i]->pixelDistance(*b[i]);
        if (framesAlike(*a[i], *b[i])) ++out.count;
    }
    // With nothing to compare the mean is 1.0, the greatest distance, so missing pictures cannot
    // look like a match.
    out.mean = compared > 0 ? sum / compared : 1.0;
    return out;
}

// Tries every delta around the offset `around` and returns the one at which the parent's pictures
// are closest to the clip's probe frames. The score is the mean pixel distance over the probes:
// two probes at 0.04 and 0.08 give 0.06.
std::optional<OffsetScore> bestOffset(const Clip& clip, const std::vector<double>& clipTimes,
                                      const VideoDupCandidate& parent, double around, const std::vector<int>& probes,
                                      const std::vector<double>& deltas, const VideoSegmentMedia& media,
                                      std::stop_token stop) {
    struct Request {
        int probe;
        std::size_t delta;
        double time;
    };
    // Requests stop 0.01 s before the parent's end, and the outer max keeps the limit from going
    // below 0.
    const double latest = std::max(parent.duration - 0.01, 0.0);
    std::vector<Request> requests;
    for (const int p : probes) {
        if (p < 0 || static_cast<std::size_t>(p) >= clipTimes.size() ||
            static_cast<std::size_t>(p) >= clip.quick.frames.size())
            return std::nullopt;
        for (std::size_t j = 0; j < deltas.size(); ++j)
            requests.push_back(
                {p, j, std::min(latest, std::max(0.0, clipTimes[static_cast<std::size_t>(p)] + around + deltas[j]))});
    }
    // All pictures are asked for in one call, in ascending time. Each request carries its probe
    // and delta, so answer i can still be credited to the right sum after sorting.
    std::stable_sort(requests.begin(), requests.end(),
                     [](const Request& a, const Request& b) { return a.time < b.time; });
    std::vector<double> times;
    for (const auto& r : requests) times.push_back(r.time);
    const auto answer = media.frames(parent, times, stop);
    // Answers are matched by position, so a list of another length cannot be used. Without deltas
    // there would be no smallest sum to point at.
    if (answer.size() != requests.size() || stop.stop_requested() || deltas.empty()) return std::nullopt;

    std::vector<double> sums(deltas.size(), 0.0);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto& clipFrame = clip.quick.frames[static_cast<std::size_t>(requests[i].probe)];
        // A missing picture costs the full distance of 1.0, so a delta gains nothing from frames
        // that could not be read.
        sums[requests[i].delta] += answer[i] ? answer[i]->pixelDistance(clipFrame) : 1.0;
    }
    // The first of equal sums: the most negative step.
    const std::size_t best = static_cast<std::size_t>(std::min_element(sums.begin(), sums.end()) - sums.begin());
    return OffsetScore{deltas[best], sums[best] / static_cast<double>(probes.size())};
}

// Decides in two stages. The clip's stored frames are compared with the parent's at the shifted
// times, which costs one request and settles clear cases either way. Doubtful ones need extra
// frames from both videos.
bool verify(const Clip& clip, const std::vector<double>& clipTimes, const VideoDupCandidate& parent, double offset,
            const VideoSegmentMedia& media, std::stop_token stop) {
    std::vector<double> parentTimes;
    for (const double t : clipTimes) parentTimes.push_back(t + offset);
    const auto parentFrames = media.frames(parent, parentTimes, stop);
    if (parentFrames.size() != clipTimes.size()) return false;
    std::vector<std::optional<VideoFrameFingerprint>> clipFrames(clip.quick.frames.begin(), clip.quick.frames.end());
    const Passing quick = passing(clipFrames, parentFrames);
    if (quick.count <= kQuickReject) return false;
    // The count equals the number of sample times only if no frame was missing and all were alike.
    if (static_cast<std::size_t>(quick.count) == clipTimes.size() &&
        quick.mean <= VideoContentFingerprint::kMaxMeanDistance)
        return true;

    std::vector<double> extraTimes;
    std::vector<double> extraParentTimes;
    for (int k = 0; k < kExtraFrames; ++k) {
        // The extra times lie a quarter of the way into each of kExtraFrames equal slices of the
        // clip.
        extraTimes.push_back((k + 0.25) / kExtraFrames * clip.candidate.duration);
        extraParentTimes.push_back(extraTimes.back() + offset);
    }
    // Both requests at once: the clip's on a second thread.
    auto clipRequest = std::async(std::launch::async, [&] { return media.frames(clip.candidate, extraTimes, stop); });
    const auto extraParent = media.frames(parent, extraParentTimes, stop);
    // The second thread uses local variables by reference. get() waits for it, and if the parent's
    // request throws, the future's destructor waits as well, so they outlive the thread.
    const auto extraClip = clipRequest.get();
    if (extraClip.size() != static_cast<std::size_t>(kExtraFrames) || extraParent.size() != extraClip.size())
        return false;
    return quick.count + passing(extraClip, extraParent).count >= kMinimumPassingFrames;
}

// Takes the pair's windows in ranked order, narrows each with a coarse and then a fine search, and
// returns the first offset that verify() accepts.
std::optional<double> align(const Pair& pair, const Clip& clip, const VideoDupCandidate& parent,
                            const VideoSegmentMedia& media, std::stop_token stop) {
    const double c = clip.candidate.duration;
    const double p = parent.duration;
    const std::vector<double> clipTimes = clipSampleTimes(clip.candidate);
    std::vector<double> fine;
    for (int k = -kFineSteps; k <= kFineSteps; ++k) fine.push_back(k / kFineDivisions);
    for (const Window& window : pair.windows) {
        if (stop.stop_requested()) return std::nullopt;
        // The reach grows with the spread of the window's seeds. A spread of 1.0 s gives 0.5 + 0.6
        // = 1.1 s, or 5.5 steps rounded up to 6, so 13 offsets from -1.2 to 1.2 s are tried.
        const int n = static_cast<int>(std::ceil(std::min(window.spread * 0.5 + kSlack, kCoarseReach) / kCoarseStep));
        std::vector<double> coarse;
        for (int k = -n; k <= n; ++k) coarse.push_back(k * kCoarseStep);
        const auto first = bestOffset(clip, clipTimes, parent, window.center, window.probes, coarse, media, stop);
        // A poor coarse score ends this window before the fine search asks for more pictures.
        if (!first || first->score > kAlignmentRejectScore) continue;
        const auto second =
            bestOffset(clip, clipTimes, parent, window.center + first->delta, window.probes, fine, media, stop);
        if (!second) continue;
        const double offset = window.center + first->delta + second->delta;
        // The whole clip must fit into the parent: 20 s in a parent of 60 s allows offsets from
        // -0.1 to 40.1.
        if (offset < -kEdgeTolerance || c + offset > p + kEdgeTolerance) continue;
        if (verify(clip, clipTimes, parent, offset, media, stop)) return offset;
    }
    return std::nullopt;
}

}  // namespace tessary::VideoSegmentMatcher
