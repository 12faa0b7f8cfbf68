// The staged duplicate-video grouping: exact copies, the fingerprint passes
// with complete-link clustering, the segment search and the merge.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/fingerprint/VideoContentMatcher.h"
#include "core/fingerprint/VideoSegmentMatcher.h"

namespace tessary::VideoContentMatcher {
namespace {

using Fingerprints = std::map<std::string, VideoContentFingerprint>;
using Pool = VideoScanWorkPool::Callbacks<VideoDupCandidate, VideoContentFingerprint>;

// One pass of the provider over `items` through the work pool; results by
// position.
std::vector<std::optional<VideoContentFingerprint>> runPass(const std::vector<VideoDupCandidate>& items,
                                                            VideoFingerprintPass pass, int concurrency,
                                                            const Pool& callbacks,
                                                            const FingerprintProvider& fingerprint,
                                                            const std::stop_token& stop) {
    // The provider is captured by reference and must outlive this call, while `pass` is fixed for
    // the whole batch. An empty entry in the result means that no fingerprint came back for the
    // item at that position.
    return VideoScanWorkPool::map<VideoDupCandidate, VideoContentFingerprint>(
        items, concurrency, callbacks,
        [&fingerprint, pass](const VideoDupCandidate& c, std::stop_token token) { return fingerprint(c, pass, token); },
        stop);
}

// Pending order: shorter first, then keeper order.
void sortPending(std::vector<VideoDupCandidate>& pending) {
    // Clustering::add depends on this order: it walks its clusters from the newest back and stops
    // at the first one whose opening video is too short. Unsorted input would end that walk too
    // early and lose matches. Ties in duration go to the preferred keeper, so it opens the
    // cluster.
    std::stable_sort(pending.begin(), pending.end(), [](const VideoDupCandidate& a, const VideoDupCandidate& b) {
        if (a.duration != b.duration) return a.duration < b.duration;
        return VideoDupCandidate::prefers(a, b);
    });
}

// Puts the fingerprints that came back with visual evidence into `table`,
// pairing results and items by position.
void keepEvident(Fingerprints& table, const std::vector<VideoDupCandidate>& items,
                 const std::vector<std::optional<VideoContentFingerprint>>& results) {
    // The results may be shorter than the items, so both sizes bound the loop. A video left out
    // here has no entry in the table, and Clustering::add then passes over it. An entry from an
    // earlier call is replaced.
    for (std::size_t i = 0; i < items.size() && i < results.size(); ++i)
        if (results[i] && results[i]->hasVisualEvidence())
            table.insert_or_assign(items[i].localIdentifier, *results[i]);
}

// Erases in place, so the survivors keep their relative order and a list sorted by sortPending
// stays sorted after screening.
void keepListed(std::vector<VideoDupCandidate>& list, const std::set<std::string>& ids) {
    std::erase_if(list, [&ids](const VideoDupCandidate& c) { return !ids.contains(c.localIdentifier); });
}

// The clustering of step 7, with its lazily made confirmation fingerprints.
class Clustering {
public:
    // Apart from the count, the arguments are held as references, so they must outlive the object.
    // `quick` must keep its entries while videos are added, because add() looks up earlier members
    // with at().
    Clustering(const GroupingOptions& options, const FingerprintProvider& fingerprint, const Fingerprints& quick,
               int inputCount, const std::stop_token& stop)
        : options_(options), fingerprint_(fingerprint), quick_(quick), inputCount_(inputCount), stop_(stop) {}

    // False when a stop was seen.
    bool add(const VideoDupCandidate& c) {
        // A video without a usable quick fingerprint goes into no cluster. It still returns true,
        // since false is reserved for a stop and makes groups() give up its whole result.
        const auto cQuick = quick_.find(c.localIdentifier);
        if (cQuick == quick_.end()) return true;
        for (auto k = clusters_.rbegin(); k != clusters_.rend(); ++k) {
            // The pending list is sorted by duration: older clusters begin
            // with shorter videos still.
            if (!durationsCompatible(c, k->front())) break;
            // Complete link: the video must match each member, not just one. If A matches B and B
            // matches C but A does not match C, then C stays out of the cluster {A, B}, so chains
            // of near matches cannot grow a group.
            const bool quickMatch = std::all_of(k->begin(), k->end(), [&](const VideoDupCandidate& m) {
                return compatible(c, m) && cQuick->second.matches(quick_.at(m.localIdentifier));
            });
            if (!quickMatch) continue;
            // The new video is put in with the members, so that one confirm() call fetches
            // whatever confirmation fingerprints are still lacking on either side. This happens
            // after the quick match, which keeps the extra pass to plausible clusters.
            std::vector<VideoDupCandidate> group{c};
            group.insert(group.end(), k->begin(), k->end());
            if (!confirm(group)) return false;
            if (joins(c, group)) {
                k->push_back(c);
                return true;
            }
        }
        // No cluster accepted the video, so it opens its own. Later videos can still join it; if
        // none does, clusterGroups ignores it as a cluster of one. Appending in pending order
        // keeps the opening videos sorted by duration.
        clusters_.push_back({c});
        return true;
    }

