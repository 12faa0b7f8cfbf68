/*
 * Finds what chat apps have left on disk and returns it as three lists, caches, old media and
 * received files, with the largest items first. scan() takes one rule at a time: isInstalled()
 * tests the fixed parts of its globs, expand() turns a glob into existing paths, and measure() or
 * expandFiles() adds up what lies below them. Never-touch globs are applied both while expanding
 * and while walking below a match. A stop request ends the work early, and the lists then hold
 * what was gathered so far.
 */
#include "core/rules/IMScanner.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "core/i18n/Localization.h"
#include "core/rules/IMRuleEvaluator.h"
#include "core/rules/RegexCache.h"
#include "core/support/Dates.h"
#include "platform/FileWalker.h"
#include "platform/Paths.h"

namespace tessary::IMScanner {
namespace {

using Clock = std::chrono::system_clock;

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Looks at the entry itself and not through a link, so a link to a folder is no directory to the
// callers and is sized as the link, not as its target.
std::optional<struct stat> lstatOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

// A folder that cannot be opened gives the same empty list as an empty one. Names come in the
// order of the directory, unsorted and with hidden ones included.
std::vector<std::string> listNames(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        names.emplace_back(n);
    }
    ::closedir(d);
    return names;
}

std::string joined(const std::string& base, std::string_view name) {
    if (!base.empty() && base.back() == '/') return base + std::string(name);
    return base + "/" + std::string(name);
}

std::string expandHome(const std::string& glob, const Environment& env) {
    // "~/.config/Slack/Cache" lies where $XDG_CONFIG_HOME moved it.
    if (glob.starts_with("~/")) return env.inHome(std::string_view(glob).substr(2)).string();
    return glob;
}

std::vector<std::string> segmentExpand(const std::string& prefix, std::string_view remainder, const IMAppRule& rule) {
    std::vector<std::string> working{prefix};
    size_t i = 0;
    while (i <= remainder.size()) {
        size_t j = remainder.find('/', i);
        if (j == std::string_view::npos) j = remainder.size();
        std::string_view segment = remainder.substr(i, j - i);
        i = j + 1;
        // Doubled or trailing slashes give empty segments, which match nothing and are passed
        // over: in "a/" the second round starts at the end of the text.
        if (segment.empty()) continue;

        std::vector<std::string> kept;
        if (segment.find('*') != std::string_view::npos) {
            for (const auto& dir : working) {
                visitedPaths().increment(1);
                for (const auto& name : listNames(dir)) {
                    if (RegexCache::matchesGlob(segment, name)) kept.push_back(joined(dir, name));
                }
            }
        } else {
            for (const auto& dir : working) {
                visitedPaths().increment(1);
                // A fixed segment is tested directly, without a listing, which also works in a
                // folder that may be entered but not read.
                std::string candidate = joined(dir, segment);
                if (exists(candidate)) kept.push_back(std::move(candidate));
            }
        }
        // Filtering after each segment drops a protected folder with everything below it, because
        // later segments build only on the paths kept here.
        std::erase_if(kept, [&](const std::string& p) { return IMRuleEvaluator::violatesNeverTouch(p, rule); });
        if (kept.empty()) return {};
        working = std::move(kept);
    }
    return working;
}

// Handles globs with "**", whose matches may lie at any depth, by walking the tree below the
// prefix and matching the part of each path after it: under "/a/b", the path "/a/b/c/d.txt" is
// matched as "c/d.txt".
std::vector<std::string> walkExpand(const std::string& prefix, const std::string& remainder, const IMAppRule& rule) {
    std::vector<std::string> out;
    std::string base = prefix.ends_with('/') ? prefix : prefix + "/";
    auto walked = FileWalker::walk(prefix, [&](const FileWalker::Entry& e) {
        if (e.depth == 0) return FileWalker::WalkAction::proceed;
        visitedPaths().increment(1);
        std::string full(e.path);
        if (IMRuleEvaluator::violatesNeverTouch(full, rule)) return FileWalker::WalkAction::skipDescendants;
        // The minimum keeps the offset within the path, as substr() throws when it starts past the
        // end.
        std::string_view relative = std::string_view(full).substr(std::min(base.size(), full.size()));
        if (RegexCache::matchesGlob(remainder, relative)) {
            // `relative` points into `full`, so it must not be used after this move. Nothing below
            // a match is visited, so a matched folder stays one entry and its contents are not
            // listed a second time.
            out.push_back(std::move(full));
            return FileWalker::WalkAction::skipDescendants;
        }
        return FileWalker::WalkAction::proceed;
    });
    (void)walked;  // a missing or unreadable prefix simply yields nothing
    return out;
}

// When `holdsProtected` is set, the sums are partial, because the walk ended at the protected
// path.
struct Measured {
    std::int64_t bytes = 0;
    std::int64_t files = 0;
    bool holdsProtected = false;
};

// Adds without overflow, provided `a` is not negative: with `a` ten below the maximum and `b` 25,
// 25 exceeds the room of 10 and the maximum is returned. Comparing as unsigned keeps a huge `b`
// from turning negative.
std::int64_t clampedAdd(std::int64_t a, std::uint64_t b) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    if (b > static_cast<std::uint64_t>(max - a)) return max;
    return a + static_cast<std::int64_t>(b);
}

