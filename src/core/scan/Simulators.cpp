/*
 * Turns the simulator tool's JSON listings into scan items, one set for runtimes and one for
 * devices. simulatorItems asks for each listing in its own run of the tool, so a failed or
 * unreadable one leaves the other's items standing. Runtime sizes are taken from the listing,
 * while device folders are looked up below the home folder and measured on disk. Unavailable
 * devices are gathered during that walk and offered together as one item. The items carry a
 * runtimeID or deviceID, because a path alone does not say what the tool should remove.
 */
#include "core/scan/Simulators.h"

#include <algorithm>
#include <map>

#include "core/i18n/Localization.h"
#include "core/scan/ItemHelpers.h"
#include "core/scan/ScanOrderings.h"
#include "platform/Paths.h"

namespace tessary::ScanEngine {
namespace {

namespace fs = std::filesystem;

// Applies to each available device by itself; the smaller floor below applies to the sum of all
// unavailable devices.
constexpr std::int64_t kDeviceFloor = 200LL * 1024 * 1024;
constexpr std::int64_t kUnavailableFloor = 10LL * 1024 * 1024;
const std::string kDeviceSection = "\u6A21\u62DF\u5668\u8BBE\u5907";
const std::string kRuntimeSection = "\u8FD0\u884C\u65F6";

// Matches by case-sensitive substring and the first hit wins, so an identifier containing
// "iphonesimulator" gives "iOS". An identifier that matches none gets the localized general label.
std::string platformLabel(const std::string& platformIdentifier) {
    if (platformIdentifier.find("iphone") != std::string::npos) return "iOS";
    if (platformIdentifier.find("appletv") != std::string::npos) return "tvOS";
    if (platformIdentifier.find("watch") != std::string::npos) return "watchOS";
    if (platformIdentifier.find("xr") != std::string::npos) return "visionOS";
    return L("item.platform.simulator");
}

// isAvailable has three states: an absent value means the listing did not say, and simDeviceItems
// then treats the device as available.
struct Device {
    std::string udid;
    std::string name;
    std::optional<bool> isAvailable;
};

// The device listing: {"devices": {runtime key: [device...]}}; absent when
// anything required is missing or mistyped.
std::optional<std::vector<std::pair<std::string, std::vector<Device>>>> parseDeviceList(std::string_view text) {
    auto doc = Json::parseText(text);
    if (!doc || !doc->is_object()) return std::nullopt;
    auto devices = doc->find("devices");
    if (devices == doc->end() || !devices->is_object()) return std::nullopt;
    std::vector<std::pair<std::string, std::vector<Device>>> out;
    for (auto it = devices->begin(); it != devices->end(); ++it) {
        // One malformed entry rejects the whole listing, so callers never work from a partly read
        // one.
        if (!it->is_array()) return std::nullopt;
        std::vector<Device> list;
        for (const auto& d : *it) {
            if (!d.is_object()) return std::nullopt;
            auto udid = d.find("udid");
            auto name = d.find("name");
            if (udid == d.end() || !udid->is_string() || name == d.end() || !name->is_string()) return std::nullopt;
            Device dev{udid->get<std::string>(), name->get<std::string>(), std::nullopt};
            if (auto a = d.find("isAvailable"); a != d.end() && !a->is_null()) {
                if (!a->is_boolean()) return std::nullopt;
                dev.isAvailable = a->get<bool>();
            }
            // The value is not used; only its type is checked, and a mistyped one rejects the
            // listing like the other fields.
            if (auto p = d.find("dataPath"); p != d.end() && !p->is_null() && !p->is_string()) return std::nullopt;
            list.push_back(std::move(dev));
        }
        out.emplace_back(it.key(), std::move(list));
    }
    return out;
}

// A UDID names a folder below the devices folder: never a path of its own.
bool isPlainName(const std::string& s) {
    // Appending an absolute path with operator/ would replace the devices folder, ".." would step
    // out of it, and a NUL would cut the path short at the system call.
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos && s.find('\0') == std::string::npos;
}

}  // namespace

Json::Value toJson(const SimRuntime& r) {
    Json::Value j = Json::Value::object();
    Json::put(j, "identifier", r.identifier);
    Json::put(j, "platformIdentifier", r.platformIdentifier);
    Json::put(j, "version", r.version);
    Json::putOpt(j, "sizeBytes", r.sizeBytes);
    Json::putOpt(j, "deletable", r.deletable);
    Json::putOpt(j, "runtimeIdentifier", r.runtimeIdentifier);
    return j;
}

// Reads the same keys toJson writes, so a key renamed in one must be renamed in the other.
void fromJson(const Json::Value& j, SimRuntime& r) {
    Json::detail::requireObject(j);
    Json::req(j, "identifier", r.identifier);
    Json::req(j, "platformIdentifier", r.platformIdentifier);
    Json::req(j, "version", r.version);
    Json::opt(j, "sizeBytes", r.sizeBytes);
    Json::opt(j, "deletable", r.deletable);
    Json::opt(j, "runtimeIdentifier", r.runtimeIdentifier);
}

std::optional<std::string> simctlJSON(const ScanContext& context, const std::vector<std::string>& arguments) {
    fs::path tool;
    std::vector<std::string> args;
    if (auto it = context.env.tools.find("simctl"); it != context.env.tools.end()) {
        tool = it->second;
    } else if (tool = context.env.tool("xcrun"); !tool.empty()) {
        args.push_back("simctl");
    } else {
        return std::nullopt;
    }
    // The caller's arguments follow any leading "simctl": {"list", "devices", "-j"} runs as "xcrun
    // simctl list devices -j" or directly as "simctl list devices -j".
    args.insert(args.end(), arguments.begin(), arguments.end());
    return runTool(tool, args, {0}, {}, std::nullopt, context.toolTimeout, context.stop);
}

std::optional<std::vector<SimRuntime>> parseRuntimeList(std::string_view json) {
    auto map = Json::parse<std::map<std::string, SimRuntime>>(json);
    if (!map) return std::nullopt;
    std::vector<SimRuntime> out;
    // The keys are dropped, and the result follows the map's key order instead of the order in the
    // text.
    for (auto& [key, runtime] : *map) out.push_back(std::move(runtime));
    return out;
}

std::vector<SimRuntime> runtimesNewestFirst(std::vector<SimRuntime> runtimes) {
    // Stable, so runtimes whose versions compare equal keep their incoming order, and the first of
    // them counts as the newest.
    std::stable_sort(runtimes.begin(), runtimes.end(),
                     [](const SimRuntime& a, const SimRuntime& b) { return compareNumeric(a.version, b.version) > 0; });
    return runtimes;
}

std::vector<ScanItem> simRuntimeItems(const std::vector<SimRuntime>& runtimes, const fs::path& runtimeFolder) {
    // Remembers the order in which platforms first appear, which the map, sorted by identifier,
    // would lose.
    std::vector<std::string> platforms;
    std::map<std::string, std::vector<SimRuntime>> byPlatform;
    for (const auto& r : runtimes) {
        // A missing deletable flag counts as not deletable and a missing size as zero. This check
        // is also what allows sizeBytes to be dereferenced further down.
        if (!r.deletable.value_or(false) || r.sizeBytes.value_or(0) <= 0) continue;
        if (!byPlatform.contains(r.platformIdentifier)) platforms.push_back(r.platformIdentifier);
        byPlatform[r.platformIdentifier].push_back(r);
    }
    std::vector<ScanItem> items;
    for (const auto& platform : platforms) {
        // Index 0 is the platform's newest. With 18.0, 17.2 and 17.0, the first is offered
        // unrecommended, and the other two are recommended with a detail naming 18.0.
        const auto group = runtimesNewestFirst(byPlatform[platform]);
        const std::string label = platformLabel(platform);
        for (std::size_t i = 0; i < group.size(); ++i) {
            const SimRuntime& r = group[i];
            // All runtime items point at the same folder, so runtimeID is what tells them apart.
            items.push_back(ScanItem{
                .url = FileUrl::directory(runtimeFolder),
                .name = L("item.name.simRuntimeFmt", label, r.version),
                .detail =
                    i == 0 ? L("item.detail.simRuntimeLatest") : L("item.detail.newerVersionFmt", group[0].version),
                .size = *r.sizeBytes,
                .fileCount = 1,
                .runtimeID = r.identifier,
                .section = kRuntimeSection,
                .cost = CostTag::redownload,
                .recommend = i != 0,
            });
        }
    }
    sortLargestFirst(items);
    return items;
}

// Works in two passes: the first drops the prefix and turns hyphens into spaces, the second turns
// a space between two digits into a dot. "iOS-17-2" becomes "iOS 17 2" and then "iOS 17.2".
std::string runtimeLabel(std::string_view runtimeKey) {
    static constexpr std::string_view prefix = "com.apple.CoreSimulator.SimRuntime.";
    std::string s;
    for (std::size_t i = 0; i < runtimeKey.size();) {
        if (runtimeKey.substr(i).starts_with(prefix)) {
            i += prefix.size();
            continue;
        }
        s.push_back(runtimeKey[i] == '-' ? ' ' : runtimeKey[i]);
        ++i;
    }
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        // The bound keeps all three reads inside the string. In "17 12" only the 7, the space and
        // the 1 match; the other digits are copied singly, giving "17.12".
        if (i + 2 < s.size() && digit(s[i]) && s[i + 1] == ' ' && digit(s[i + 2])) {
            out += s[i];
            out += '.';
            out += s[i + 2];
            i += 3;
        } else {
            out += s[i++];
        }
    }
    return out;
}

