/*
 * Finds which videos may be duplicates of each other and combines separate findings into final
 * groups. The pair rules on duration, size and aspect feed a sweep over candidates sorted by
 * duration, which keeps those with at least one acceptable partner. Exact groups come from equal
 * hashes alone. Merging turns groups and clip matches into one graph of identifiers, walks each
 * connected component once and builds a group from it, with a newly chosen keeper and the review,
 * clip and exact-copy marks carried over. Sorting into keeper order has to come before the keeper
 * is picked, because that choice takes the first entry that fits.
 */
#include "core/fingerprint/VideoContentMatcher.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace tessary::VideoContentMatcher {
namespace {

// Examines E[i] against its neighbours in one direction until the first
// incompatible duration; true at the first compatible partner the predicate
// accepts.
bool hasPartner(const std::vector<const VideoDupCandidate*>& sorted, std::size_t i, bool forward,
                const PairPredicate& mayMatch) {
    // Relies on the list being sorted by duration: once one neighbour is too far off, those beyond
    // it are too. For a 100 s video going forward, 101 s is within its 1.01 s tolerance, while
    // 101.5 s exceeds 1.015 s and ends the search.
    const VideoDupCandidate& c = *sorted[i];
    const std::size_t n = sorted.size();
    for (std::size_t step = 1;; ++step) {
        // Tested before the index is formed: going backward, i - step would wrap around below
        // zero, as the indices are unsigned.
        if (forward ? i + step >= n : step > i) return false;
        const VideoDupCandidate& other = *sorted[forward ? i + step : i - step];
        if (!durationsCompatible(c, other)) return false;
        // A neighbour with a fitting duration but a wrong aspect ratio, or one the predicate turns
        // down, is only skipped; the search goes on. The predicate comes last, so it sees
        // compatible pairs only.
        if (compatible(c, other) && (!mayMatch || mayMatch(c, other))) return true;
    }
}

using Links = std::unordered_map<std::string, std::set<std::string>>;

// The groups and segment matches as one graph of linked videos, with what
// the merged groups inherit from them.
struct MergeGraph {
    // Symmetric: each link is stored under both of its ends, so a component can be walked from
    // whichever member comes first.
    Links links;
    std::unordered_set<std::string> review;    // members of groups that needed review
    std::unordered_set<std::string> segments;  // matched clips, with the members of their groups
    std::unordered_set<std::string> parents;   // the videos the clips were found in
    // Byte-identical copies of another member of their group: the copies of
    // an exact group, and those a group for review marked.
    std::unordered_set<std::string> exactCopies;
};

MergeGraph mergeGraph(const std::vector<VideoDuplicateGroup>& groups, const std::vector<VideoSegmentMatch>& matches) {
    MergeGraph graph;
    const auto link = [&links = graph.links](const std::string& a, const std::string& b) {
        links[a].insert(b);
        links[b].insert(a);
    };
    std::unordered_map<std::string, std::vector<std::string>> previousGroup;
    for (const auto& g : groups) {
        // Linking the first member to each of the others is enough to keep the group connected,
        // without a link for every pair.
        for (std::size_t i = 1; i < g.members.size(); ++i)
            link(g.members.front().localIdentifier, g.members[i].localIdentifier);
        std::vector<std::string> ids;
        for (const auto& m : g.members) {
            ids.push_back(m.localIdentifier);
            if (g.requiresReview) graph.review.insert(m.localIdentifier);
        }
        // Each member maps to the full list of its group, so a match naming one member below
        // reaches them all.
        for (const auto& m : g.members) previousGroup[m.localIdentifier] = ids;
        if (!g.requiresReview)
            for (std::size_t i = 1; i < g.members.size(); ++i) graph.exactCopies.insert(g.members[i].localIdentifier);
        // A group without review holds exact copies throughout, so the members after its first are
        // taken; a group for review contributes only those it marked itself.
        graph.exactCopies.insert(g.exactCopyIDs.begin(), g.exactCopyIDs.end());
    }
    for (const auto& m : matches) {
        const auto it = previousGroup.find(m.clipID);
        if (it == previousGroup.end()) {
            graph.segments.insert(m.clipID);
        } else {
            // What holds for the clip holds for its duplicates: with a group of A and B and a
            // match of clip B in parent C, both A and B count as segments.
            graph.segments.insert(it->second.begin(), it->second.end());
        }
        graph.parents.insert(m.parentID);
    }
    for (const auto& m : matches) link(m.clipID, m.parentID);
    return graph;
}

// The videos linked to `start`, directly or through others, in traversal
// order; each is marked visited.
std::vector<std::string> component(Links& links, const std::string& start, std::unordered_set<std::string>& visited) {
    std::vector<std::string> found;
    std::vector<std::string> pending{start};
    visited.insert(start);
    while (!pending.empty()) {
        // Moved out before pop_back destroys the element. The identifier is still needed for the
        // link lookup, so it goes into the result only after the loop.
        std::string id = std::move(pending.back());
        pending.pop_back();
        for (const auto& next : links[id])
            if (visited.insert(next).second) pending.push_back(next);
        found.push_back(std::move(id));
    }
    return found;
}

// A favourite first, else the longest video a clip was found in, else the
// first in keeper order.
const VideoDupCandidate& mergedKeeper(const std::vector<VideoDupCandidate>& members,
                                      const std::unordered_set<std::string>& parents) {
    // Members must be non-empty and in keeper order, so among several favourites the preferred one
    // wins. The result refers into this list and lives no longer than it does.
    for (const auto& m : members)
        if (m.isFavorite) return m;
    std::vector<const VideoDupCandidate*> parentMembers;
    for (const auto& m : members)
        if (parents.contains(m.localIdentifier)) parentMembers.push_back(&m);
    // Longest parent first; the keeper order breaks ties (the list is in
    // keeper order already and the sort is stable).
    std::stable_sort(parentMembers.begin(), parentMembers.end(),
                     [](const VideoDupCandidate* a, const VideoDupCandidate* b) { return a->duration > b->duration; });
    return parentMembers.empty() ? members.front() : *parentMembers.front();
}

// The merged group of one component: its keeper first, the rest in keeper
// order; none when fewer than two of its videos are candidates.
std::optional<VideoDuplicateGroup> mergedGroup(const std::vector<std::string>& ids,
                                               const std::unordered_map<std::string, const VideoDupCandidate*>& index,
                                               const MergeGraph& graph) {
    std::vector<VideoDupCandidate> members;
    // Linked identifiers that are not among the candidates are dropped from the members here,
    // though they have already served to connect the others.
    for (const auto& id : ids)
        if (const auto it = index.find(id); it != index.end()) members.push_back(*it->second);
    if (members.size() < 2) return std::nullopt;
    // The component's order is the traversal's; the keeper order below
    // decides everything that reaches the result.
    sortInKeeperOrder(members);

    const VideoDupCandidate& keeper = mergedKeeper(members, graph.parents);
    VideoDuplicateGroup group;
    group.members.push_back(keeper);
    for (const auto& m : members)
        if (m.localIdentifier != keeper.localIdentifier) group.members.push_back(m);
    bool needsReview = false;
    // Goes through the linked identifiers, not just the members, so a review mark also counts when
    // its video is not a listed candidate.
    for (const auto& id : ids) {
        if (graph.segments.contains(id)) group.segmentIDs.insert(id);
        needsReview = needsReview || graph.review.contains(id);
    }
    // A single clip is enough to send the whole merged group to review, even if it began as an
    // exact group.
    group.requiresReview = needsReview || !group.segmentIDs.empty();
    // Exact copies are named only where review is needed, since elsewhere the members after the
    // keeper are all exact copies. The keeper itself is never named.
    if (group.requiresReview) {
        for (const auto& m : group.members)
            if (&m != &group.members.front() && graph.exactCopies.contains(m.localIdentifier))
                group.exactCopyIDs.insert(m.localIdentifier);
    }
    return group;
}
}  // namespace

