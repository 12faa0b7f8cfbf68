/*
 * Runs the deep mode of the disk scan, from choosing where to look to building the result group.
 * The candidate roots are split by mount, the ones on the expected file system go to
 * DeepDirectoryScanner as one request, and its probes are narrowed by selectDeepFolders and turned
 * into items by deepItem. scanDeep drives these steps in that order and reports the skipped roots
 * before it measures. No state is kept between calls; cancellation travels through the context's
 * stop token.
 */
#include "core/scan/DeepScan.h"

#include <fcntl.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>

#include "core/i18n/Localization.h"
#include "core/scan/Artifacts.h"
#include "core/scan/ItemHelpers.h"
#include "core/scan/ScanOrderings.h"
#include "core/scan/UnknownLarge.h"
#include "platform/MountKey.h"
#include "platform/Paths.h"
#include "platform/UniqueFd.h"

namespace tessary::ScanEngine {
namespace fs = std::filesystem;
namespace {

// 268,435,456 bytes, handed to the measurer as the request's minimum.
constexpr std::int64_t kDeepMinimum = 256LL * 1024 * 1024;
constexpr std::size_t kDeepItems = 32;

// The leading "/" counts as a component, so "/home/ann" gives 3. Only the comparison between two
// paths matters here.
std::size_t componentCount(const fs::path& p) { return static_cast<std::size_t>(std::distance(p.begin(), p.end())); }

// The file system a walk of `path` would measure: links are followed, as the
// measurer resolves its roots.
std::optional<MountKey> walkedMount(const fs::path& path) {
    // O_PATH needs no read permission on the folder itself, and without O_NOFOLLOW a link at the
    // end of the path is followed to its target.
    const UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!fd) return std::nullopt;
    auto key = MountKey::ofOpen(fd.get());
    if (!key) return std::nullopt;
    return *key;
}

bool onAnotherMount(const fs::path& root, const std::optional<MountKey>& base) {
    // An unknown mount on either side counts as the same one. A root that does not exist therefore
    // stays in the measured list instead of being reported as skipped.
    if (!base) return false;
    const auto key = walkedMount(root);
    return key && !key->sameAs(*base);
}

}  // namespace

DeepScanRoots deepScanRootsWithSkipped(const ScanContext& context) {
    const fs::path& home = context.home();
    std::vector<fs::path> roots;
    for (const char* rel : {"Downloads", "Desktop", "Documents", "Movies", "Music", "Pictures", "Library/Caches",
                            "Library/Logs", ".cache", "Library/Developer", "Library/Developer/CoreSimulator",
                            "Library/Application Support", "Library/Containers", "Library/Group Containers", "go",
                            // The workspace's own project folder: only measured on its own when "go"
                            // itself is not (a link, say).
                            "go/src/github.com/golang"}) {
        // Existence is not checked at this point; a missing folder is still added to the list.
        roots.push_back(home / rel);
    }
    // Kept as a separate list as well, because the mount check below picks its base by looking a
    // root up in it.
    std::vector<fs::path> machineWide;
    for (const char* absolute : {"/Applications", "/Library/Caches", "/Library/Developer"}) {
        machineWide.push_back(context.system(absolute));
    }
    roots.insert(roots.end(), machineWide.begin(), machineWide.end());
    // The Linux counterparts: the home's own top-level folders (toolchain
    // stores, XDG folders such as Videos, the user's projects), and the
    // application data below ~/.local/share; the settings and secrets stores
    // stay out as they do for the unknown-large stage.
    auto appendFolders = [&](const fs::path& parent, const std::set<std::string, std::less<>>& skipped) {
        std::vector<fs::path> found;
        for (const fs::path& entry : listDirectory(parent))
            if (!skipped.contains(entry.filename().string()) && isRealDirectory(entry)) found.push_back(entry);
        // Sorted so that the root order does not depend on the order in which the directory was
        // listed.
        std::sort(found.begin(), found.end());
        roots.insert(roots.end(), found.begin(), found.end());
    };
    appendFolders(home, knownTopLevel());
    appendFolders(home / ".local/share", skippedDataStores());

    const auto homeMount = walkedMount(home);
    const auto systemMount = walkedMount(context.system("/"));
    DeepScanRoots out;
    for (fs::path& root : roots) {
        // The lookup compares path values, so it has to come before the root is moved into one of
        // the two output lists.
        const bool isMachineWide = std::find(machineWide.begin(), machineWide.end(), root) != machineWide.end();
        if (onAnotherMount(root, isMachineWide ? systemMount : homeMount)) {
            out.otherFileSystem.push_back(std::move(root));
        } else {
            out.measured.push_back(std::move(root));
        }
    }
    return out;
}

