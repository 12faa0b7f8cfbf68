/*
 * Walks one folder a single time and turns what it measured into a small tree of sub-items the
 * user can look into. The walk adds every counted file to the root's tally and to those of its
 * ancestors down to three levels, and notes the folders met there. Those folders are then ordered
 * by inspectionOrder and made into items one at a time, each linked to a parent that was made
 * before it. Names and markers are read from disk again in this second stage, so they can be newer
 * than the totals. A walk that was cut short still yields items, but read-only ones.
 */
#include "core/scan/DeepInspection.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/AppContainerContents.h"
#include "core/scan/DeepDirectoryScanner.h"
#include "core/scan/ItemHelpers.h"
#include "platform/FileWalker.h"
#include "platform/Paths.h"

namespace tessary::ScanEngine {
namespace fs = std::filesystem;
namespace {

// Caps whatever the caller asks for: a limit of 100 gives at most 31 items, a limit of 5 gives 5.
constexpr int kMostItems = 31;
// Counted per tally, not per walk, and files without an extension use up places too.
constexpr std::int64_t kFilesWithExtensions = 200;
constexpr std::size_t kLongestExtension = 29;  // UTF-16 code units
constexpr std::size_t kTopChildren = 8;
constexpr std::size_t kChildNameLength = 80;  // characters
constexpr std::size_t kDescendants = 6;
constexpr std::size_t kMarkers = 12;

const std::set<std::string, std::less<>> kProtectedNames = {".git", ".ssh", ".gnupg", ".Trash"};
const std::set<std::string, std::less<>> kProtectedExtensions = {"app",          "framework", "photoslibrary",
                                                                 "musiclibrary", "xcarchive", "dsym"};
const std::array<std::string_view, 14> kMarkerNames = {
    ".git",           "package.json",   "go.mod",           "Cargo.toml",       "Package.swift",
    "pom.xml",        "pyproject.toml", "requirements.txt", "Package.resolved", "package-lock.json",
    "pnpm-lock.yaml", "CMakeCache.txt", "build.db",         "Info.plist"};

std::size_t utf16Length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        // Continuation bytes (10xxxxxx) add nothing, so a two-byte "é" counts 1 and a four-byte
        // emoji counts 2.
        if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;  // four-byte sequences are surrogate pairs
    }
    return n;
}

// The first `count` characters (code points) of a UTF-8 text.
std::string prefixCharacters(std::string_view s, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // Cuts only where the next character begins, so no multi-byte sequence is split: "aéb"
            // with a count of 2 stops at byte 3 and gives "aé".
            if (seen == count) return std::string(s.substr(0, i));
            ++seen;
        }
    }
    return std::string(s);
}

// Names must match exactly, while extensions are lowered first, so "Foo.APP" is protected as well.
bool isProtectedComponent(std::string_view name) {
    if (kProtectedNames.contains(name)) return true;
    const std::string ext = DeepDirectoryScanner::lowerExtension(name);
    return !ext.empty() && kProtectedExtensions.contains(ext);
}

