/*
 * Finds videos that are excerpts of longer ones. search() picks the clips and the videos long
 * enough to hold them, fetches the parents' timelines, lets candidatePairs() find promising pairs
 * by comparing stored data, and spends the costlier align() on a limited number of them. Pairs
 * refer to clips and parents by index, so neither list may be reordered once pairs exist. A stop
 * request seen at any stage makes search() return an empty list, not a partial one.
 */
#include "core/fingerprint/VideoSegmentMatcher.h"

#include <algorithm>
#include <set>
#include <thread>

#include "core/fingerprint/VideoContentMatcher.h"
#include "core/fingerprint/VideoFingerprintPass.h"
#include "core/fingerprint/VideoScanWorkPool.h"

namespace tessary::VideoSegmentMatcher {
namespace {

bool hasAudio(int audioTrackCount) { return audioTrackCount > 0; }

// Compares one clip with the parents and keeps those for which windows() finds an agreeing offset.
// Only the fingerprint and the timelines are used, so no picture is requested here.
std::vector<Pair> pairsForClip(std::size_t index, const Clip& clip, const std::vector<Parent>& parents,
                               const std::map<std::string, int>& component) {
    // These depend on the clip alone, so they are prepared once and reused for every parent. Entry
    // i of times, hashes and thumbnails describes the same frame.
    const std::vector<double> times = clipSampleTimes(clip.candidate);
    std::vector<std::uint64_t> hashes;
    std::vector<std::vector<std::uint8_t>> thumbnails;
    for (const auto& f : clip.quick.frames) {
        hashes.push_back(f.hash);
        thumbnails.push_back(f.thumbnail());
    }
    const bool clipAudio = hasAudio(clip.quick.audioTrackCount);
    const auto group = component.find(clip.candidate.localIdentifier);
    std::vector<Pair> out;
    for (std::size_t g = 0; g < parents.size(); ++g) {
        const Parent& parent = parents[g];
        // Parents are sorted longest first: every later one is too short.
        if (parent.candidate.duration < clip.candidate.duration + kMinimumLengthDifference) break;
        // A video cannot contain itself, the picture shapes must be compatible, and either both
        // have sound or neither has.
        if (parent.candidate.localIdentifier == clip.candidate.localIdentifier ||
            !VideoContentMatcher::aspectCompatible(parent.candidate, clip.candidate) ||
            hasAudio(parent.timeline.audioTrackCount) != clipAudio) {
            continue;
        }
        // Two videos with the same group number are already linked and need no search. A video
        // without a group is never skipped for this reason.
        if (group != component.end()) {
            const auto parentGroup = component.find(parent.candidate.localIdentifier);
            if (parentGroup != component.end() && parentGroup->second == group->second) continue;
        }
        // The 0.6 s equals the slack seeds() grants at the start, so both ends are treated alike:
        // a 20 s clip in a 60 s parent may lie between -0.6 and 40.6.
        const double maximumOffset = parent.candidate.duration - clip.candidate.duration + 0.6;
        auto found = windows(seeds(times, hashes, thumbnails, parent.timeline, maximumOffset));
        if (!found.empty()) out.push_back({index, g, std::move(found)});
    }
    return out;
}

// Every group found so far gives at most one clip: its first member in
// keeper order that qualifies.
std::vector<Clip> searchedClips(const std::vector<VideoDupCandidate>& candidates,
                                const std::map<std::string, VideoContentFingerprint>& quick,
                                const std::map<std::string, int>& component) {
    // Sorting works on a copy, so the caller's order stays as it is.
    std::vector<VideoDupCandidate> sorted = candidates;
    VideoContentMatcher::sortInKeeperOrder(sorted);
    std::vector<Clip> clips;
    std::set<int> representedGroups;
    // The fingerprint must have one frame for each sample time of the quick pass, because
    // clipSampleTimes() is matched with the frames by position.
    const std::size_t quickFrames = fractions(VideoFingerprintPass::quick).size();
    for (const auto& c : sorted) {
        if (c.duration < kMinimumClipDuration || !VideoContentMatcher::eligible(c)) continue;
        const auto fp = quick.find(c.localIdentifier);
        if (fp == quick.end() || !fp->second.hasVisualEvidence() || fp->second.frames.size() != quickFrames) continue;
        // The group is marked only after the tests above. A member that fails them therefore does
        // not use up its group's turn, and the next one can stand for the group. Videos without a
        // group are each searched.
        if (const auto g = component.find(c.localIdentifier); g != component.end()) {
            if (!representedGroups.insert(g->second).second) continue;
        }
        clips.push_back({c, fp->second});
    }
    return clips;
}

// The videos long enough to contain one of the clips.
std::vector<VideoDupCandidate> possibleParents(const std::vector<VideoDupCandidate>& candidates,
                                               const std::vector<Clip>& clips) {
    // front() needs at least one clip; search() returns earlier when there are none.
    double shortestClip = clips.front().candidate.duration;
    for (const auto& clip : clips) shortestClip = std::min(shortestClip, clip.candidate.duration);
    std::vector<VideoDupCandidate> parentCandidates;
    for (const auto& c : candidates) {
        // The shortest clip gives a cheap lower limit that spares most of the work for short
        // videos. The canContain() test that follows then checks length and shape against
        // individual clips.
        if (!VideoContentMatcher::eligible(c) || c.duration < shortestClip + kMinimumLengthDifference) continue;
        if (std::any_of(clips.begin(), clips.end(), [&](const Clip& clip) { return canContain(c, clip.candidate); }))
            parentCandidates.push_back(c);
    }
    return parentCandidates;
}

// The possible parents whose timeline came back valid, longest first.
std::vector<Parent> parentsWithTimelines(const std::vector<VideoDupCandidate>& parentCandidates,
                                         const std::vector<std::optional<VideoTimeline>>& timelines) {
    std::vector<Parent> parents;
    // Timeline i belongs to candidate i, since the pool returns results in input order. A timeline
    // that failed or is not valid drops its video from the search.
    for (std::size_t i = 0; i < parentCandidates.size() && i < timelines.size(); ++i)
        if (timelines[i] && timelines[i]->isValid()) parents.push_back({parentCandidates[i], *timelines[i]});
    // pairsForClip() stops at the first parent that is too short, which is right only in this
    // order. It also makes a lower parent index mean a parent at least as long.
    std::stable_sort(parents.begin(), parents.end(),
                     [](const Parent& a, const Parent& b) { return a.candidate.duration > b.candidate.duration; });
    return parents;
}

// Pairs by clip, clips by their best vote count (then clip number); each
// clip's pairs longest parent first. The alignment budget cuts the list.
std::vector<std::vector<Pair>> alignmentBatches(const std::vector<Pair>& pairs) {
    std::map<std::size_t, std::vector<Pair>> byClip;
    std::map<std::size_t, int> bestVotes;
    for (const auto& p : pairs) {
        byClip[p.clip].push_back(p);
        // A clip seen for the first time starts at 0 votes, the value the map creates for a new
        // key.
        bestVotes[p.clip] = std::max(bestVotes[p.clip], p.votes());
    }
    std::vector<std::size_t> clipOrder;
    for (const auto& [clip, list] : byClip) clipOrder.push_back(clip);
    // The list starts in ascending clip number, as the map yields it, and the stable sort keeps
    // that order among equal votes.
    std::stable_sort(clipOrder.begin(), clipOrder.end(),
                     [&](std::size_t a, std::size_t b) { return bestVotes[a] > bestVotes[b]; });
    std::vector<std::vector<Pair>> batches;
    std::int64_t budget = kMaximumAlignedPairs;
    for (const std::size_t clip : clipOrder) {
        if (budget < 1) break;
        auto list = byClip[clip];
        std::stable_sort(list.begin(), list.end(), [](const Pair& a, const Pair& b) { return a.parent < b.parent; });
        // The budget counts pairs, not clips. With 5 left and clips of 3 and 4 pairs, the first
        // keeps all 3, the second only its 2 longest parents, and the loop then ends.
        const auto keep =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(list.size()), budget));
        list.resize(keep);
        budget -= static_cast<std::int64_t>(keep);
        batches.push_back(std::move(list));
    }
    return batches;
}
}  // namespace

