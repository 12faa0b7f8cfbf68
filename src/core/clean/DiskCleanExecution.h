#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/clean/AdminCleaner.h"
#include "core/clean/AdminScriptRunner.h"
#include "core/clean/CleanServices.h"
#include "core/clean/DiskCleanOutcome.h"
#include "core/model/ScanItem.h"

namespace tessary {

// Runs a whole confirmed cleanup: the administrator items first, in one
// privileged script run, then the other items wave after wave, the items of
// one wave on their own threads. The application state drives the same
// steps itself; this is the headless form for the developer tool and tests.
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
};

// Called after every stored outcome, one call at a time, from the thread
// that finished the item.
using ProgressHandler = std::function<void(const Progress&)>;

[[nodiscard]] std::vector<DiskCleanOutcome> run(std::span<const ScanItem> items, const AdminCleaner::Roots& roots,
                                                const AdminScriptRunner& runner, const CleanServices& services,
                                                const ProgressHandler& onProgress = {}, std::stop_token stop = {});

}  // namespace DiskCleanExecution
}  // namespace tessary
