#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/history/ScanSnapshot.h"
#include "core/support/Environment.h"

namespace tessary {

// Reads, writes and removes the last-scan snapshot file. Synchronous file
// I/O on the caller's thread; the scan-history worker serialises every call
// on its queue. No operation reports failure: unreadable, undecodable and
// stale files read as absent and are left in place; writes are atomic.
struct ScanSnapshotStore {
    // A snapshot this old or older is not worth resuming.
    static constexpr std::chrono::seconds freshness{1800};

    std::filesystem::path url;

    // "<bundle identifier>/last-scan.json" in the user's data folder.
    // Creates nothing; the first save creates the folder.
    static ScanSnapshotStore defaultStore(const Environment& env = Environment::fromMachine());

    void save(const ScanSnapshot& snapshot) const;
    void save(const std::vector<ScanGroup>& groups, bool fdaGranted, Date now, bool quickScan,
              std::optional<std::string> scanID = std::nullopt) const;
    std::optional<ScanSnapshot> load(Date now = std::chrono::system_clock::now()) const;
    void clear() const;
};

}  // namespace tessary
