/*
 * Looks for large folders and files in the home folder that no known name accounts for, and for
 * the build artifacts of projects found on the way. unknownAndRepoItems chooses the roots, runs
 * candidateItems on them through harvest, then makes a second pass over folders lying beside
 * applications, and finally merges, sorts and caps the results. candidateItems decides whether a
 * root is a project, holds projects or is simply large, and refineUnknown may split a large one
 * into its children. Unknown items are built by unknownItem, which attaches evidence about the
 * content and never recommends removal. Parallel work shares only the result slots in harvest,
 * which a lock guards.
 */
#include "core/scan/UnknownLarge.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "core/i18n/Localization.h"
#include "core/scan/Artifacts.h"
#include "core/scan/ItemHelpers.h"
#include "core/scan/ScanOrderings.h"
#include "core/support/UserFolders.h"
#include "platform/FileWalker.h"
#include "platform/RecordedWalks.h"
#include "platform/WorkPool.h"

namespace tessary::ScanEngine {

namespace fs = std::filesystem;
using NameSet = std::set<std::string, std::less<>>;

namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Works on the text alone and does not resolve links, so it also serves for paths that do not
// exist. "/a/b/../c/" becomes "/a/c", while "/" keeps its slash.
std::string standardized(const fs::path& p) {
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string extensionOf(const fs::path& p) {
    std::string e = p.extension().string();
    if (!e.empty() && e.front() == '.') e.erase(0, 1);
    // A hidden name without a further dot has no extension.
    if (p.filename().string().front() == '.' && p.stem().string() == p.filename().string()) e.clear();
    return e;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// lstat: the is-directory value of the entry itself (a link to a folder is
// no folder here).
std::optional<bool> isDirectoryValue(const fs::path& p) {
    struct stat st {};
    // No value means the entry could not be read. Callers test for that together with "not a
    // folder", so a vanished entry is treated like a file.
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    return S_ISDIR(st.st_mode);
}

// Sixteen characters is the minimum, so that short words made of hex letters, such as "facade", do
// not count. Dashes are allowed, which lets UUIDs through.
bool isHashName(std::string_view n) {
    if (n.size() < 16) return false;
    return std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isxdigit(c) || c == '-'; });
}

}  // namespace

const NameSet& knownTopLevel() {
    // The Linux settings and secrets stores (keyrings, Flatpak and browser
    // profiles, mail, keys) stand where the Mac keeps Library: never offered
    // whole, their caches are reached only through the rule pack's entries.
    static const NameSet names{
        "Library", "Applications", "Desktop", "Documents", "Downloads",    "Movies", "Music",   "Pictures",  "Public",
        ".Trash",  ".npm",         ".cache",  ".gradle",   ".pnpm-store",  ".cargo", ".ollama", ".lmstudio", "go",
        ".config", ".local",       ".var",    ".mozilla",  ".thunderbird", ".ssh",   ".gnupg",  ".pki",      "snap"};
    return names;
}

// Works on a copy, so the shared table stays unchanged. Only folders directly inside home are
// added, because the table is compared with first-level names: a videos folder set to
// home/Media/Clips adds nothing.
NameSet knownTopLevel(const Environment& env) {
    NameSet names = knownTopLevel();
    const std::string home = standardized(env.home);
    for (const fs::path& folder : UserFolders::all(env.home, UserFolders::namedPaths(env))) {
        if (standardized(folder.parent_path()) == home) names.insert(folder.filename().string());
    }
    return names;
}

const NameSet& skippedDataStores() {
    static const NameSet names{"keyrings", "Trash"};
    return names;
}

// Only the first component below home decides, so home/.pyenv/versions/3 gives "toolchain:pyenv".
// A path outside home starts with ".." once made relative and gets no mark.
std::optional<std::string> toolchainMark(const fs::path& path, const fs::path& home) {
    static const std::map<std::string, std::string, std::less<>> stores{
        {".rustup", "rustup"},   {".pyenv", "pyenv"},      {".sdkman", "sdkman"},   {".nvm", "nvm"},
        {".conda", "conda"},     {"miniconda3", "conda"},  {"anaconda3", "conda"},  {"miniforge3", "conda"},
        {"mambaforge", "conda"}, {".miniconda3", "conda"}, {".anaconda3", "conda"},
    };
    const fs::path rel = path.lexically_normal().lexically_relative(home.lexically_normal());
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    const auto it = stores.find(rel.begin()->string());
    if (it == stores.end()) return std::nullopt;
    return "toolchain:" + it->second;
}