// Accepts absolute and relative paths: the empty pieces made by a leading, doubled or trailing
// slash are passed over.
bool hasProtectedComponent(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start && isProtectedComponent(path.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

std::vector<std::string> firstChildren(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& child : listDirectory(folder)) names.push_back(child.filename().string());
    // Sorting comes before the cut, so the eight names kept do not depend on the order the
    // directory was read in.
    std::sort(names.begin(), names.end());
    if (names.size() > kTopChildren) names.resize(kTopChildren);
    for (auto& n : names) n = prefixCharacters(n, kChildNameLength);
    return names;
}

std::vector<std::string> presentMarkers(const fs::path& folder) {
    std::vector<std::string> found;
    for (auto name : kMarkerNames) {
        // Markers are tried in table order, so when more than twelve exist the last ones in the
        // table are left out.
        if (found.size() == kMarkers) break;
        if (pathExists(folder / name)) found.emplace_back(name);
    }
    return found;
}

// What one walk of an inspected folder found: the totals of the root ("")
// and of each folder down to three levels, those folders, and whether
// everything below was counted.
struct InspectionTally {
    bool complete = true;
    // The root's entry exists from the start, so an empty folder still has a total of zero to
    // read.
    std::map<std::string, InspectionStats> stats{{std::string(), InspectionStats{}}};
    // Kept apart from the totals because a folder with no counted file below it gets no entry
    // there.
    std::set<std::string> folders;
};

// Walks `root` on one file system within the limits; nothing when the walk
// could not start.
std::optional<InspectionTally> tallyTree(const std::string& root, const fs::path& home, const InspectionLimits& limits,
                                         std::stop_token stop) {
    // Length to strip from an entry's path: for "/a/b" it is 5, which leaves "c/d" of "/a/b/c/d";
    // "/" already ends in its own slash.
    const std::size_t prefixLength = root == "/" ? 1 : root.size() + 1;
    InspectionTally tally;
    auto& complete = tally.complete;
    auto& stats = tally.stats;
    auto& folders = tally.folders;
    std::int64_t entries = 0;
    std::set<std::pair<dev_t, ino_t>> linked;  // files with several names count once
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(limits.timeLimit);

    auto count = [&](InspectionStats& s, std::int64_t size, std::string_view ext) {
        s.bytes += size;
        s.files += 1;
        // The file is already counted here, so the 200th can still add its extension and the 201st
        // cannot.
        if (s.files <= kFilesWithExtensions && !ext.empty() && utf16Length(ext) <= kLongestExtension) {
            std::string key = ".";
            key += ext;
            ++s.extensions[key];
        }
    };

    auto walked = FileWalker::walkParallel(
        root,
        [&](const FileWalker::Entry& e) {
            if (e.depth == 0) return FileWalker::WalkAction::proceed;
            // The stop token is polled here and not handed to the walker, so cancelling ends like
            // a reached limit: the totals so far stay, marked incomplete.
            if (++entries > limits.entryLimit || std::chrono::steady_clock::now() > deadline || stop.stop_requested()) {
                complete = false;
                return FileWalker::WalkAction::stop;
            }
            // A container's metadata file is left out of the totals without making them
            // incomplete.
            if (e.name == AppContainerContents::metadataName &&
                AppContainerContents::isContainerRoot(Paths::parent(e.path), home)) {
                return FileWalker::WalkAction::proceed;
            }
            if (e.stat == nullptr) {
                complete = false;
                return FileWalker::WalkAction::proceed;
            }
            if (e.isSymlink()) return FileWalker::WalkAction::proceed;
            // An empty relative path would be mistaken for the root's own key, and substr throws
            // when the path is shorter than the prefix.
            if (e.path.size() <= prefixLength) {
                complete = false;
                return FileWalker::WalkAction::proceed;
            }
            const std::string_view rel = e.path.substr(prefixLength);
            if (e.isDirectory()) {
                // Must match the three levels tallied below; deeper folders only add to the totals
                // of their ancestors.
                if (e.depth <= 3) folders.emplace(rel);
                return FileWalker::WalkAction::proceed;
            }
            if (!e.isFile()) return FileWalker::WalkAction::proceed;
            // The first name met gets the bytes, so a folder holding only another name of the same
            // file shows less.
            if (e.stat->st_nlink > 1 && !linked.insert({e.device, e.inode}).second) {
                return FileWalker::WalkAction::proceed;
            }
            const auto size = static_cast<std::int64_t>(e.allocatedSize);
            const std::string ext = DeepDirectoryScanner::lowerExtension(e.name);
            count(stats[std::string()], size, ext);
            std::size_t pos = 0;
            // "a/b/c/d/x.txt" adds to "a", "a/b" and "a/b/c"; "a/x.txt" adds to "a" alone, and a
            // file directly in the root to none of them.
            for (int level = 1; level <= 3; ++level) {
                pos = rel.find('/', pos);
                if (pos == std::string_view::npos) break;
                count(stats[std::string(rel.substr(0, pos))], size, ext);
                ++pos;
            }
            return FileWalker::WalkAction::proceed;
        },
        [&](const Error&) {
            complete = false;
            return FileWalker::WalkAction::proceed;
        },
        FileWalker::Options{.oneFileSystem = true});
    if (!walked) return std::nullopt;
    return tally;
}

// The evidence the AI reads of one inspected folder (`rel` below the root):
// its extensions, first children, markers and largest descendants.
DirEvidence folderEvidence(const fs::path& folder, const std::string& rel, const std::vector<std::string>& ordered,
                           std::map<std::string, InspectionStats>& stats) {
    // Indexing creates a zero entry for a folder without counted files; map references survive the
    // later insertions in the loop below.
    const InspectionStats& s = stats[rel];
    DirEvidence evidence;
    evidence.extensions = s.extensions;
    evidence.topChildren = firstChildren(folder);
    evidence.markers = presentMarkers(folder);
    // The slash keeps "ab/c" from passing as a descendant of "a".
    const std::string below = rel + "/";
    for (const auto& other : ordered) {
        if (evidence.descendants.size() == kDescendants) break;
        if (!other.starts_with(below)) continue;
        const InspectionStats& d = stats[other];
        evidence.descendants.push_back(
            DirEvidenceNode{.path = other.substr(below.size()), .sizeBytes = d.bytes, .fileCount = d.files});
    }
    return evidence;
}
}  // namespace