// Sizes are allocated bytes. A folder that holds a never-touch path anywhere
// inside is flagged: deleting it whole would take the protected data along.
Measured measure(const std::string& path, const IMAppRule& rule, std::stop_token stop) {
    Measured m;
    auto st = lstatOf(path);
    // A path that vanished after it was expanded counts as one file of no bytes.
    if (!st) return {0, 1, false};
    if (!S_ISDIR(st->st_mode)) {
        // st_blocks counts units of 512 bytes on Linux, whatever the block size of the file
        // system: 8 blocks are 4096 bytes.
        return {static_cast<std::int64_t>(st->st_blocks) * 512, 1, false};
    }
    auto walked = FileWalker::walk(
        path,
        [&](const FileWalker::Entry& e) {
            // Depth 0 is the path itself, which expand() has already tested.
            if (e.depth > 0 && IMRuleEvaluator::violatesNeverTouch(e.path, rule)) {
                m.holdsProtected = true;
                return FileWalker::WalkAction::stop;
            }
            if (e.isFile()) {
                m.bytes = clampedAdd(m.bytes, e.allocatedSize);
                ++m.files;
            }
            return FileWalker::WalkAction::proceed;
        },
        {}, {}, stop);
    (void)walked;
    return m;
}

struct MediaFile {
    std::string path;
    std::int64_t bytes = 0;
    std::optional<Clock::time_point> modified;
};

std::optional<Clock::time_point> mtimeOf(const struct stat& st) { return Dates::fromFileTime(st.st_mtim); }

// Breaks matched folders down into their files, so that age is judged for each file and not for
// the folder. Protected parts are merely skipped here, while measure() flags the whole folder:
// these files are offered one by one, so a protected neighbour is not taken along.
std::vector<MediaFile> expandFiles(const std::string& glob, const Environment& env, const IMAppRule& rule,
                                   std::stop_token stop) {
    std::vector<MediaFile> out;
    for (const auto& url : expand(glob, env, rule)) {
        if (stop.stop_requested()) break;
        auto st = lstatOf(url);
        if (!st) {
            // Without a modification time the file is never taken as old in scan().
            out.push_back({url, 0, std::nullopt});
            continue;
        }
        if (!S_ISDIR(st->st_mode)) {
            out.push_back({url, static_cast<std::int64_t>(st->st_blocks) * 512, mtimeOf(*st)});
            continue;
        }
        auto walked = FileWalker::walk(
            url,
            [&](const FileWalker::Entry& e) {
                if (e.depth == 0) return FileWalker::WalkAction::proceed;
                if (IMRuleEvaluator::violatesNeverTouch(e.path, rule)) return FileWalker::WalkAction::skipDescendants;
                if (e.isFile()) {
                    out.push_back({std::string(e.path), static_cast<std::int64_t>(e.allocatedSize), mtimeOf(*e.stat)});
                }
                return FileWalker::WalkAction::proceed;
            },
            {}, {}, stop);
        (void)walked;
    }
    return out;
}

ScanItem makeItem(const std::string& path, bool isDirectory) {
    ScanItem item;
    item.url = isDirectory ? FileUrl::directory(path) : FileUrl::file(path);
    item.name = Paths::lastComponent(path);
    return item;
}

// A link to a folder counts as no folder, in line with how measure() sizes it.
bool isDirectoryPath(const std::string& path) {
    auto st = lstatOf(path);
    return st && S_ISDIR(st->st_mode);
}

// The stable sort keeps items of equal size in the order the rules produced them.
void sortBySize(std::vector<ScanItem>& items) {
    std::stable_sort(items.begin(), items.end(), [](const ScanItem& a, const ScanItem& b) { return a.size > b.size; });
}

}  // namespace

// One counter for the whole process, created at first use. It counts the paths tested and folders
// listed while expanding globs, not the entries visited while measuring, and nothing here resets
// it.
PathVisitCounter& visitedPaths() {
    static PathVisitCounter counter;
    return counter;
}

// Picks the cheapest way for the glob: a single existence test without a star, a full walk with
// "**", and otherwise a listing segment by segment.
std::vector<std::string> expand(const std::string& glob, const Environment& env, const IMAppRule& rule) {
    std::string path = expandHome(glob, env);
    if (path.find('*') == std::string::npos) {
        visitedPaths().increment(1);
        if (exists(path) && !IMRuleEvaluator::violatesNeverTouch(path, rule)) return {path};
        return {};
    }
    std::string prefix = IMRuleEvaluator::literalPrefix(path);
    std::string remainder = path.size() > prefix.size() + 1 ? path.substr(prefix.size() + 1) : std::string();
    if (remainder.find("**") != std::string::npos) return walkExpand(prefix, remainder, rule);
    return segmentExpand(prefix, remainder, rule);
}

