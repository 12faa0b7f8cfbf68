/*
 * Lists Xcode's device support folders and decides which of them are superseded.
 * deviceSupportItems takes one platform at a time and hands each folder name to
 * parseDeviceSupportName, which yields a version with an optional model and build, or nothing.
 * Names that parse are held back until the platform's whole listing has been read, since a folder
 * can be called older only once isNewer has found the newest of its model. The others become items
 * at once, without a recommendation, as they have no version to compare.
 */
#include "core/scan/DeviceSupport.h"

#include <map>

#include "core/i18n/Localization.h"
#include "core/scan/ItemHelpers.h"
#include "platform/Paths.h"
#include "platform/Regex.h"

namespace tessary::ScanEngine {
namespace {

namespace fs = std::filesystem;

const Regex& versionPattern() {
    static const Regex re = *Regex::compile("^\\d+(\\.\\d+){0,3}$");
    return re;
}

// With every part present this gives "iPhone15,2 · iOS 17.2.1 (21C66)"; an absent model or build
// drops out together with its separator.
std::string label(const std::string& platform, const DeviceSupportVersion& v) {
    std::string out = platform + " " + v.version;
    if (v.build) out += " (" + *v.build + ")";
    if (v.model) out = *v.model + " \u00B7 " + out;
    return out;
}

ScanItem folderItem(const fs::path& folder, const Measure& m) {
    return ScanItem{.url = FileUrl::directory(folder),
                    .size = m.bytes,
                    .fileCount = m.files,
                    .section = "Xcode",
                    .cost = CostTag::rebuildable,
                    .modifiedDate = modifiedDate(folder)};
}

}  // namespace

const std::vector<std::string>& deviceSupportPlatforms() {
    static const std::vector<std::string> platforms = {"iOS", "watchOS", "tvOS", "visionOS", "xrOS", "macOS"};
    return platforms;
}

// Splits at spaces, so repeated spaces yield no empty pieces. The first piece in parentheses is
// the build, wherever it stands; "()" is too short to count. "17.2 (21C62)" has its version first
// and so no model, while "iPhone15,2 17.2.1 (21C66)" fails on the first piece and matches on the
// second.
std::optional<DeviceSupportVersion> parseDeviceSupportName(std::string_view name) {
    std::vector<std::string> pieces;
    std::size_t i = 0;
    while (i < name.size()) {
        auto next = name.find(' ', i);
        if (next == std::string_view::npos) next = name.size();
        if (next > i) pieces.emplace_back(name.substr(i, next - i));
        i = next + 1;
    }
    if (pieces.empty()) return std::nullopt;
    std::optional<std::string> build;
    for (const auto& p : pieces) {
        if (p.size() > 2 && p.front() == '(' && p.back() == ')') {
            build = p.substr(1, p.size() - 2);
            break;
        }
    }
    if (versionPattern().matches(pieces[0])) return DeviceSupportVersion{std::nullopt, pieces[0], build};
    if (pieces.size() > 1 && versionPattern().matches(pieces[1])) {
        return DeviceSupportVersion{pieces[0], pieces[1], build};
    }
    return std::nullopt;
}

// 17.10 beats 17.9 here, which plain text order would reverse. The build decides only between
// equal versions.
bool isNewer(const DeviceSupportVersion& a, const DeviceSupportVersion& than) {
    const int byVersion = compareNumeric(a.version, than.version);
    if (byVersion != 0) return byVersion > 0;
    return compareNumeric(a.build.value_or(""), than.build.value_or("")) > 0;
}

std::vector<ScanItem> deviceSupportItems(const fs::path& home, std::int64_t minBytes) {
    std::vector<ScanItem> result;
    for (const std::string& platform : deviceSupportPlatforms()) {
        const fs::path root = home / "Library/Developer/Xcode" / (platform + " DeviceSupport");
        std::vector<std::pair<fs::path, DeviceSupportVersion>> readable;
        for (const fs::path& entry : listDirectory(root)) {
            const std::string name = entry.filename().string();
            if (name.starts_with(".")) continue;
            // A link is not a folder of the platform's: never offered.
            if (!isRealDirectory(entry)) continue;
            if (auto v = parseDeviceSupportName(name)) {
                readable.emplace_back(entry, *v);
                continue;
            }
            const Measure m = directorySize(entry);
            if (m.bytes < minBytes) continue;
            ScanItem item = folderItem(entry, m);
            item.name = name;
            item.detail = L("item.detail.deviceSymbols");
            item.recommend = false;
            result.push_back(std::move(item));
        }
        // Filled before any size check: a newest folder below `minBytes` gets no item itself, yet
        // still makes the older ones of its model recommended. Folders without a model share the
        // empty key and compete only with each other.
        std::map<std::string, DeviceSupportVersion> newest;
        for (const auto& [folder, v] : readable) {
            const std::string key = v.model.value_or("");
            auto it = newest.find(key);
            if (it == newest.end()) {
                newest.emplace(key, v);
            } else if (isNewer(v, it->second)) {
                it->second = v;
            }
        }
        for (const auto& [folder, v] : readable) {
            const Measure m = directorySize(folder);
            if (m.bytes < minBytes) continue;
            // The key is present for every readable folder, so at() cannot throw. Folders that tie
            // with the newest are not older, and none of them is recommended.
            const DeviceSupportVersion& top = newest.at(v.model.value_or(""));
            const bool older = isNewer(top, v);
            ScanItem item = folderItem(folder, m);
            item.name = label(platform, v);
            item.detail = older ? L("item.detail.deviceSupportOlderFmt", platform + " " + top.version)
                                : L("item.detail.deviceSupportLatest");
            item.recommend = older;
            result.push_back(std::move(item));
        }
    }
    return result;
}

}  // namespace tessary::ScanEngine