void markToolchain(DirEvidence& evidence, const fs::path& path, const fs::path& home) {
    if (auto mark = toolchainMark(path, home)) evidence.markers.push_back(std::move(*mark));
}

const NameSet& protectedExtensions() {
    static const NameSet ext{"photoslibrary", "musiclibrary", "tvlibrary", "theaterlibrary"};
    return ext;
}

// Describes what a folder looks like: its first children, project markers, naming style, file
// extensions and largest subfolders. A file or link takes the short way out with its own extension
// and the pattern "human".
DirEvidence collectEvidence(const fs::path& path, const RecordedWalks* walks) {
    DirEvidence ev;
    const auto isDir = isDirectoryValue(path);
    if (!isDir || !*isDir) {
        const std::string e = lower(extensionOf(path));
        ev.extensions["." + e] = 1;
        ev.namingPattern = "human";
        return ev;
    }
    const auto children = listDirectory(path);
    for (std::size_t i = 0; i < children.size() && i < 8; ++i) ev.topChildren.push_back(children[i].filename());
    for (const auto& m : projectMarkers()) {
        std::error_code ec;
        if (fs::exists(path / m, ec)) ev.markers.push_back(m);
    }
    if (!children.empty()) {
        // At most 30 children are sampled, so naming a huge folder costs no more than a small one.
        // An empty folder is left without a pattern.
        const std::size_t n = std::min<std::size_t>(children.size(), 30);
        std::size_t hashes = 0, bundles = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string stem = children[i].filename().stem().string();
            if (isHashName(stem))
                ++hashes;
            else if (startsWith(stem, "com.") || startsWith(stem, "org."))
                ++bundles;
        }
        // Half of the sample is enough, and hashes are tested first. Of 30 names, 15 hashes give
        // "hash"; otherwise 15 bundle names give "bundle-id"; 14 of each give "human", since 28 is
        // below 30.
        ev.namingPattern = 2 * hashes >= n ? "hash" : 2 * bundles < n ? "human" : "bundle-id";
    }

    const std::string rootPath = path.string();
    std::map<std::string, Measure> totals;
    std::size_t counted = 0;
    (void)RecordedWalks::walkFolder(walks, rootPath, [&](const FileWalker::Entry& e) {
        // The root has to pass before the hidden test, or a hidden root would be skipped with
        // everything in it.
        if (e.depth == 0) return FileWalker::WalkAction::proceed;
        // Hidden entries count neither towards the subfolder totals nor towards the extensions.
        if (e.isHidden) return FileWalker::WalkAction::skipDescendants;
        if (!e.isFile()) return FileWalker::WalkAction::proceed;
        const auto size = static_cast<std::int64_t>(e.allocatedSize);
        // The remainder starts with a slash; the loop below drops empty parts, so that slash
        // yields no component.
        std::string_view rel = e.path.substr(std::min(rootPath.size(), e.path.size()));
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        while (start < rel.size()) {
            std::size_t end = rel.find('/', start);
            if (end == std::string_view::npos) end = rel.size();
            if (end > start) parts.push_back(rel.substr(start, end - start));
            start = end + 1;
        }
        if (parts.size() >= 2) {
            std::string prefix;
            // Adds the file to at most three levels of enclosing folders: a/b/c/d/f.bin counts for
            // "a", "a/b" and "a/b/c". The totals therefore overlap and must not be summed. A file
            // directly in the root has one part and counts for none.
            for (std::size_t i = 0; i < std::min<std::size_t>(parts.size() - 1, 3); ++i) {
                if (i) prefix += "/";
                prefix += parts[i];
                auto& t = totals[prefix];
                t.bytes += size;
                t.files += 1;
            }
        }
        // The limit of 200 files applies to the extension counts only; the walk goes on so that
        // the folder totals stay complete.
        if (counted < 200) {
            ++counted;
            std::string ext = lower(extensionOf(fs::path(std::string(e.name))));
            ev.extensions["." + (ext.empty() ? std::string("无扩展名") : ext)] += 1;
        }
        return FileWalker::WalkAction::proceed;
    });
    std::vector<std::pair<std::string, Measure>> list(totals.begin(), totals.end());
    ev.descendants = largestDescendants(list);
    return ev;
}