std::optional<ScanItem> unavailableSimulatorsItem(std::vector<fs::path> folders, std::int64_t minBytes) {
    // Sorting first makes the choice of the item's main folder independent of the listing's order.
    sortByPath(folders);
    if (folders.empty()) return std::nullopt;
    Measure total;
    for (const auto& f : folders) {
        const Measure m = directorySize(f);
        total.bytes += m.bytes;
        total.files += m.files;
    }
    // The floor is tested on the sum: with a 10 MiB floor, five folders of 3 MiB pass together
    // though none would alone.
    if (total.bytes < minBytes) return std::nullopt;
    // deviceID holds the shared marker here instead of a UDID, since the item stands for several
    // devices.
    ScanItem item{
        .url = FileUrl::directory(folders[0]),
        .name = L("item.name.unavailableSims"),
        .detail = L("item.detail.unavailableSimsFmt", std::to_string(folders.size())),
        .size = total.bytes,
        .fileCount = total.files,
        .deviceID = std::string(unavailableSimulatorsID),
        .section = kDeviceSection,
        .cost = CostTag::needsConfirm,
        .preExcluded = false,
        .recommend = false,
    };
    // Starts at 1 because folder 0 is already the item's url.
    for (std::size_t i = 1; i < folders.size(); ++i) item.extraURLs.push_back(FileUrl::directory(folders[i]));
    return item;
}

