#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/ScanItem.h"
#include "core/scan/ScanContext.h"
#include "core/support/Json.h"

namespace tessary::ScanEngine {

// The simulator runtimes and devices of the developer tools, learned from the
// simulator tool's JSON listings. Their items are removed through that tool
// (by runtimeID or deviceID), never by deleting files.

// deviceID of the item that stands for the whole preview device set.
inline constexpr std::string_view previewSimulatorsID = "previews";
// deviceID of the item that stands for every unavailable device.
inline constexpr std::string_view unavailableSimulatorsID = "unavailable";

// One installed runtime as "simctl runtime list -j" reports it.
struct SimRuntime {
    std::string identifier;
    std::string platformIdentifier;
    std::string version;
    std::optional<std::int64_t> sizeBytes;
    std::optional<bool> deletable;
    std::optional<std::string> runtimeIdentifier;
    bool operator==(const SimRuntime&) const = default;
};
Json::Value toJson(const SimRuntime& r);
void fromJson(const Json::Value& j, SimRuntime& r);

// Runs the simulator tool with `arguments` under the context's deadline; its
// output when it exited with status 0. The tool is the context's "simctl"
// (called directly) or else its "xcrun" (called with "simctl" first); with
// neither installed there is no output.
std::optional<std::string> simctlJSON(const ScanContext& context, const std::vector<std::string>& arguments);

// The values of the runtime listing; absent when any record does not decode.
std::optional<std::vector<SimRuntime>> parseRuntimeList(std::string_view json);
// Deletable runtimes with a size: per platform the newest offered without
// recommendation, the older ones recommended; largest first.
std::vector<SimRuntime> runtimesNewestFirst(std::vector<SimRuntime> runtimes);
std::vector<ScanItem> simRuntimeItems(const std::vector<SimRuntime>& runtimes,
                                      const std::filesystem::path& runtimeFolder = "/Library/Developer/CoreSimulator");

// "com.apple.CoreSimulator.SimRuntime.iOS-17-2" -> "iOS 17.2".
std::string runtimeLabel(std::string_view runtimeKey);
// Available devices of at least 200 MiB and, unless several Xcode copies are
// installed, one item for all unavailable devices; largest first.
std::vector<ScanItem> simDeviceItems(const ScanContext& context);
// One item for the unavailable device folders (path order) totalling at
// least `minBytes`.
std::optional<ScanItem> unavailableSimulatorsItem(std::vector<std::filesystem::path> folders, std::int64_t minBytes);

// Entries "Xcode*.app" directly in the given folders.
int installedXcodeCount(const std::vector<std::filesystem::path>& roots);
// "/Applications" (below the system root) and the home's "Applications".
std::vector<std::filesystem::path> defaultXcodeRoots(const ScanContext& context);

// The simulator stage's items: the runtimes, then the devices.
std::vector<ScanItem> simulatorItems(const ScanContext& context);

}  // namespace tessary::ScanEngine
