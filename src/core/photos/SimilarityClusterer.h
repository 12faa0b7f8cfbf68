#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/support/Json.h"

namespace tessary {

struct SimItem {
    std::string id;
    std::optional<Date> time;  // capture time; none when unknown
};

// Joins visually close photos into connected groups (single linkage),
// comparing only photos taken within a time window of each other on the
// time-ordered list. The distance function is called on the caller's thread
// and never for a pair that is already in one group. Stateless.
namespace SimilarityClusterer {
using Distance = std::function<std::optional<float>(const std::string& a, const std::string& b)>;
// Groups of two or more identifiers, each in time order (untimed last).
std::vector<std::vector<std::string>> cluster(const std::vector<SimItem>& items, double windowSeconds, float threshold,
                                              const Distance& distance);
}  // namespace SimilarityClusterer

}  // namespace tessary
