#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "core/fingerprint/VideoContentFingerprint.h"
#include "core/fingerprint/VideoDupCandidate.h"
#include "core/fingerprint/VideoDuplicateGroup.h"
#include "core/fingerprint/VideoFingerprintPass.h"
#include "core/fingerprint/VideoScanWorkPool.h"
#include "core/fingerprint/VideoSegmentMatch.h"
#include "core/fingerprint/VideoSegmentMedia.h"

namespace tessary {

// Grouping of duplicate videos: the small pure rules every decision rests on
// (which videos and pairs may be compared, exact-copy groups, the final
// union of all findings), and the staged grouping that runs the fingerprint
// passes, the segment search and the merge. Stateless; every sort is stable
// with stated tie-breaks, and lists of groups are ordered by the identifier
// of their first member.
namespace VideoContentMatcher {

inline constexpr double kMinimumDurationTolerance = 0.75;  // seconds
inline constexpr double kDurationToleranceRatio = 0.01;
inline constexpr double kMinimumDuration = 1.0;
inline constexpr double kAspectTolerance = 0.02;

using PairPredicate = std::function<bool(const VideoDupCandidate&, const VideoDupCandidate&)>;

// max(0.75 s, 1 % of the longer duration).
[[nodiscard]] double durationTolerance(const VideoDupCandidate& a, const VideoDupCandidate& b);
// The durations differ by at most the tolerance (a difference equal to it
// is compatible; a difference that is not a number is not).
[[nodiscard]] bool durationsCompatible(const VideoDupCandidate& a, const VideoDupCandidate& b);
// At least 1 s long, a finite duration, a width and a height above 0.
[[nodiscard]] bool eligible(const VideoDupCandidate& c);
// Width-to-height ratios (as stored, no rotation) within 2 % of the larger.
[[nodiscard]] bool aspectCompatible(const VideoDupCandidate& a, const VideoDupCandidate& b);
// Both eligible, durations and aspect compatible. Symmetric.
[[nodiscard]] bool compatible(const VideoDupCandidate& a, const VideoDupCandidate& b);

// The identifiers of the candidates that have at least one compatible
// partner in the list for which `mayMatch` (default: always) holds; the
// predicate gets the examined candidate first. A sweep over the eligible
// candidates sorted by duration, each direction stopping at the first
// incompatible duration. Empty when the token asks to stop.
[[nodiscard]] std::set<std::string> candidateIDs(const std::vector<VideoDupCandidate>& candidates,
                                                 const PairPredicate& mayMatch = {}, std::stop_token stop = {});

// Groups of at least two candidates whose exact file hashes (by
// identifier) are equal, members in keeper order, not requiring review.
// Their order is unspecified.
[[nodiscard]] std::vector<VideoDuplicateGroup> exactGroups(const std::vector<VideoDupCandidate>& candidates,
                                                           const std::map<std::string, std::string>& hashes);

// Unions the groups found so far with the segment matches into connected
// groups of the listed candidates, keeper first (a favourite, else the
// longest parent, else the first in keeper order). Without matches the
// groups come back unchanged, only sorted.
[[nodiscard]] std::vector<VideoDuplicateGroup> merge(std::vector<VideoDuplicateGroup> groups,
                                                     const std::vector<VideoSegmentMatch>& matches,
                                                     const std::vector<VideoDupCandidate>& candidates);

// Stable sort by the identifier of each group's first member.
void sortInGroupOrder(std::vector<VideoDuplicateGroup>& groups);
// Stable sort with VideoDupCandidate::prefers, the keeper first.
void sortInKeeperOrder(std::vector<VideoDupCandidate>& candidates);

// What the staged grouping reports while it runs. Item-start callbacks may
// run on several worker threads at once; the others run on the calling
// thread, one at a time. Absent callbacks are not called.
struct GroupingCallbacks {
    std::function<void(int done, int total)> onScreeningProgress;
    std::function<void(const VideoDupCandidate&)> onScreeningItemStart;
    std::function<void(const VideoDupCandidate&, int done, int total)> onScreeningItemCompletion;
    std::function<void(int done, int total)> onQuickProgress;
    std::function<void(const VideoDupCandidate&)> onQuickItemStart;
    std::function<void(const VideoDupCandidate&, int done, int total)> onQuickItemCompletion;
    // The running number of candidates sent to the confirmation pass.
    std::function<void(int count)> onConfirmationProgress;
    std::function<void(const VideoDupCandidate&)> onConfirmationItemStart;
    // (candidate, running confirmation count, number of input candidates).
    std::function<void(const VideoDupCandidate&, int done, int total)> onConfirmationItemCompletion;
    std::function<void(const VideoDupCandidate&)> onSegmentSearchItemStart;
    std::function<void(const VideoDupCandidate&, int done, int total)> onSegmentSearchItemCompletion;
    std::function<void(int done, int total)> onSegmentMatchProgress;
    // The segment matches found, once, before they are merged into groups
    // (for callers that show where a clip sits in its parent).
    std::function<void(const std::vector<VideoSegmentMatch>&)> onSegmentMatches;
};

// Hands each per-item report of the passes that have a count on screen
// (screening, quick, segment search) to a progress meter: `meter.counted(pass,
// done, total)`, `meter.started(pass, candidate)` and `meter.finished(pass,
// candidate, done, total)`, with the meter's own `Pass` enumeration naming
// `screening`, `quick` and `segments`. The meter outlives the grouping.
template <class Meter>
void reportPassesTo(GroupingCallbacks& cb, Meter& meter) {
    using Pass = typename Meter::Pass;
    const auto counts = [&meter](Pass pass) {
        return [&meter, pass](int done, int total) { meter.counted(pass, done, total); };
    };
    const auto starts = [&meter](Pass pass) {
        return [&meter, pass](const VideoDupCandidate& c) { meter.started(pass, c); };
    };
    const auto finishes = [&meter](Pass pass) {
        return
            [&meter, pass](const VideoDupCandidate& c, int done, int total) { meter.finished(pass, c, done, total); };
    };
    cb.onScreeningProgress = counts(Pass::screening);
    cb.onScreeningItemStart = starts(Pass::screening);
    cb.onScreeningItemCompletion = finishes(Pass::screening);
    cb.onQuickProgress = counts(Pass::quick);
    cb.onQuickItemStart = starts(Pass::quick);
    cb.onQuickItemCompletion = finishes(Pass::quick);
    cb.onSegmentSearchItemStart = starts(Pass::segments);
    cb.onSegmentSearchItemCompletion = finishes(Pass::segments);
}

struct GroupingOptions {
    // Exact content hash by identifier; candidates without one take no part
    // in exact grouping.
    std::map<std::string, std::string> hashes;
    // Workers of every fingerprint pass and of the segment search.
    int concurrency = VideoScanWorkPool::defaultConcurrency();
    // Run the two-frame screening pass before the quick pass.
    bool useScreening = false;
    // Where the segment search gets timelines and frames; none means no
    // segment search.
    std::optional<VideoSegmentMedia> segments;
    GroupingCallbacks callbacks;
};

// The fingerprint of a candidate for a pass, or none when it cannot be made
// (or on a stop). Called from several workers at once.
using FingerprintProvider = std::function<std::optional<VideoContentFingerprint>(
    const VideoDupCandidate&, VideoFingerprintPass, std::stop_token)>;

// The staged grouping: exact copies from the hashes, then the screening,
// quick and confirmation fingerprint passes (a video joins a cluster only
// when both its quick and confirmation fingerprints match every member),
// then the segment search for clips inside longer videos, then the merge.
// Blocks the calling thread; fingerprint work runs on at most
// `concurrency` workers. A stop gives the empty list, except one seen
// between the clustering and the segment search, which returns the groups
// found so far.
[[nodiscard]] std::vector<VideoDuplicateGroup> groups(const std::vector<VideoDupCandidate>& candidates,
                                                      const GroupingOptions& options,
                                                      const FingerprintProvider& fingerprint,
                                                      std::stop_token stop = {});

}  // namespace VideoContentMatcher
}  // namespace tessary