double durationTolerance(const VideoDupCandidate& a, const VideoDupCandidate& b) {
    // The fixed minimum governs up to 75 s, where 1 % reaches 0.75 s; a 300 s video allows 3 s.
    return std::max(kMinimumDurationTolerance, kDurationToleranceRatio * std::max(a.duration, b.duration));
}

bool durationsCompatible(const VideoDupCandidate& a, const VideoDupCandidate& b) {
    return std::fabs(a.duration - b.duration) <= durationTolerance(a, b);
}

bool eligible(const VideoDupCandidate& c) {
    return std::isfinite(c.duration) && c.duration >= kMinimumDuration && c.pixelWidth > 0 && c.pixelHeight > 0;
}

bool aspectCompatible(const VideoDupCandidate& a, const VideoDupCandidate& b) {
    // Keeps zero out of both divisions below.
    if (a.pixelWidth <= 0 || a.pixelHeight <= 0 || b.pixelWidth <= 0 || b.pixelHeight <= 0) return false;
    const double ra = static_cast<double>(a.pixelWidth) / static_cast<double>(a.pixelHeight);
    const double rb = static_cast<double>(b.pixelWidth) / static_cast<double>(b.pixelHeight);
    // Dividing by the larger ratio makes the result independent of argument order. 1920x1080
    // against 1920x1088 differs by about 0.7 % and passes; 1920x1080 against 1080x1920 differs by
    // about 68 % and fails.
    return std::fabs(ra - rb) / std::max(ra, rb) <= kAspectTolerance;
}

