#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clean/CleanServices.h"
#include "core/clean/DiskCleanOutcome.h"
#include "core/model/ScanItem.h"

namespace tessary {

// Cleans one item that is not an administrator item: re-checks that it may
// still be removed, removes simulator runtimes and devices through the
// simulator tool, moves the data of removed desktop apps to the Trash, and
// everything else permanently with FileCleaner.
//
// Stateless; called from up to three threads of one wave at once (the wave
// plan keeps their paths apart). Blocking, not cancellable: an item that has
// started is removed to its end.
namespace DiskCleanWorker {

// Arguments after "simctl" and the text recorded as the removed path, for a
// simulator item; nothing for any other item. A runtime identifier wins over
// a device identifier.
struct SimctlCommand {
    std::vector<std::string> arguments;
    std::string recordText;

    bool operator==(const SimctlCommand&) const = default;
};
[[nodiscard]] std::optional<SimctlCommand> simctlCommand(const ScanItem& item);

// The outcome of cleaning the item; exactly one of record and failure is set.
// The first check that applies decides: read-only or administrator item
// (protected), active running guard (busy), launch item no longer broken
// (changed), simulator command (its success or other), leftover evidence no
// longer valid (changed), a desktop app's leftover (FileCleaner's floor
// refusal, then the move to the Trash: changed when it is no longer the
// file seen, other when the Trash refuses it; recorded with the method
// "trash"), duplicate whose kept copy is gone or differs (changed), else the
// permanent removal, whose refusals (FileCleaner::clean) keep their reasons.
[[nodiscard]] DiskCleanOutcome clean(const ScanItem& item, const CleanServices& services);

}  // namespace DiskCleanWorker
}  // namespace tessary
