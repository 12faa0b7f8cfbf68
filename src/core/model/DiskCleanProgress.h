#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessary {

// The live progress of a running disk cleanup, published by the application
// state while it cleans.
struct DiskCleanProgress {
    std::int64_t totalItems = 0;
    std::int64_t completedItems = 0;
    std::int64_t plannedBytes = 0;
    std::int64_t freedBytes = 0;
    std::vector<std::string> activeNames{};  // items being cleaned right now
    bool awaitingAuthorization = false;      // the administrator prompt is pending

    bool operator==(const DiskCleanProgress&) const = default;
};

}  // namespace tessary