std::vector<ScanItem> simDeviceItems(const ScanContext& context) {
    auto output = simctlJSON(context, {"list", "devices", "-j"});
    if (!output) return {};
    auto listing = parseDeviceList(*output);
    if (!listing) return {};
    const fs::path devicesFolder = context.home() / "Library/Developer/CoreSimulator/Devices";
    std::vector<ScanItem> items;
    std::vector<fs::path> unavailable;
    for (const auto& [key, devices] : *listing) {
        const std::string label = runtimeLabel(key);
        for (const auto& d : devices) {
            // A stop discards what was gathered so far, so no partial device list is returned.
            if (context.stopRequested()) return {};
            if (!isPlainName(d.udid)) continue;
            const fs::path folder = devicesFolder / d.udid;
            if (!pathExists(folder)) continue;
            // Only an explicit false matches; an absent value does not. These folders skip the
            // per-device floor and are measured later as a set.
            if (d.isAvailable == false) {
                unavailable.push_back(folder);
                continue;
            }
            const Measure m = directorySize(folder, context.stop);
            if (m.bytes < kDeviceFloor) continue;
            items.push_back(ScanItem{
                .url = FileUrl::directory(folder),
                .name = d.name + " (" + label + ")",
                .detail = L("item.detail.simDeviceFmt", modifiedText(modifiedDate(folder))),
                .size = m.bytes,
                .fileCount = m.files,
                .deviceID = d.udid,
                .section = kDeviceSection,
                .cost = CostTag::needsConfirm,
                .preExcluded = true,
                .recommend = false,
            });
        }
    }
    // A device that is unavailable to one Xcode copy may still belong to another, so the collected
    // item is offered only with at most one copy found.
    if (installedXcodeCount(defaultXcodeRoots(context)) <= 1) {
        if (auto item = unavailableSimulatorsItem(unavailable, kUnavailableFloor)) items.push_back(std::move(*item));
    }
    sortLargestFirst(items);
    return items;
}

int installedXcodeCount(const std::vector<fs::path>& roots) {
    int count = 0;
    for (const auto& root : roots) {
        for (const auto& entry : listDirectory(root)) {
            // Judges by name alone and looks only at direct entries: "Xcode.app" and
            // "Xcode-beta.app" both count, a copy in a subfolder does not.
            const std::string name = entry.filename().string();
            if (Paths::extension(name) == "app" && name.starts_with("Xcode")) ++count;
        }
    }
    return count;
}

std::vector<fs::path> defaultXcodeRoots(const ScanContext& context) {
    return {context.system("/Applications"), context.home() / "Applications"};
}

std::vector<ScanItem> simulatorItems(const ScanContext& context) {
    std::vector<ScanItem> items;
    if (auto output = simctlJSON(context, {"runtime", "list", "-j"})) {
        if (auto runtimes = parseRuntimeList(*output)) {
            items = simRuntimeItems(*runtimes, context.system("/Library/Developer/CoreSimulator"));
        }
    }
    auto devices = simDeviceItems(context);
    // The joined list is not sorted again: each part is largest first, but a large device can
    // follow a smaller runtime.
    items.insert(items.end(), std::make_move_iterator(devices.begin()), std::make_move_iterator(devices.end()));
    return items;
}

}  // namespace tessary::ScanEngine
