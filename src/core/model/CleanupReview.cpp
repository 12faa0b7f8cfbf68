/*
 * Totals the row sizes of a review, giving 0 for no rows; the typed zero keeps the running sum in
 * 64 bits.
 */
#include "core/model/CleanupReview.h"

#include <numeric>

namespace tessary {

std::int64_t CleanupReview::itemTotal() const {
    return std::accumulate(items.begin(), items.end(), std::int64_t{0},
                           [](std::int64_t sum, const CleanupReviewItem& i) { return sum + i.size; });
}

}  // namespace tessary
