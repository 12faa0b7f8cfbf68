#pragma once

#include <optional>

#include "core/model/CleanFailure.h"
#include "core/model/CleanRecordItem.h"

namespace tessary {

// The outcome of cleaning one finding: what was removed, or why it was left
// in place. The cleaners always set exactly one of the two.
struct DiskCleanOutcome {
    std::optional<CleanRecordItem> record;
    std::optional<CleanFailure> failure;

    static DiskCleanOutcome removed(CleanRecordItem record) { return {std::move(record), std::nullopt}; }
    static DiskCleanOutcome failed(CleanFailure failure) { return {std::nullopt, std::move(failure)}; }

    bool operator==(const DiskCleanOutcome&) const = default;
};

}  // namespace tessary
