#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/clean/AdminCleaner.h"
#include "core/clean/AdminScriptRunner.h"
#include "core/clean/CleanServices.h"
#include "core/clean/DiskCleanOutcome.h"
#include "core/model/CleanRecord.h"
#include "core/model/CleanResult.h"
#include "core/model/ScanItem.h"

namespace tessary {

// Runs a whole confirmed cleanup: the administrator items first, in one
// privileged script run, then the other items wave after wave, the items of
// one wave on their own threads. The one orchestrator of a disk cleanup: the
// application's clean state, the developer tool and the tests all run it.
//
// Blocks the calling thread. A stop request lets the running wave finish and
// starts no further wave; items that never started get an empty outcome, and
// so does an item that repeats an earlier one (it is never run).
namespace DiskCleanExecution {

struct Progress {
    std::size_t completed = 0;  // items with an outcome
    std::size_t total = 0;
    std::int64_t freedBytes = 0;       // sum of the records' sizes so far (clampedSum)
    std::vector<std::string> running;  // names of the items still running in the wave, in item order
    std::vector<std::size_t> active;   // indices of the items being worked on, in item order
    // The privileged step runs: the user is being asked to authorize it.
    bool awaitingAuthorization = false;
};

// Called after every stored outcome, one call at a time, from the thread
// that finished the item.
using ProgressHandler = std::function<void(const Progress&)>;

// What a caller may watch besides the progress. Every call is made under the
// execution's lock, one at a time, from the thread doing the step.
struct Observer {
    // A step begins: the privileged script (awaitingAuthorization set) or a
    // wave, with the items it works on.
    ProgressHandler onStep;
    // One item's outcome as it is stored, so that a caller can record what
    // was done even while a later item is still being removed.
    std::function<void(std::size_t index, const DiskCleanOutcome&)> onOutcome;
};

[[nodiscard]] std::vector<DiskCleanOutcome> run(std::span<const ScanItem> items, const AdminCleaner::Roots& roots,
                                                const AdminScriptRunner& runner, const CleanServices& services,
                                                const ProgressHandler& onProgress = {}, std::stop_token stop = {},
                                                const Observer& observer = {});

// The result of a cleanup from its items and their outcomes (an absent or
// empty outcome: the item never ran).
[[nodiscard]] CleanResult resultOf(std::span<const ScanItem> items,
                                   std::span<const std::optional<DiskCleanOutcome>> outcomes, double duration);
// The cleanup-history record of a result, dated at the cleanup's start.
[[nodiscard]] CleanRecord recordOf(const CleanResult& result, Date start, const std::optional<std::string>& scanID);

}  // namespace DiskCleanExecution
}  // namespace tessary
