/*
 * Groups items by single linkage: two items join when they were taken close enough in time and
 * their distance is below the threshold, and joins chain through shared members. Both entry points
 * sort pointers to the items by time, then walk the pairs in the window; one merges them in a
 * union-find, the other lists them. The pointers refer into the caller's vector, which must stay
 * unchanged meanwhile.
 */
#include "core/photos/SimilarityClusterer.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <numeric>

namespace tessary::SimilarityClusterer {
namespace {

// The items in capture order, untimed last.
std::vector<const SimItem*> timeOrder(const std::vector<SimItem>& items) {
    std::vector<const SimItem*> order;
    order.reserve(items.size());
    for (const auto& i : items) order.push_back(&i);
    // Stable, so items with equal times, and the untimed ones, keep their input order and the
    // result is repeatable.
    std::stable_sort(order.begin(), order.end(), [](const SimItem* a, const SimItem* b) {
        if (a->time && b->time) return *a->time < *b->time;
        return a->time.has_value() && !b->time.has_value();
    });
    return order;
}

// Calls visit(i, j) for each pair of the ordered list taken within the window
// of each other (an untimed item pairs with every later one), in order;
// visit returns whether to go on.
template <typename Visit>
void forEachPairInWindow(const std::vector<const SimItem*>& order, double windowSeconds, Visit visit) {
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        for (std::size_t j = i + 1; j < order.size(); ++j) {
            if (order[i]->time && order[j]->time) {
                const double gap = std::chrono::duration<double>(*order[j]->time - *order[i]->time).count();
                // Later timed items are only further away and untimed ones come last, yet those
                // are cut off too once a gap is too wide.
                if (gap > windowSeconds) break;
            }
            visit(i, j);
        }
    }
}

}  // namespace

std::vector<std::vector<std::string>> cluster(const std::vector<SimItem>& items, double windowSeconds, float threshold,
                                              const Distance& distance, const Confirm& confirm) {
    if (items.size() < 2) return {};
    const std::vector<const SimItem*> order = timeOrder(items);
    std::vector<std::size_t> parent(order.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](std::size_t x) {
        while (parent[x] != x) {
            // Halves the path while climbing, which keeps later lookups short.
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    };
    forEachPairInWindow(order, windowSeconds, [&](std::size_t i, std::size_t j) {
        // Pairs already linked through others skip the distance and the costlier confirmation.
        // With a window of 10, items at 0, 8 and 16 seconds can still form one group through the
        // middle one.
        if (find(i) == find(j)) return;
        const auto d = distance(order[i]->id, order[j]->id);
        // Written as a negation so that a NaN distance is refused, like one equal to the
        // threshold.
        if (!d || !(*d < threshold)) return;
        if (confirm && !confirm(order[i]->id, order[j]->id)) return;
        parent[find(i)] = find(j);
    });
    std::map<std::size_t, std::vector<std::string>> byRoot;
    // Roots are not the earliest members: if 0 joins 3 and 1 joins 2, the roots are 3 and 2, and
    // map order would put the second group first.
    std::vector<std::size_t> rootOrder;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto r = find(i);
        auto& g = byRoot[r];
        if (g.empty()) rootOrder.push_back(r);
        g.push_back(order[i]->id);
    }
    std::vector<std::vector<std::string>> groups;
    for (auto r : rootOrder)
        if (byRoot[r].size() >= 2) groups.push_back(std::move(byRoot[r]));
    return groups;
}

std::vector<std::pair<std::string, std::string>> closePairs(const std::vector<SimItem>& items, double windowSeconds,
                                                            float threshold, const Distance& distance) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const std::vector<const SimItem*> order = timeOrder(items);
    forEachPairInWindow(order, windowSeconds, [&](std::size_t i, std::size_t j) {
        const auto d = distance(order[i]->id, order[j]->id);
        // Unlike the grouping, pairs already connected through a third item are listed too.
        if (d && *d < threshold) pairs.emplace_back(order[i]->id, order[j]->id);
    });
    return pairs;
}

}  // namespace tessary::SimilarityClusterer