    const std::vector<std::vector<VideoDupCandidate>>& clusters() const { return clusters_; }

private:
    // Makes sure each video in `group` has been asked for its confirmation fingerprint, with the
    // outcome in `confirmed_` or `failed_`. False means a stop and nothing else: a failed
    // fingerprint still returns true and is left for joins() to judge.
    bool confirm(const std::vector<VideoDupCandidate>& group) {
        std::vector<VideoDupCandidate> batch;
        for (const auto& g : group)
            if (!confirmed_.contains(g.localIdentifier) && !failed_.contains(g.localIdentifier)) batch.push_back(g);
        const auto& cb = options_.callbacks;
        if (!batch.empty() && cb.onConfirmationProgress) cb.onConfirmationProgress(count_);
        Pool pool;
        pool.onItemStart = cb.onConfirmationItemStart;
        if (cb.onConfirmationItemCompletion) {
            // The pool counts within this batch, while the caller sees a running count. With 6
            // videos handled by earlier batches, the second completion here is reported as 8. The
            // total passed on is the number of input videos, not the number of confirmations
            // expected.
            pool.onItemCompletion = [this, &cb](const VideoDupCandidate& item, int done, int) {
                cb.onConfirmationItemCompletion(item, count_ + done, inputCount_);
            };
        }
        const auto results =
            runPass(batch, VideoFingerprintPass::confirmation, options_.concurrency, pool, fingerprint_, stop_);
        // Checked before the results are recorded, so that items skipped by a stop are not taken
        // for failures.
        if (stop_.stop_requested()) return false;
        count_ += static_cast<int>(batch.size());
        if (cb.onConfirmationProgress) cb.onConfirmationProgress(count_);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            // A result list shorter than the batch counts as failure for the items beyond its end.
            if (i < results.size() && results[i]) {
                confirmed_.emplace(batch[i].localIdentifier, *results[i]);
            } else {
                // Never asked for again in this call.
                failed_.insert(batch[i].localIdentifier);
            }
        }
        return true;
    }

    bool joins(const VideoDupCandidate& c, const std::vector<VideoDupCandidate>& group) const {
        // Without its own confirmation fingerprint a video cannot join, however well its quick
        // fingerprint matched.
        const auto mine = confirmed_.find(c.localIdentifier);
        if (mine == confirmed_.end()) return false;
        // `group` contains the new video too, so its fingerprint must also match itself. Pairs of
        // older members are not compared again, since they passed this test when they joined. One
        // member without a confirmation fingerprint closes its cluster to newcomers.
        return std::all_of(group.begin(), group.end(), [&](const VideoDupCandidate& g) {
            const auto theirs = confirmed_.find(g.localIdentifier);
            return theirs != confirmed_.end() && mine->second.matches(theirs->second);
        });
    }