bool isInstalled(const IMAppRule& rule, const Environment& env) {
    std::vector<std::string> candidates = IMRuleEvaluator::cacheGlobs(rule);
    for (const auto& m : rule.mediaPaths.value_or(std::vector<IMMediaRule>{})) candidates.push_back(m.glob);
    for (const auto& f : rule.filePaths.value_or(std::vector<std::string>{})) candidates.push_back(f);
    if (rule.root) candidates.push_back(*rule.root);
    for (const auto& c : candidates) {
        std::string prefix = IMRuleEvaluator::literalPrefix(expandHome(c, env));
        if (!prefix.empty() && exists(prefix)) return true;
    }
    return false;
}

Result scan(const std::vector<IMAppRule>& rules, const Environment& env, const Progress& onProgress,
            std::stop_token stop, Clock::time_point now) {
    Result result;
    for (const auto& rule : rules) {
        if (stop.stop_requested()) break;
        if (!isInstalled(rule, env)) continue;
        const std::string displayName = L("item.app." + rule.app);
        if (onProgress) onProgress(L("scan.step.imApp", displayName));

        // One item per matched path that holds nothing protected and is large
        // enough to be worth offering.
        const auto collectMeasured = [&](const std::vector<std::string>& globs, const char* detailKey, CostTag cost,
                                         bool recommend, std::vector<ScanItem>& out) {
            for (const auto& glob : globs) {
                for (const auto& path : expand(glob, env, rule)) {
                    if (stop.stop_requested()) break;
                    Measured m = measure(path, rule, stop);
                    if (m.holdsProtected || m.bytes < kMinItemBytes) continue;
                    ScanItem item = makeItem(path, isDirectoryPath(path));
                    // A web app's offline data lies in its service workers'
                    // cache, in every Chromium-based app as in the browsers:
                    // offered, never preselected, and said so.
                    const bool offline = path.ends_with("/Service Worker/CacheStorage");
                    item.detail = offline ? L("rule.detail.serviceWorkerCache") : L(detailKey);
                    item.size = m.bytes;
                    item.fileCount = m.files;
                    item.section = displayName;
                    item.cost = cost;
                    item.recommend = recommend && !offline;
                    out.push_back(std::move(item));
                }
            }
        };
        collectMeasured(IMRuleEvaluator::cacheGlobs(rule), "item.detail.chatUnaffected", CostTag::rebuildable, true,
                        result.cache);

        for (const auto& media : rule.mediaPaths.value_or(std::vector<IMMediaRule>{})) {
            if (stop.stop_requested()) break;
            // A negative age in the pack would make every future-dated file
            // old; an absurd one would overflow the cut-off.
            std::int64_t days =
                std::clamp<std::int64_t>(media.olderThanDays.value_or(kDefaultMediaDays), 0, 365 * 1000);
            const auto cutoff = now - std::chrono::seconds(days * 86'400);
            std::vector<MediaFile> old;
            std::int64_t total = 0;
            for (auto& f : expandFiles(media.glob, env, rule, stop)) {
                // The comparison is strict, so a file dated exactly at the cut-off stays.
                if (f.modified && *f.modified < cutoff) {
                    total = clampedAdd(total, static_cast<std::uint64_t>(f.bytes));
                    old.push_back(std::move(f));
                }
            }
            // The minimum size applies to the sum, so many small files can together make an item.
            if (old.empty() || total < kMinItemBytes) continue;
            // All old files of one media rule form a single item: the first gives its URL and the
            // rest, from index 1 on, become extra URLs.
            ScanItem item = makeItem(old.front().path, false);
            for (size_t k = 1; k < old.size(); ++k) item.extraURLs.push_back(FileUrl::file(old[k].path));
            item.name = L("item.name.imMediaFmt", displayName);
            item.detail = LP("item.detail.imMediaOldFmt", static_cast<std::int64_t>(days));
            item.size = total;
            item.fileCount = static_cast<std::int64_t>(old.size());
            item.section = displayName;
            item.cost = media.costTag();
            item.recommend = false;
            result.media.push_back(std::move(item));
        }

        // Received files have no age limit, so they need confirmation and are not preselected.
        collectMeasured(rule.filePaths.value_or(std::vector<std::string>{}), "item.detail.imFilesRecv",
                        CostTag::needsConfirm, false, result.files);
    }
    sortBySize(result.cache);
    sortBySize(result.media);
    sortBySize(result.files);
    return result;
}

}  // namespace tessary::IMScanner