// Not symmetric: `a` is the possible parent and `b` the clip.
bool canContain(const VideoDupCandidate& a, const VideoDupCandidate& b) {
    return a.localIdentifier != b.localIdentifier && a.duration >= b.duration + kMinimumLengthDifference &&
           VideoContentMatcher::aspectCompatible(a, b);
}

// Time i belongs to frame i of the clip's quick fingerprint. A fraction of 0.25 in a 40 s clip,
// for instance, means 10 s.
std::vector<double> clipSampleTimes(const VideoDupCandidate& clip) {
    std::vector<double> times;
    for (const double f : fractions(VideoFingerprintPass::quick)) times.push_back(f * clip.duration);
    return times;
}

std::vector<Pair> candidatePairs(const std::vector<Clip>& clips, const std::vector<Parent>& parents,
                                 const std::map<std::string, int>& component, std::stop_token stop) {
    // No more threads than clips are started. The outer max keeps the count at 1 for an empty clip
    // list, so the step in the loop below is never 0.
    const std::size_t workers = std::max<std::size_t>(
        1, std::min(clips.size(), static_cast<std::size_t>(VideoScanWorkPool::activeProcessorCount())));
    // Each thread writes only to its own list, so no lock is needed.
    std::vector<std::vector<Pair>> found(workers);
    {
        std::vector<std::jthread> threads;
        for (std::size_t w = 0; w < workers; ++w) {
            threads.emplace_back([&, w] {
                // Clips are dealt out in turn: of 3 workers, the first takes clips 0, 3, 6 and so
                // on, the second 1, 4, 7. No clip is handled twice.
                for (std::size_t i = w; i < clips.size(); i += workers) {
                    if (stop.stop_requested()) {
                        found[w].clear();
                        return;
                    }
                    auto pairs = pairsForClip(i, clips[i], parents, component);
                    found[w].insert(found[w].end(), std::make_move_iterator(pairs.begin()),
                                    std::make_move_iterator(pairs.end()));
                }
            });
        }
    }
    std::vector<Pair> out;
    // The threads were joined when the block above ended, so their lists are complete and can be
    // moved from.
    for (auto& list : found)
        out.insert(out.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    // A clip-parent combination occurs once, so this order does not depend
    // on which worker found what.
    std::stable_sort(out.begin(), out.end(), [](const Pair& a, const Pair& b) {
        // Most votes first, then the lower clip number, then the longer parent.
        if (a.votes() != b.votes()) return a.votes() > b.votes();
        if (a.clip != b.clip) return a.clip < b.clip;
        return a.parent < b.parent;
    });
    return out;
}

std::vector<VideoSegmentMatch> search(const std::vector<VideoDupCandidate>& candidates,
                                      const std::map<std::string, VideoContentFingerprint>& quick,
                                      const std::map<std::string, int>& component, const VideoSegmentMedia& media,
                                      int concurrency, const SearchCallbacks& callbacks, std::stop_token stop) {
    if (stop.stop_requested()) return {};
    const std::vector<Clip> clips = searchedClips(candidates, quick, component);
    if (clips.empty()) return {};

    const std::vector<VideoDupCandidate> parentCandidates = possibleParents(candidates, clips);
    // map() returns only after its workers have finished, so the lambda may hold `media` by
    // reference.
    const auto timelines = VideoScanWorkPool::map<VideoDupCandidate, VideoTimeline>(
        parentCandidates, concurrency, {nullptr, callbacks.onTimelineItemStart, callbacks.onTimelineItemCompletion},
        [&media](const VideoDupCandidate& c, std::stop_token token) { return media.timeline(c, token); }, stop);
    // After a stop the timeline list is empty, which would otherwise look like a search without
    // usable parents.
    if (stop.stop_requested()) return {};
    const std::vector<Parent> parents = parentsWithTimelines(parentCandidates, timelines);

    const std::vector<Pair> pairs = candidatePairs(clips, parents, component, stop);
    if (pairs.empty() || stop.stop_requested()) return {};

    // One batch holds the pairs of one clip and runs as one item. Its parents are therefore tried
    // one after another, longest first, while different clips proceed in parallel.
    const auto aligned = VideoScanWorkPool::map<std::vector<Pair>, VideoSegmentMatch>(
        alignmentBatches(pairs), concurrency, {callbacks.onAlignmentProgress, nullptr, nullptr},
        [&](const std::vector<Pair>& batch, std::stop_token token) -> std::optional<VideoSegmentMatch> {
            for (const Pair& pair : batch) {
                if (token.stop_requested()) return std::nullopt;
                const Clip& clip = clips[pair.clip];
                const VideoDupCandidate& parent = parents[pair.parent].candidate;
                // A clip ends at its first aligned parent, the longest.
                if (const auto offset = align(pair, clip, parent, media, token))
                    return VideoSegmentMatch{clip.candidate.localIdentifier, parent.localIdentifier, *offset};
            }
            return std::nullopt;
        },
        stop);
    if (stop.stop_requested()) return {};
    std::vector<VideoSegmentMatch> out;
    // Clips for which no parent aligned have no value here. The rest keep the order of the
    // batches, which begins with the clip that had the most votes.
    for (const auto& m : aligned)
        if (m) out.push_back(*m);
    return out;
}

}  // namespace tessary::VideoSegmentMatcher
