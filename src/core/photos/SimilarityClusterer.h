#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/support/Json.h"

namespace tessary {

struct SimItem {
    std::string id;
    std::optional<Date> time;  // capture time; none when unknown
};

// Joins visually close photos into connected groups (single linkage),
// comparing only photos taken within a time window of each other on the
// time-ordered list. A pair closer than the threshold joins only when
// `confirm` (if given) agrees that the two show the same scene. Both
// functions are called on the caller's thread and never for a pair that is
// already in one group. Stateless.
namespace SimilarityClusterer {
using Distance = std::function<std::optional<float>(const std::string& a, const std::string& b)>;
using Confirm = std::function<bool(const std::string& a, const std::string& b)>;
// Groups of two or more identifiers, each in time order (untimed last).
std::vector<std::vector<std::string>> cluster(const std::vector<SimItem>& items, double windowSeconds, float threshold,
                                              const Distance& distance, const Confirm& confirm = {});
// Every pair cluster() may ask `confirm` about: taken within the window of
// each other and closer than the threshold, in the order cluster() meets
// them (it skips those already in one group by then).
std::vector<std::pair<std::string, std::string>> closePairs(const std::vector<SimItem>& items, double windowSeconds,
                                                            float threshold, const Distance& distance);
}  // namespace SimilarityClusterer

}  // namespace tessary
