/*
 * Derives the total size and the ids from the plan's items afresh on each call.
 */
#include "core/rules/QuickCleanReview.h"

namespace tessary {

std::int64_t QuickCleanReview::size() const {
    std::int64_t total = 0;
    for (const auto& item : items) total += item.size;
    return total;
}

std::set<Uuid> QuickCleanReview::itemIDs() const {
    std::set<Uuid> ids;
    for (const auto& item : items) ids.insert(item.id);
    return ids;
}

}  // namespace tessary