std::vector<fs::path> deepScanRoots(const ScanContext& context) { return deepScanRootsWithSkipped(context).measured; }

namespace {

// Takes the roots as a parameter so that scanDeep can pass the list it has already split, while
// deepScanRequest works its own out; both get the same minimum, markers and extensions.
DeepDirectoryScanner::Request requestFor(const ScanContext& context, std::vector<fs::path> roots) {
    DeepDirectoryScanner::Request request;
    request.roots = std::move(roots);
    request.minimum = kDeepMinimum;
    request.protectedExtensions = protectedExtensions();
    request.projectMarkers = projectMarkers();
    request.concurrent = true;
    request.home = context.home();
    return request;
}

}  // namespace

DeepDirectoryScanner::Request deepScanRequest(const ScanContext& context) {
    return requestFor(context, deepScanRoots(context));
}

std::vector<DeepDirectoryScanner::Probe> selectDeepFolders(std::vector<DeepDirectoryScanner::Probe> probes) {
    // Deepest first makes one pass enough: a sub-folder is kept before its parent is looked at.
    // With /h/a, /h/a/b and /h/c, b comes first and is kept, a is dropped for holding it, and c
    // stays.
    std::stable_sort(probes.begin(), probes.end(),
                     [](const auto& a, const auto& b) { return componentCount(a.url) > componentCount(b.url); });
    std::set<std::string, std::less<>> seen;
    std::vector<std::string> keptPaths;
    std::vector<DeepDirectoryScanner::Probe> kept;
    for (auto& probe : probes) {
        const std::string path = Paths::standardize(probe.url.string());
        if (!seen.insert(path).second) continue;
        // The added slash keeps /h/app from being taken for the parent of /h/apple. The root path
        // already ends in one.
        const std::string prefix = path == "/" ? path : path + "/";
        // A folder holding one already kept is represented by that deeper one.
        if (std::any_of(keptPaths.begin(), keptPaths.end(),
                        [&](const std::string& k) { return k.starts_with(prefix); })) {
            continue;
        }
        keptPaths.push_back(path);
        kept.push_back(std::move(probe));
    }
    // The stable sort leaves equal sizes in the deeper-first order set above. The cut follows it,
    // so only the smallest folders are lost.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.size > b.size; });
    if (kept.size() > kDeepItems) kept.resize(kDeepItems);
    return kept;
}

ScanItem deepItem(const DeepDirectoryScanner::Probe& probe, const fs::path& home, Date now) {
    const std::optional<Date> date = modifiedDate(probe.url);
    // A copy, since the probe is const and markToolchain writes to the evidence it is given.
    DirEvidence evidence = probe.evidence;
    markToolchain(evidence, probe.url, home);
    return ScanItem{
        .url = FileUrl{probe.url, probe.isDirectory},
        .name = probe.url.filename().string(),
        .detail = L("item.detail.modifiedFmt", modifiedText(date, now)),
        .size = probe.size,
        .fileCount = std::max<std::int64_t>(probe.fileCount, 1),
        .section = displayPath(probe.url.parent_path(), home),
        .cost = CostTag::needsConfirm,
        .preExcluded = true,
        .recommend = false,
        .readOnly = false,
        .permanentDelete = false,
        .modifiedDate = date,
        .evidence = std::move(evidence),
    };
}

std::vector<ScanGroup> scanDeep(const ScanContext& context, const Progress& onProgress) {
    const fs::path home = context.home();
    auto roots = deepScanRootsWithSkipped(context);
    if (onProgress) {
        // Must run before roots.measured is moved into the request, and lets the user see the
        // skipped mounts first.
        for (const fs::path& skipped : roots.otherFileSystem)
            onProgress(L("scan.step.skippedMountFmt", displayPath(skipped, home)));
    }
    auto probes = DeepDirectoryScanner::scan(
        requestFor(context, std::move(roots.measured)),
        [&](const fs::path& visiting) {
            // Captures onProgress and home by reference, which holds because the scan blocks until
            // its workers are done. The callback can arrive on a worker thread.
            if (onProgress) onProgress(deepScanProgressText(visiting, home));
        },
        {}, context.stop);
    // Probes from a cancelled walk may be incomplete, so they are dropped rather than shown.
    if (context.stopRequested()) return {};
    std::vector<ScanItem> items;
    // One time for the whole batch, so the age texts of the items agree with each other.
    const Date now = std::chrono::system_clock::now();
    for (const auto& probe : selectDeepFolders(std::move(probes))) items.push_back(deepItem(probe, home, now));
    // No group at all is returned when nothing qualifies, rather than an empty one.
    if (items.empty()) return {};
    return {ScanGroup{.kind = GroupKind::deepAnalysis, .items = std::move(items)}};
}

}  // namespace tessary::ScanEngine
