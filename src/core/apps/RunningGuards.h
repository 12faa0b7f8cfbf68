#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/model/RunningGuard.h"
#include "core/model/ScanItem.h"

namespace tessary {

// The scan engine's running-program guards. They live below both the scan
// engine and the cleaners because both ask them: the scan marks guarded items
// while it scans, and the cleaners refuse an item whose guard is hit right
// before deletion. Stateless: the probe of what runs is an argument (the scan
// context's, the cleaners' services'); every function may be called from any
// thread.
namespace ScanEngine {

// What runs now, as two replaceable functions. Both must be callable from
// any thread at the same time.
struct RunningProbe {
    // Bundle identifier -> display name of the running applications.
    std::function<std::map<std::string, std::string>()> apps;
    // Names of the live processes; absent when the list cannot be read.
    std::function<std::optional<std::set<std::string>>()> processes;
};

// The probe of the real machine, read from /proc.
RunningProbe systemRunningProbe();

struct GuardHit {
    // Display names of guarded apps found running, then guarded process
    // names found running, each in the guard's order.
    std::vector<std::string> names;
    // The guard names processes and the process list could not be read.
    bool unknown = false;

    bool isActive() const { return unknown || !names.empty(); }
    bool operator==(const GuardHit&) const = default;
};

// Checks a guard against the probe now; nothing is cached between calls.
GuardHit runningGuardHit(const RunningGuard& guard, const RunningProbe& probe);

// Attaches the guard to every item and, when it is hit, marks them
// unrecommended with the running programs named in their detail. The probe
// is asked once for the whole list.
std::vector<ScanItem> applyRunningGuard(const std::optional<RunningGuard>& guard, std::vector<ScanItem> items,
                                        const RunningProbe& probe);

// Every name the live processes go by (ProcessTable's name and aliases, so
// that a tool run by an interpreter counts under its own name, and the
// command of a tool whose script or main class is named otherwise, such as
// Maven's launcher class for "mvn"), or absent when they cannot be listed.
// Only the processes of `owner` (this process's real user when absent)
// count: another account's program never guards this user's caches, and a
// process whose user cannot be read is not known to be ours. `procRoot`
// exists for tests.
std::optional<std::set<std::string>> liveProcessNames(const std::filesystem::path& procRoot = "/proc",
                                                      std::optional<uid_t> owner = std::nullopt);

const RunningGuard& xcodeGuard();
const RunningGuard& compilerGuard();
const RunningGuard& simulatorGuard();
const RunningGuard& previewsGuard();
const RunningGuard& deviceSupportGuard();

}  // namespace ScanEngine
}  // namespace tessary