bool compatible(const VideoDupCandidate& a, const VideoDupCandidate& b) {
    return eligible(a) && eligible(b) && durationsCompatible(a, b) && aspectCompatible(a, b);
}

std::set<std::string> candidateIDs(const std::vector<VideoDupCandidate>& candidates, const PairPredicate& mayMatch,
                                   std::stop_token stop) {
    // Pointers into the caller's list, which must stay unchanged during the sweep.
    std::vector<const VideoDupCandidate*> sorted;
    for (const auto& c : candidates)
        if (eligible(c)) sorted.push_back(&c);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const VideoDupCandidate* a, const VideoDupCandidate* b) { return a->duration < b->duration; });
    std::set<std::string> out;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // A stop discards what was collected, so a partial set is never returned as if it were
        // complete.
        if (stop.stop_requested()) return {};
        // Adds only the examined candidate. Its partner gets its own turn, with the predicate's
        // arguments the other way round.
        if (hasPartner(sorted, i, false, mayMatch) || hasPartner(sorted, i, true, mayMatch))
            out.insert(sorted[i]->localIdentifier);
    }
    return out;
}

void sortInGroupOrder(std::vector<VideoDuplicateGroup>& groups) {
    std::stable_sort(groups.begin(), groups.end(), [](const VideoDuplicateGroup& a, const VideoDuplicateGroup& b) {
        // Reads the first member unchecked, so no group may be empty.
        return VideoDupCandidate::identifierLess(a.members.front().localIdentifier, b.members.front().localIdentifier);
    });
}

void sortInKeeperOrder(std::vector<VideoDupCandidate>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), VideoDupCandidate::prefers);
}

std::vector<VideoDuplicateGroup> exactGroups(const std::vector<VideoDupCandidate>& candidates,
                                             const std::map<std::string, std::string>& hashes) {
    std::map<std::string, std::vector<VideoDupCandidate>> byHash;
    for (const auto& c : candidates) {
        const auto it = hashes.find(c.localIdentifier);
        // A candidate without a hash is left out, rather than grouped with others that lack one.
        if (it != hashes.end()) byHash[it->second].push_back(c);
    }
    std::vector<VideoDuplicateGroup> out;
    for (auto& [hash, members] : byHash) {
        if (members.size() < 2) continue;
        // Decides which member stands first; mergeGraph later treats the ones after it as the
        // copies.
        sortInKeeperOrder(members);
        out.push_back({std::move(members), false, {}, {}});
    }
    return out;
}

std::vector<VideoDuplicateGroup> merge(std::vector<VideoDuplicateGroup> groups,
                                       const std::vector<VideoSegmentMatch>& matches,
                                       const std::vector<VideoDupCandidate>& candidates) {
    if (matches.empty()) {
        sortInGroupOrder(groups);
        return groups;
    }
    std::unordered_map<std::string, const VideoDupCandidate*> index;
    // Points into the candidates, which outlive the index. If an identifier is listed twice,
    // emplace keeps the first entry.
    for (const auto& c : candidates) index.emplace(c.localIdentifier, &c);
    MergeGraph graph = mergeGraph(groups, matches);

    std::vector<VideoDuplicateGroup> out;
    std::unordered_set<std::string> visited;
    for (const auto& start : candidates) {
        // The lookup comes before component, whose operator[] would otherwise add an empty entry
        // for an unlinked video. The visited check yields one group per component, however many of
        // its members are candidates.
        if (!graph.links.contains(start.localIdentifier) || visited.contains(start.localIdentifier)) continue;
        const auto ids = component(graph.links, start.localIdentifier, visited);
        // Groups no match touched are rebuilt here as well, and one with fewer than two listed
        // candidates disappears.
        if (auto group = mergedGroup(ids, index, graph)) out.push_back(std::move(*group));
    }
    sortInGroupOrder(out);
    return out;
}

}  // namespace tessary::VideoContentMatcher
