#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/ScanItem.h"

namespace tessary::ScanEngine {

// The symbol folders Xcode keeps per device system version
// ("~/Library/Developer/Xcode/iOS DeviceSupport/17.2 (21C62)").

// The platforms whose "<platform> DeviceSupport" folders are visited, in order.
const std::vector<std::string>& deviceSupportPlatforms();

// The reading of one folder name: "iPhone15,2 17.2.1 (21C66)".
struct DeviceSupportVersion {
    std::optional<std::string> model;
    std::string version;
    std::optional<std::string> build;
    bool operator==(const DeviceSupportVersion&) const = default;
};

std::optional<DeviceSupportVersion> parseDeviceSupportName(std::string_view name);
// Versions compared with numeric digit runs, then builds the same way (an
// absent build reads as empty); only strictly greater is newer.
bool isNewer(const DeviceSupportVersion& a, const DeviceSupportVersion& than);

// Every folder of at least `minBytes`: older versions of a model recommended,
// the newest of each model offered without recommendation, unreadable names
// as plain symbol folders. Platform by platform: the plain folders first,
// then the readable ones, each in listing order.
std::vector<ScanItem> deviceSupportItems(const std::filesystem::path& home, std::int64_t minBytes);

}  // namespace tessary::ScanEngine
