/*
 * Buckets candidates by dimensions and byte count, then splits each bucket by digest, so a
 * candidate whose size nobody shares is never hashed.
 */
#include "core/photos/DuplicateFinder.h"

#include <algorithm>
#include <map>

namespace tessary::DuplicateFinder {

std::vector<std::vector<std::string>> findExactDuplicates(const std::vector<DupCandidate>& candidates,
                                                          const Digest& sha256) {
    // Ordered maps keep the output deterministic (first bucket by size key).
    std::map<std::string, std::vector<const DupCandidate*>> buckets;
    // A 100 x 50 picture of 2000 bytes gets the key "100x50-2000"; the buckets point into
    // `candidates` instead of copying.
    for (const auto& c : candidates)
        buckets[std::to_string(c.width) + "x" + std::to_string(c.height) + "-" + std::to_string(c.byteSize)].push_back(
            &c);
    std::vector<std::vector<std::string>> groups;
    for (const auto& [key, bucket] : buckets) {
        if (bucket.size() < 2) continue;
        std::vector<std::pair<std::string, std::vector<std::string>>> byDigest;  // first-seen order
        for (const auto* c : bucket) {
            auto digest = sha256(c->id);
            // A candidate without a digest joins no group, so two failed reads never count as
            // equal.
            if (!digest) continue;
            auto it = std::find_if(byDigest.begin(), byDigest.end(), [&](const auto& e) { return e.first == *digest; });
            if (it == byDigest.end())
                byDigest.push_back({*digest, {c->id}});
            else
                it->second.push_back(c->id);
        }
        // Digests A, B, A yield one group of two; B is dropped.
        for (auto& [digest, ids] : byDigest)
            if (ids.size() >= 2) groups.push_back(std::move(ids));
    }
    return groups;
}

}  // namespace tessary::DuplicateFinder