    const GroupingOptions& options_;
    const FingerprintProvider& fingerprint_;
    const Fingerprints& quick_;
    const int inputCount_;
    const std::stop_token& stop_;
    // Each cluster's front is its shortest video, and the clusters stand in ascending order of
    // that front's duration.
    std::vector<std::vector<VideoDupCandidate>> clusters_;
    Fingerprints confirmed_;
    // Disjoint from the keys of `confirmed_`; confirm() consults both, so a video is sent to the
    // provider once at most.
    std::unordered_set<std::string> failed_;
    // Videos whose confirmation was attempted in finished batches, failures included.
    int count_ = 0;
};

// The exact stage: an exact group takes part in what follows through its
// keeper alone; the other copies are never fingerprinted.
struct ExactStage {
    std::vector<VideoDuplicateGroup> groups;
    std::unordered_map<std::string, std::size_t> byKeeper;  // the keeper's group in `groups`
    // The candidates in input order without the non-keeper copies; videos in no exact group are
    // included.
    std::vector<VideoDupCandidate> representatives;
};

ExactStage exactStage(const std::vector<VideoDupCandidate>& candidates,
                      const std::map<std::string, std::string>& hashes) {
    ExactStage stage;
    // The code below takes the front member of each group as its keeper, so the groups must arrive
    // non-empty and keeper first.
    stage.groups = exactGroups(candidates, hashes);
    std::unordered_set<std::string> absorbed;
    for (std::size_t i = 0; i < stage.groups.size(); ++i) {
        const auto& members = stage.groups[i].members;
        stage.byKeeper.emplace(members.front().localIdentifier, i);
        // Starts at 1 to spare the keeper, which stands for its group in the later stages.
        for (std::size_t m = 1; m < members.size(); ++m) absorbed.insert(members[m].localIdentifier);
    }
    for (const auto& c : candidates)
        if (!absorbed.contains(c.localIdentifier)) stage.representatives.push_back(c);
    return stage;
}

// Drops the pending videos whose screening fingerprints rule out every
// partner; false when a stop was seen.
bool screenPending(std::vector<VideoDupCandidate>& pending, const GroupingOptions& options,
                   const FingerprintProvider& fingerprint, const std::stop_token& stop) {
    const GroupingCallbacks& cb = options.callbacks;
    const auto screened =
        runPass(pending, VideoFingerprintPass::screening, options.concurrency,
                {cb.onScreeningProgress, cb.onScreeningItemStart, cb.onScreeningItemCompletion}, fingerprint, stop);
    // After a stop the results may be incomplete, so they must not be used to drop videos.
    if (stop.stop_requested()) return false;
    Fingerprints screening;
    for (std::size_t i = 0; i < pending.size() && i < screened.size(); ++i)
        if (screened[i]) screening.emplace(pending[i].localIdentifier, *screened[i]);
    // An unjudged pair stays possible.
    const auto mayMatch = [&screening](const VideoDupCandidate& a, const VideoDupCandidate& b) {
        const auto fa = screening.find(a.localIdentifier);
        const auto fb = screening.find(b.localIdentifier);
        // Either fingerprint may be missing because its extraction failed. Dropping the video for
        // that would lose a duplicate that the quick pass could still find.
        if (fa == screening.end() || fb == screening.end()) return true;
        return fa->second.mayMatchScreening(fb->second);
    };
    // Runs the candidate search again over the shortened list with the screening test added. A
    // video stays if it is listed there, and the pending order is kept.
    keepListed(pending, candidateIDs(pending, mayMatch, stop));
    return true;
}

// The exact groups no cluster took in, then one group for review per
// cluster of two or more, its exact keepers joined by their copies.
std::vector<VideoDuplicateGroup> clusterGroups(const ExactStage& exact,
                                               const std::vector<std::vector<VideoDupCandidate>>& clusters) {
    std::vector<VideoDuplicateGroup> groupList;
    std::unordered_set<std::string> clustered;
    // Collected before the exact groups are copied, so that an exact group whose keeper joined a
    // cluster is not listed a second time on its own.
    for (const auto& cluster : clusters)
        if (cluster.size() >= 2)
            for (const auto& m : cluster) clustered.insert(m.localIdentifier);
    for (const auto& g : exact.groups)
        if (!clustered.contains(g.members.front().localIdentifier)) groupList.push_back(g);
    for (const auto& cluster : clusters) {
        if (cluster.size() < 2) continue;
        VideoDuplicateGroup group;
        for (const auto& m : cluster) {
            // Expands a keeper into its full exact group. If the cluster is {A, B} and A is the
            // keeper of {A, A2}, the members become A, A2, B and `exactCopyIDs` holds A2.
            const auto e = exact.byKeeper.find(m.localIdentifier);
            if (e == exact.byKeeper.end()) {
                group.members.push_back(m);
            } else {
                const auto& copies = exact.groups[e->second].members;
                group.members.insert(group.members.end(), copies.begin(), copies.end());
                for (std::size_t i = 1; i < copies.size(); ++i) group.exactCopyIDs.insert(copies[i].localIdentifier);
            }
        }
        // Cluster order is by duration and the inserted copies break it up further, so the keeper
        // has to be settled anew across the merged members.
        sortInKeeperOrder(group.members);
        // Must follow the sort, as the front is the keeper only then. It holds the rule that the
        // keeper is never marked as a copy.
        group.exactCopyIDs.erase(group.members.front().localIdentifier);
        group.requiresReview = true;
        groupList.push_back(std::move(group));
    }
    return groupList;
}

// Clips that may sit inside a longer video and lack a usable quick
// fingerprint, longest first.
std::vector<VideoDupCandidate> clipsToFingerprint(const std::vector<VideoDupCandidate>& representatives,
                                                  const Fingerprints& quick) {
    std::vector<VideoDupCandidate> longestFirst;
    for (const auto& c : representatives)
        if (eligible(c)) longestFirst.push_back(c);
    // Stable, so videos of equal duration keep the order of the representatives.
    std::stable_sort(longestFirst.begin(), longestFirst.end(),
                     [](const VideoDupCandidate& a, const VideoDupCandidate& b) { return a.duration > b.duration; });
    std::vector<VideoDupCandidate> clips;
    for (const auto& c : longestFirst) {
        // A clip already in `quick` needs no second extraction, and one below the minimum length
        // is not worth fingerprinting for the search.
        if (c.duration < VideoSegmentMatcher::kMinimumClipDuration || quick.contains(c.localIdentifier)) continue;
        // One possible container is enough; which video really holds the clip is left to the
        // search itself.
        if (std::any_of(longestFirst.begin(), longestFirst.end(),
                        [&c](const VideoDupCandidate& p) { return VideoSegmentMatcher::canContain(p, c); }))
            clips.push_back(c);
    }
    return clips;
}

// The segment search: clips found inside longer videos join their groups.
std::vector<VideoDuplicateGroup> searchSegments(std::vector<VideoDuplicateGroup> groupList,
                                                const std::vector<VideoDupCandidate>& candidates,
                                                const std::vector<VideoDupCandidate>& representatives,
                                                Fingerprints& quick, const GroupingOptions& options,
                                                const FingerprintProvider& fingerprint, const std::stop_token& stop) {
    const GroupingCallbacks& cb = options.callbacks;
    const auto clips = clipsToFingerprint(representatives, quick);
    // These fingerprints are added to `quick`, which is why that table is taken by mutable
    // reference. Clustering is finished by now, so the additions cannot change its outcome.
    const auto clipResults =
        runPass(clips, VideoFingerprintPass::quick, options.concurrency,
                {nullptr, cb.onSegmentSearchItemStart, cb.onSegmentSearchItemCompletion}, fingerprint, stop);
    if (stop.stop_requested()) return {};
    keepEvident(quick, clips, clipResults);

    // Maps each grouped video, exact copies included, to the index of its group, so the search can
    // tell which videos are already together. Ungrouped videos have no entry. The indices refer to
    // `groupList` as it stands before merge().
    std::map<std::string, int> component;
    for (std::size_t k = 0; k < groupList.size(); ++k)
        for (const auto& m : groupList[k].members) component[m.localIdentifier] = static_cast<int>(k);
    // `options.segments` is dereferenced unchecked: the caller must have made sure that it is set,
    // as groups() does.
    const auto matches = VideoSegmentMatcher::search(
        representatives, quick, component, *options.segments, options.concurrency,
        {cb.onSegmentSearchItemStart, cb.onSegmentSearchItemCompletion, cb.onSegmentMatchProgress}, stop);
    if (stop.stop_requested()) return {};
    if (cb.onSegmentMatches) cb.onSegmentMatches(matches);
    return merge(std::move(groupList), matches, candidates);
}
}  // namespace