DeepDirectoryInspection inspectDeepDirectory(const ScanItem& item, const fs::path& home, const InspectionLimits& limits,
                                             std::stop_token stop) {
    // From here on the limit is at least 1, so its cast to an unsigned size cannot wrap.
    if (limits.limit < 1 || !inspectionIdentity(item.url.path)) return {};
    const std::string root = Paths::standardize(item.url.path.string());
    auto tally = tallyTree(root, home, limits, stop);
    if (!tally) return {};
    const bool complete = tally->complete;
    auto& stats = tally->stats;
    const auto& folders = tally->folders;

    DeepDirectoryInspection result;
    result.measuredBytes = stats[std::string()].bytes;
    result.complete = complete;

    const std::vector<std::string> ordered = inspectionOrder({folders.begin(), folders.end()}, stats);
    // Maps each folder already made to its item id; the root stands for the inspected item itself,
    // which becomes the parent of the first level.
    std::map<std::string, Uuid> made{{std::string(), item.id}};
    const bool inheritedProtection = item.readOnly || item.permanentDelete || hasProtectedComponent(root);
    const auto most = static_cast<std::size_t>(std::min(limits.limit, kMostItems));
    for (const auto& rel : ordered) {
        if (result.items.size() >= most) break;
        const auto slash = rel.rfind('/');
        const std::string parentRel = slash == std::string::npos ? std::string() : rel.substr(0, slash);
        auto parent = made.find(parentRel);
        // A folder whose parent has no item is skipped and not retried, so every recorded parent
        // is the inspected item or one listed earlier.
        if (parent == made.end()) continue;
        const fs::path folder = fs::path(root) / rel;
        auto identity = inspectionIdentity(folder);
        // Without an entry in `made`, everything below this folder is left out too.
        if (!identity) continue;

        const InspectionStats& s = stats[rel];
        DirEvidence evidence = folderEvidence(folder, rel, ordered, stats);
        const bool isProtected = inheritedProtection || hasProtectedComponent(rel);
        // Sub-items start excluded and not recommended. An incomplete walk makes all of them
        // read-only, since their sizes may be too small.
        ScanItem sub{
            .url = FileUrl::directory(folder),
            .name = folder.filename().string(),
            .detail = {},
            .size = s.bytes,
            .fileCount = s.files,
            .cost = CostTag::needsConfirm,
            .preExcluded = true,
            .recommend = false,
            .readOnly = isProtected || !complete,
            .permanentDelete = false,
            .evidence = std::move(evidence),
        };
        result.parents[sub.id] = parent->second;
        result.identities[sub.id] = *identity;
        made.emplace(rel, sub.id);
        result.items.push_back(std::move(sub));
    }
    return result;
}

}  // namespace tessary::ScanEngine
