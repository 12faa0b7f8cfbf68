#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/fingerprint/VideoDupCandidate.h"

namespace tessary {

// One group of duplicate videos, the result of duplicate-video detection.
// Every producer keeps: at least two members, no identifier twice, the
// keeper first and the others in keeper order.
struct VideoDuplicateGroup {
    std::vector<VideoDupCandidate> members;
    // False only for groups of byte-identical copies; true when content
    // fingerprints or a contained clip made the group, so that nothing is
    // preselected for deletion.
    bool requiresReview = true;
    // Members found as a clip contained in a longer member, with the members
    // of their earlier group.
    std::set<std::string> segmentIDs;
    // In a group for review, the members that are byte-identical copies of
    // another member (never the keeper): they stay marked as such, and
    // selected for deletion, whatever content match joined their group.
    std::set<std::string> exactCopyIDs;

    bool operator==(const VideoDuplicateGroup&) const = default;
};

}  // namespace tessary