ScanItem unknownItem(const fs::path& url, std::int64_t size, std::int64_t fileCount, const ScanContext& context) {
    ScanItem item;
    const auto isDir = isDirectoryValue(url);
    // A link to a folder gets a file URL, since isDirectoryValue looks at the link itself.
    item.url = isDir && *isDir ? FileUrl::directory(url) : FileUrl::file(url);
    item.name = url.filename().string();
    const auto date = modifiedDate(url);
    std::string detail = L("item.detail.modifiedFmt", modifiedText(date));
    if (fileCount > 1) detail += " · " + LP("item.hint.fileCountFmt", fileCount);
    // The error code overload keeps an unreadable folder from throwing; the hint is simply left
    // out.
    std::error_code ec;
    if (fs::exists(url / ".git", ec)) detail += " · " + L("item.hint.gitRepo");
    item.detail = std::move(detail);
    item.size = size;
    item.fileCount = std::max<std::int64_t>(1, fileCount);
    item.section = displayPath(url.parent_path(), context.home());
    item.cost = CostTag::needsConfirm;
    // Unknown content may be irreplaceable, so the item starts excluded, asks for confirmation and
    // is not recommended.
    item.preExcluded = true;
    item.recommend = false;
    item.modifiedDate = date;
    item.evidence = collectEvidence(url, context.recordedWalks());
    // Must follow the assignment above, which replaces the evidence and would discard a marker
    // added earlier.
    markToolchain(*item.evidence, url, context.home());
    return item;
}

// Offers the large children instead of the folder when they explain it: at least two must reach
// the floor and together make up half of its size. With 10 GB and a floor of 1 GB, children of 4
// and 2 GB become two items, while 3 and 1 GB leave the folder whole. A single large child also
// leaves it whole.
std::vector<ScanItem> refineUnknown(const fs::path& folder, std::int64_t size, std::int64_t fileCount,
                                    std::int64_t floor, const ScanContext& context) {
    struct KeptEntry {
        fs::path url;
        Measure m;
    };
    std::vector<KeptEntry> kept;
    std::int64_t sum = 0;
    for (const auto& entry : listDirectory(folder)) {
        if (context.stopRequested()) break;
        // Hidden children are not offered separately. Their bytes are still part of the folder's
        // size, so much hidden content makes a split less likely.
        if (startsWith(entry.filename().string(), ".")) continue;
        Measure m;
        const auto isDir = isDirectoryValue(entry);
        if (isDir && *isDir) {
            m = directorySize(entry, context.stop, context.recordedWalks());
        } else {
            m = {fileSize(entry), 1};
        }
        m.files = std::max<std::int64_t>(1, m.files);
        if (m.bytes >= floor) {
            kept.push_back({entry, m});
            sum += m.bytes;
        }
    }
    if (kept.size() < 2 || sum < size / 2) return {unknownItem(folder, size, fileCount, context)};
    std::vector<ScanItem> items;
    for (const auto& k : kept) items.push_back(unknownItem(k.url, k.m.bytes, k.m.files, context));
    return items;
}

