#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/model/CleanupReviewItem.h"
#include "core/model/VideoQuality.h"
#include "core/support/Uuid.h"

namespace tessary {

// What one presentation of the review lists: the rows in the tool's order,
// and optionally the expected savings (shown instead of the sum of sizes) and
// the video preset the action will use. Each value gets a fresh id, so a new
// review of the same items is a new presentation.
struct CleanupReview {
    explicit CleanupReview(std::vector<CleanupReviewItem> items = {},
                           std::optional<std::int64_t> estimatedSavings = std::nullopt,
                           std::optional<VideoQuality> videoQuality = std::nullopt)
        : items(std::move(items)), estimatedSavings(estimatedSavings), videoQuality(videoQuality) {}

    Uuid id = Uuid::random();
    std::vector<CleanupReviewItem> items;
    std::optional<std::int64_t> estimatedSavings;
    std::optional<VideoQuality> videoQuality;

    // The sum of the item sizes.
    std::int64_t itemTotal() const;
    // What the header shows: the expected savings when given, else the sum.
    std::int64_t total() const { return estimatedSavings.value_or(itemTotal()); }
};

}  // namespace tessary
