#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/model/ScanGroup.h"
#include "core/support/Json.h"

namespace tessary {

// The result of the last disk scan, kept so that a restart (after the user
// granted Full Disk Access, for instance) can resume it.
struct ScanSnapshot {
    std::vector<ScanGroup> groups;
    Date takenAt{};
    bool fdaGranted = false;
    std::optional<bool> quickScan;
    std::optional<std::string> scanID;

    bool operator==(const ScanSnapshot&) const = default;
};

Json::Value toJson(const ScanSnapshot& v);
void fromJson(const Json::Value& j, ScanSnapshot& v);

}  // namespace tessary
