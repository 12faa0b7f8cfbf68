#pragma once

#include <vector>

#include "core/apps/AppInventoryEntry.h"
#include "core/support/Environment.h"
#include "core/support/Json.h"

namespace tessary {

class RecordedWalks;

// The applications installed now, as inventory entries. It sits below the
// scan engine and the cleaners because both ask it: the scan's leftover stage
// to tell owned data from leftovers, and the clean worker to re-check, right
// before deleting a leftover, that no app owning it has been installed since.
namespace ScanEngine {

// Every app bundle below the system's and the home folder's application
// folders, the home's Downloads, Desktop and Documents, and the system's own
// application folder, each once, in no particular order; bundles inside a
// trash folder are left out. Each entry carries the bundle's names and its
// identity evidence (extensions, app groups). Reads the disk (or, for the
// folders `walks` holds, their recordings) only; keeps no state; any thread.
[[nodiscard]] std::vector<AppInventoryEntry> installedAppInventory(const Environment& env,
                                                                   const RecordedWalks* walks = nullptr);
[[nodiscard]] std::vector<AppInventoryEntry> installedAppInventory(const Environment& env, Date now,
                                                                   const RecordedWalks* walks = nullptr);

}  // namespace ScanEngine
}  // namespace tessary
