#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/model/ScanItem.h"

namespace tessary {

// Splits the items of a confirmed cleanup: administrator items go together
// to the privileged script; the others are cleaned in waves of items whose
// paths do not overlap, so that no two removals running at the same time
// work in the same tree. Pure functions; any thread. The paths are resolved
// (symbolic links included) when the plan is made.
namespace CleanExecutionPlan {

using Wave = std::vector<std::size_t>;

// An item that repeats an earlier one (the same id, or the same stored form:
// every field but the id) is left out of both lists below: it is never run,
// so what it frees is counted once, and its outcome stays empty.

// Positions of the items that carry an administrator action, ascending,
// repeats left out.
[[nodiscard]] std::vector<std::size_t> adminIndices(std::span<const ScanItem> items);

// The waves of the other items, repeats left out, in item order: a new wave
// starts at an item that is a simulator item, that would pass `limit` (below
// 2 counts as 1) or whose paths equal, contain or lie inside a path of the
// current wave, or that would remove or need a duplicate's kept copy that
// another member needs or removes. A simulator item always makes a wave of
// its own.
//
// One exception to the item order: a duplicate whose kept copy lies at or
// inside a path that a later item removes runs right after that item, so
// that its re-check sees the kept copy gone and keeps the duplicate. One
// copy always survives the plan.
[[nodiscard]] std::vector<Wave> waves(std::span<const ScanItem> items, int limit = 3);

}  // namespace CleanExecutionPlan
}  // namespace tessary
