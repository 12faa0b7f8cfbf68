#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "core/model/ScanItem.h"
#include "core/support/Uuid.h"

namespace tessary {

// The plan the user confirms before a quick clean: the chosen items.
struct QuickCleanReview {
    Uuid id = Uuid::random();
    std::vector<ScanItem> items;

    QuickCleanReview() = default;
    explicit QuickCleanReview(std::vector<ScanItem> chosen) : items(std::move(chosen)) {}

    std::int64_t size() const;
    // Every item counts: nothing a clean removes comes back.
    std::int64_t irreversibleCount() const { return static_cast<std::int64_t>(items.size()); }
    std::set<Uuid> itemIDs() const;
};

}  // namespace tessary
