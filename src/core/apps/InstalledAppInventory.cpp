#include "core/apps/InstalledAppInventory.h"

#include <algorithm>
#include <set>

#include "core/apps/AppIdentityEvidence.h"
#include "core/apps/UninstallScanner.h"
#include "platform/Paths.h"

namespace tessary {
namespace fs = std::filesystem;

std::vector<AppInventoryEntry> ScanEngine::installedAppInventory(const Environment& env, const RecordedWalks* walks) {
    return installedAppInventory(env, std::chrono::system_clock::now(), walks);
}

std::vector<AppInventoryEntry> ScanEngine::installedAppInventory(const Environment& env, Date now,
                                                                 const RecordedWalks* walks) {
    const std::vector<fs::path> roots = {env.underRoot("/Applications"), env.home / "Applications",
                                         env.home / "Downloads", env.home / "Desktop", env.home / "Documents"};
    // Linux has no application registry: the walk of the roots is the whole
    // discovery, and the system's own folder is walked without the user-facing
    // filter so that its apps still own their data.
    std::vector<fs::path> candidates = UninstallScanner::discoverAppBundles(roots, false, env, walks);
    for (fs::path& p : UninstallScanner::appBundleURLs({env.underRoot("/System/Applications")}, 5)) {
        candidates.push_back(std::move(p));
    }
    std::set<std::string> unique;
    for (const fs::path& p : candidates) unique.insert(Paths::standardize(p.native()));

    std::vector<AppInventoryEntry> out;
    for (const std::string& path : unique) {
        const fs::path url(path);
        const bool inTrash =
            std::ranges::any_of(url, [](const fs::path& c) { return c == ".Trash" || c == ".Trashes"; });
        if (inTrash) continue;
        std::optional<AppInventoryEntry> entry = AppIdentityEvidence::entryForBundle(url, now);
        if (!entry) continue;
        out.push_back(AppIdentityEvidence::enrich(std::move(*entry), url));
    }
    return out;
}

}  // namespace tessary
