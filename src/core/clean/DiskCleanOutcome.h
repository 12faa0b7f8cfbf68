#pragma once

#include <optional>

#include "core/model/CleanFailure.h"
#include "core/model/CleanRecordItem.h"

namespace tessary {

// The outcome of cleaning one finding: what was removed, or why it was left
// in place. The cleaners set one of the two, except for an item that was
// only partly removed: its failure says why the rest stayed, and its record
// what is really gone.
struct DiskCleanOutcome {
    std::optional<CleanRecordItem> record;
    std::optional<CleanFailure> failure;

    static DiskCleanOutcome removed(CleanRecordItem record) { return {std::move(record), std::nullopt}; }
    static DiskCleanOutcome failed(CleanFailure failure) { return {std::nullopt, std::move(failure)}; }

    bool operator==(const DiskCleanOutcome&) const = default;
};

}  // namespace tessary