// Sorts a root into one of four cases: a single file, a project, a folder without projects, or a
// folder that holds projects. The first and third give unknown items, the second only artifacts,
// the last possibly both.
UnknownAndRepo candidateItems(const fs::path& root, std::int64_t minSize, const ScanContext& context,
                              const Progress& onProgress) {
    if (onProgress) onProgress(L("scan.step.analyzing", displayPath(root, context.home())));
    const auto isDir = isDirectoryValue(root);
    if (!isDir || !*isDir) {
        const std::int64_t size = fileSize(root);
        if (size >= minSize) return {{unknownItem(root, size, 1, context)}, {}};
        return {};
    }
    // Rejects small roots before the project search. Artifacts inside a root below the threshold
    // are therefore not reported either.
    if (!reachesThreshold(root, minSize, context.stop, context.recordedWalks())) return {};

    std::vector<fs::path> projects;
    // Hidden folders directly in home skip the project search and are judged by size alone. A
    // hidden folder anywhere else is still searched.
    const bool hiddenInHome =
        startsWith(root.filename().string(), ".") && standardized(root.parent_path()) == standardized(context.home());
    if (!hiddenInHome) projects = artifactProjects(root, 4, 2, 20000);

    // Only the first project is compared, so this relies on artifactProjects listing the root
    // first when the root is itself a project. The unknown list stays empty: a project's own
    // sources are not offered.
    if (!projects.empty() && standardized(projects.front()) == standardized(root)) {
        std::vector<ArtifactCandidate> candidates;
        for (const auto& p : projects) {
            auto c = artifactCandidates(p);
            candidates.insert(candidates.end(), c.begin(), c.end());
        }
        return {
            {},
            artifactItems(candidates, root.parent_path(), std::chrono::system_clock::now(), kArtifactFloor, context)};
    }
    if (projects.empty()) {
        // The threshold test gives only a yes or no, so the full size and file count are measured
        // here.
        const Measure m = directorySize(root, context.stop, context.recordedWalks());
        if (m.bytes < minSize) return {};
        return {refineUnknown(root, m.bytes, m.files, minSize, context), {}};
    }

    std::vector<ArtifactCandidate> candidates;
    for (const auto& p : projects) {
        if (onProgress) onProgress(L("scan.step.analyzingProject", p.filename().string()));
        auto c = artifactCandidates(p);
        candidates.insert(candidates.end(), c.begin(), c.end());
    }
    UnknownAndRepo out;
    out.repo = artifactItems(candidates, root, std::chrono::system_clock::now(), kArtifactFloor, context);
    // What remains beside the projects is checked one folder at a time. Loose files in the root
    // are passed over, and a folder that is a project or holds one is left out, so that no project
    // is offered as unknown content.
    for (const auto& entry : listDirectory(root)) {
        if (context.stopRequested()) break;
        const auto entryIsDir = isDirectoryValue(entry);
        if (!entryIsDir || !*entryIsDir) continue;
        NameSet names;
        for (const auto& c : listDirectory(entry)) names.insert(c.filename().string());
        if (isProjectRoot(names)) continue;
        const std::string e = standardized(entry);
        const bool holdsProject = std::any_of(projects.begin(), projects.end(), [&](const fs::path& p) {
            const std::string s = standardized(p);
            // The added slash limits the match to real descendants: "/r/app2/x" does not lie
            // inside "/r/app".
            return s == e || startsWith(s, e + "/");
        });
        if (holdsProject) continue;
        const Measure m = directorySize(entry, context.stop, context.recordedWalks());
        if (m.bytes >= minSize) out.unknown.push_back(unknownItem(entry, m.bytes, m.files, context));
    }
    return out;
}

namespace {

// The eligible sub-folders of a folder inside an application folder.
std::vector<fs::path> containerDirectories(const std::vector<fs::path>& children) {
    // Bundles are left out along with hidden entries, links and media libraries, so the search
    // never descends into an application.
    std::vector<fs::path> out;
    for (const auto& c : children) {
        const std::string name = c.filename().string();
        if (startsWith(name, ".")) continue;
        const std::string ext = lower(extensionOf(c));
        if (ext == "app" || protectedExtensions().contains(ext)) continue;
        const auto isDir = isDirectoryValue(c);
        if (!isDir || !*isDir || FileWalker::hasPackageExtension(name)) continue;
        out.push_back(c);
    }
    return out;
}

}  // namespace

// A breadth-first search for folders that hold an application. Their other subfolders are the
// result: Suite with Suite.app and Plugins yields Plugins, and the search goes no deeper there.
// The roots themselves are not tested, only the folders inside them, which count as depth 1.
std::vector<fs::path> applicationPayloadCandidates(const std::vector<fs::path>& roots, int maxDepth) {
    std::vector<std::pair<fs::path, int>> queue;
    for (const auto& r : roots)
        for (const auto& d : containerDirectories(listDirectory(r))) queue.emplace_back(d, 1);
    std::set<std::string> visited;
    std::vector<fs::path> result;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        // A copy is needed, as is the loop by index: the emplace_back below may move the queue's
        // storage and would leave a reference dangling.
        const auto [folder, depth] = queue[i];
        // Skips a folder reached a second time, as happens when one root is given twice or lies
        // inside another.
        if (!visited.insert(standardized(folder)).second) continue;
        const auto children = listDirectory(folder);
        const bool holdsApp = std::any_of(children.begin(), children.end(),
                                          [](const fs::path& c) { return lower(extensionOf(c)) == "app"; });
        const auto subfolders = containerDirectories(children);
        if (holdsApp) {
            result.insert(result.end(), subfolders.begin(), subfolders.end());
        } else if (depth < maxDepth) {
            for (const auto& s : subfolders) queue.emplace_back(s, depth + 1);
        }
    }
    return result;
}