// Each stage narrows or extends what the one before it left: exact groups give representatives,
// those with a plausible partner are screened and quick-fingerprinted, clustering confirms the
// matches, and the segment search may join groups further. A stop seen before the cluster groups
// are built, or within the segment search, discards everything.
std::vector<VideoDuplicateGroup> groups(const std::vector<VideoDupCandidate>& candidates,
                                        const GroupingOptions& options, const FingerprintProvider& fingerprint,
                                        std::stop_token stop) {
    const GroupingCallbacks& cb = options.callbacks;
    if (stop.stop_requested()) return {};
    const ExactStage exact = exactStage(candidates, options.hashes);

    // Only representatives with a plausible partner are fingerprinted.
    std::vector<VideoDupCandidate> pending = exact.representatives;
    // No pair test is given here, so this first selection works without fingerprints;
    // screenPending repeats it with one.
    keepListed(pending, candidateIDs(exact.representatives, {}, stop));
    // Has to come before the clustering, and may come before screening because that removes videos
    // without reordering the rest.
    sortPending(pending);
    if (options.useScreening && !screenPending(pending, options, fingerprint, stop)) return {};

    const auto quickResults =
        runPass(pending, VideoFingerprintPass::quick, options.concurrency,
                {cb.onQuickProgress, cb.onQuickItemStart, cb.onQuickItemCompletion}, fingerprint, stop);
    if (stop.stop_requested()) return {};
    Fingerprints quick;
    keepEvident(quick, pending, quickResults);

    // Holds references to `quick` and `stop`, both of which live until this function returns.
    Clustering clustering(options, fingerprint, quick, static_cast<int>(candidates.size()), stop);
    for (const auto& c : pending) {
        if (stop.stop_requested() || !clustering.add(c)) return {};
    }
    if (stop.stop_requested()) return {};
    std::vector<VideoDuplicateGroup> groupList = clusterGroups(exact, clustering.clusters());

    // A stop seen here keeps the groups found so far.
    if (!options.segments || stop.stop_requested()) {
        sortInGroupOrder(groupList);
        return groupList;
    }
    return searchSegments(std::move(groupList), candidates, exact.representatives, quick, options, fingerprint, stop);
}

}  // namespace tessary::VideoContentMatcher