// Each root has its own slot, so the result follows the order of the roots, whichever finishes
// first. Roots not started because of a stop leave an empty slot and add nothing.
UnknownAndRepo harvest(const std::vector<fs::path>& roots, bool concurrent,
                       const std::function<UnknownAndRepo(const fs::path&)>& work, const ScanContext& context) {
    std::mutex lock;
    std::vector<UnknownAndRepo> slots(roots.size());
    auto body = [&](std::size_t i) {
        UnknownAndRepo r = work(roots[i]);
        // Taken only after the work is done, so that slow scans do not wait for each other.
        std::lock_guard guard(lock);
        slots[i] = std::move(r);
    };
    if (concurrent) {
        WorkPool::shared().parallelFor(roots.size(), body, 0, context.stop);
    } else {
        for (std::size_t i = 0; i < roots.size() && !context.stopRequested(); ++i) body(i);
    }
    UnknownAndRepo out;
    std::lock_guard guard(lock);
    for (auto& s : slots) {
        std::move(s.unknown.begin(), s.unknown.end(), std::back_inserter(out.unknown));
        std::move(s.repo.begin(), s.repo.end(), std::back_inserter(out.repo));
    }
    return out;
}

std::vector<fs::path> unknownCandidateRoots(const Environment& env) {
    const fs::path& home = env.home;
    const NameSet known = knownTopLevel(env);
    std::vector<fs::path> roots;
    for (const auto& entry : listDirectory(home)) {
        const std::string name = entry.filename().string();
        if (known.contains(name) || protectedExtensions().contains(extensionOf(entry))) continue;
        // Only folders are taken from home itself; loose files and links there are passed over.
        // The personal folders below contribute files as well.
        const auto isDir = isDirectoryValue(entry);
        if (isDir && *isDir) roots.push_back(entry);
    }
    // The personal folders are the user's own: never offered whole, their
    // entries one by one, under the Mac's names and the desktop's.
    using Kind = UserFolders::Kind;
    for (const fs::path& folder :
         UserFolders::places(env, {Kind::videos, Kind::music, Kind::pictures, Kind::documents, Kind::desktop})) {
        for (const auto& entry : listDirectory(folder)) {
            if (startsWith(entry.filename().string(), ".") || protectedExtensions().contains(extensionOf(entry)))
                continue;
            roots.push_back(entry);
        }
    }
    // The name "go" is in the known table, so this source folder would not be reached without
    // being added here.
    if (pathExists(home / "go/src")) roots.push_back(home / "go/src");
    return roots;
}

UnknownAndRepo unknownAndRepoItems(const ScanContext& context, std::int64_t floor, const Progress& onProgress) {
    const fs::path& home = context.home();
    const std::vector<fs::path> roots = unknownCandidateRoots(context.env);
    UnknownAndRepo first = harvest(
        roots, true, [&](const fs::path& root) { return candidateItems(root, floor, context, onProgress); }, context);
    const auto payloads = applicationPayloadCandidates({context.system("/Applications"), home / "Applications"}, 6);
    // Starts once the first pass has returned. These folders are measured and offered whole,
    // without a project search, so this pass brings no artifacts and only its unknown list is
    // merged below.
    UnknownAndRepo second = harvest(
        payloads, true,
        [&](const fs::path& folder) -> UnknownAndRepo {
            if (onProgress) onProgress(L("scan.step.analyzing", displayPath(folder, home)));
            const Measure m = directorySize(folder, context.stop);
            if (m.bytes < floor) return {};
            return {{unknownItem(folder, m.bytes, m.files, context)}, {}};
        },
        context);

    UnknownAndRepo out;
    out.unknown = std::move(first.unknown);
    std::move(second.unknown.begin(), second.unknown.end(), std::back_inserter(out.unknown));
    sortLargestFirst(out.unknown);
    // The cut must come after the sort, so that the cap drops the smallest items. Artifacts are
    // sorted but not capped.
    if (out.unknown.size() > kUnknownCap) out.unknown.resize(kUnknownCap);
    out.repo = std::move(first.repo);
    sortBySectionThenSize(out.repo);
    return out;
}

}  // namespace tessary::ScanEngine
