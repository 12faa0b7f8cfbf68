/*
 * Measures folders, finds entries by name, turns names, dates and paths into display text, and
 * runs outside tools. Most sums go through forEachFile, which owns the lock and the set of hard
 * links already seen, so its callers only pass a name filter and a callback that adds up sizes.
 * directoryUsage walks by itself, because the dates of folders count there as well as those of
 * files. An unreadable entry or a failed tool run becomes a zero, an empty list or an absent
 * value, while matches hands back an error when its expression fails. No state outlives a call
 * except constant tables built on first use.
 */
#include "core/scan/ItemHelpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_set>

#include "core/i18n/Localization.h"
#include "core/rules/SystemLocations.h"
#include "core/support/Dates.h"
#include "platform/FileWalker.h"
#include "platform/MountKey.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "platform/RecordedWalks.h"

namespace tessary::ScanEngine {
namespace {

namespace fs = std::filesystem;

// An inode number is unique only within its file system, so the device is part of the key that
// recognises two names of one file.
struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};
// Spreads the inode by a multiplication before mixing in the device, so that small inode and
// device numbers do not simply cancel each other. Collisions cost time only: equality compares
// both fields.
struct FileIdHash {
    std::size_t operator()(const FileId& id) const noexcept {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.inode) * 1000003u ^
                                          static_cast<std::uint64_t>(id.device));
    }
};

bool isFolder(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What the measuring walks stay on: the file system of the folder they start
// in. A folder that is itself a mount point (a document portal, a disk
// mounted inside a cache) measures nothing: what it shows was never the
// folder's own data.
constexpr FileWalker::Options kOneFileSystem{.oneFileSystem = true};

// The lstat test comes first, so a symbolic link to a folder is refused here and never reaches the
// mount point test.
bool isMeasurableFolder(const fs::path& p) { return isFolder(p) && !isMountPoint(p.string()); }

// Walks the regular files below a folder, its subfolders side by side (the
// sums do not depend on the order); `accept` sees each file once (hard links
// deduplicated), one call at a time, and answers false to end the walk.
template <class Accept, class NameFilter>
void forEachFile(const fs::path& folder, std::stop_token stop, NameFilter nameFilter, Accept accept,
                 int maxDepth = std::numeric_limits<int>::max(), const RecordedWalks* walks = nullptr) {
    // Returning before the walk leaves the caller's sums at zero, which is how a missing folder, a
    // link or a mount point comes to measure nothing.
    if (!isMeasurableFolder(folder)) return;
    std::mutex lock;
    // Holds only files with more than one link, so its size follows the number of hard-linked
    // files and not the size of the tree.
    std::unordered_set<FileId, FileIdHash> linked;
    (void)RecordedWalks::walkFolder(
        walks, folder.string(),
        [&](const FileWalker::Entry& e) {
            // Folders proceed without reaching the filter, so a name filter never keeps the walk
            // out of a subfolder. Depth 0 is the starting folder itself.
            if (!e.isFile() || e.depth == 0) return FileWalker::WalkAction::proceed;
            // The name is tested before the lock is taken. Subfolders are walked side by side, so
            // the filter can run in several threads at once and must not change shared state.
            if (!nameFilter(e.name)) return FileWalker::WalkAction::proceed;
            // Held until `accept` has returned. The callbacks add to plain variables of their
            // callers and depend on this lock for it.
            std::lock_guard hold(lock);
            // The first name of a hard-linked file enters the set and is counted; a second name
            // with the same device and inode fails to insert and is passed over. An entry without
            // stat data cannot be checked and is counted as it comes.
            if (e.stat != nullptr && e.stat->st_nlink > 1 && !linked.insert({e.device, e.inode}).second) {
                return FileWalker::WalkAction::proceed;
            }
            return accept(e) ? FileWalker::WalkAction::proceed : FileWalker::WalkAction::stop;
        },
        {}, FileWalker::Options{.maxDepth = maxDepth, .oneFileSystem = true}, stop, true);
}

// Clamps before the cast: a value above INT64_MAX would otherwise turn negative and lower a sum.
std::int64_t toBytes(std::uint64_t v) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(v, static_cast<std::uint64_t>(INT64_MAX)));
}

// Needs at least one dot with a label on each side: "com.example.Editor" matches, "pip" and "com."
// do not. Underscores may appear in later labels but not in the first. The expression is compiled
// once and shared by later calls.
const Regex& reverseDomain() {
    static const Regex re = *Regex::compile("^[A-Za-z0-9][A-Za-z0-9-]*(\\.[A-Za-z0-9][A-Za-z0-9_-]*)+$");
    return re;
}

}  // namespace

Measure directorySize(const fs::path& folder, std::stop_token stop, const RecordedWalks* walks) {
    Measure m;
    forEachFile(
        folder, stop, [](std::string_view) { return true; },
        [&](const FileWalker::Entry& e) {
            m.bytes += toBytes(e.allocatedSize);
            ++m.files;
            return true;
        },
        std::numeric_limits<int>::max(), walks);
    return m;
}

std::int64_t fileSize(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    // st_blocks counts units of 512 bytes whatever the block size of the file system. A sparse
    // file with a length of 1 GiB but 8 blocks therefore gives 4096, the space that deleting it
    // can free.
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

Measure logFilesSize(const fs::path& folder, std::stop_token stop) {
    return matchingFilesSize(folder, SystemLocations::isLogFileName, std::numeric_limits<int>::max(), stop);
}

Measure matchingFilesSize(const fs::path& folder, bool (*nameTest)(std::string_view), int maxDepth,
                          std::stop_token stop) {
    Measure m;
    forEachFile(
        folder, stop, nameTest,
        [&](const FileWalker::Entry& e) {
            m.bytes += toBytes(e.allocatedSize);
            ++m.files;
            return true;
        },
        maxDepth);
    return m;
}

bool reachesThreshold(const fs::path& folder, std::int64_t threshold, std::stop_token stop,
                      const RecordedWalks* walks) {
    // Answers before the folder is looked at, so even a missing folder reaches a threshold of 0.
    if (threshold < 1) return true;
    std::int64_t sum = 0;
    bool reached = false;
    forEachFile(
        folder, stop, [](std::string_view) { return true; },
        [&](const FileWalker::Entry& e) {
            sum += toBytes(e.allocatedSize);
            // The sum never shrinks while files are added, so once this is true, a further call
            // cannot turn it back to false. With a threshold of 100 and files of 60, 50 and 70
            // bytes taken in that order, the second one gives 110 and ends the walk.
            reached = sum >= threshold;
            return !reached;
        },
        std::numeric_limits<int>::max(), walks);
    return reached;
}

Usage directoryUsage(const fs::path& folder, std::stop_token stop) {
    Usage u;
    // Read before the folder test, so a mount point or a plain file still reports its own date,
    // with size and count at zero.
    u.newest = modifiedDate(folder);
    if (!isMeasurableFolder(folder)) return u;
    std::mutex lock;
    std::unordered_set<FileId, FileIdHash> linked;
    (void)FileWalker::walkUnordered(
        folder.string(),
        [&](const FileWalker::Entry& e) {
            // Without stat data there is neither a date nor a link count, so the entry adds
            // nothing. forEachFile differs here: it counts such a file by its allocated size.
            if (e.depth == 0 || e.stat == nullptr) return FileWalker::WalkAction::proceed;
            const auto d = Dates::fromFileTime(e.stat->st_mtim);
            std::lock_guard hold(lock);
            // Folders take part in the newest date too, because adding or removing an entry
            // changes the date of its folder and not that of another file.
            if (d && (!u.newest || *d > *u.newest)) u.newest = d;
            // Only size and count need the hard link test; a second name of the same file has the
            // same date, so comparing it again above changes nothing.
            if (e.isFile() && (e.stat->st_nlink <= 1 || linked.insert({e.device, e.inode}).second)) {
                u.size += toBytes(e.allocatedSize);
                ++u.count;
            }
            return FileWalker::WalkAction::proceed;
        },
        {}, kOneFileSystem, stop);
    return u;
}

std::expected<std::vector<fs::path>, Error> matches(const fs::path& root, const std::optional<Regex>& regex,
                                                    std::stop_token stop, const SkipEntry& skip) {
    std::vector<fs::path> out;
    // An absent expression means that nothing matches, not that everything does. A root that is a
    // mount point is passed over as in the measuring walks.
    if (!regex || isMountPoint(root.string())) return out;
    std::optional<Error> failure;
    (void)FileWalker::walk(
        root.string(),
        [&](const FileWalker::Entry& e) {
            // The root's own name is not tested, even when the expression would find it.
            if (e.depth == 0) return FileWalker::WalkAction::proceed;
            // Hidden entries are dropped before `skip` and the expression see them, so neither can
            // bring one back.
            if (e.isHidden) return FileWalker::WalkAction::skipDescendants;
            if (skip && skip(e.name, fs::path(std::string(e.path)))) return FileWalker::WalkAction::skipDescendants;
            auto found = regex->search(e.name);
            if (!found) {
                // Ends the walk at the first name that cannot be matched. The paths gathered until
                // then are discarded below, so a caller gets a full answer or an error, not a list
                // cut short by a failed match.
                failure = std::move(found.error());
                return FileWalker::WalkAction::stop;
            }
            if (!*found) return FileWalker::WalkAction::proceed;
            out.emplace_back(std::string(e.path));
            // Not entering a match means that no returned path lies inside another, so callers can
            // add up their sizes without counting a file twice.
            return FileWalker::WalkAction::skipDescendants;
        },
        {}, kOneFileSystem, stop);
    if (failure) return std::unexpected(std::move(*failure));
    return out;
}

bool containsSkipMarker(const fs::path& root, const std::optional<std::vector<std::string>>& names) {
    if (!names) return false;
    for (const auto& name : *names) {
        struct stat st {};
        if (::lstat((root / name).c_str(), &st) == 0) return true;
    }
    return false;
}

std::vector<fs::path> listDirectory(const fs::path& folder) {
    std::vector<fs::path> out;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return out;
    // A null pointer ends the loop both at the end of the listing and on a read error; in the
    // second case the names read so far are returned.
    while (const dirent* d = ::readdir(dir)) {
        std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        out.push_back(folder / std::string(name));
    }
    ::closedir(dir);
    return out;
}

bool pathExists(const fs::path& path) {
    struct stat st {};
    // stat follows links, so a link whose target is gone counts as absent here, while
    // containsSkipMarker, which uses lstat, would see it.
    return ::stat(path.c_str(), &st) == 0;
}

bool isRealDirectory(const fs::path& path) { return isFolder(path); }

bool isSystemProtected(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    // Devices, sockets and FIFOs are turned away before the open below, since opening one can
    // block or have an effect on the device.
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return false;
    // The entry can change between lstat and open: O_NOFOLLOW refuses a link put in its place, and
    // O_NONBLOCK keeps a FIFO from blocking the call.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // File systems without these attributes fail the request, which counts as not protected. The
    // result is kept in a variable so that the descriptor is closed on both outcomes.
    const bool read = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return read && (flags & FS_IMMUTABLE_FL) != 0;
}

std::optional<Date> modifiedDate(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return Dates::fromFileTime(st.st_mtim);
}

std::string modifiedText(std::optional<Date> date, Date now) {
    if (!date) return L("time.unknown");
    // Whole elapsed seconds, not calendar days. A date in the future gives a negative number and
    // so reads as today.
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(now - *date).count();
    if (s <= 86'399) return L("time.today");
    const std::int64_t days = s / 86'400;
    // A month is 30 days here. 29 days stay "29 days ago"; 75 days give 75 / 30 = 2 months.
    if (s >= 2'592'000) return LP("time.monthsAgo", days / 30);
    return LP("time.daysAgo", days);
}

std::string humanize(std::string_view name) {
    static const std::map<std::string, std::string, std::less<>> browsers = {{"ms-playwright", "Playwright"},
                                                                             {"puppeteer", "Puppeteer"}};
    static const std::map<std::string, std::string, std::less<>> tools = {{"Homebrew", "Homebrew"},
                                                                          {"Yarn", "Yarn"},
                                                                          {"typescript", "TypeScript"},
                                                                          {"node-gyp", "node-gyp"},
                                                                          {"prisma", "Prisma"}};
    // The fixed names are looked up before the general rule, because they carry a spelling or a
    // wording that the folder name alone does not give.
    if (auto it = browsers.find(name); it != browsers.end()) return L("item.name.browserCacheSuffix", it->second);
    if (auto it = tools.find(name); it != tools.end()) return L("item.name.cacheSuffix", it->second);
    std::string shown(name);
    if (name.find('.') != std::string_view::npos) {
        std::string_view rest = name;
        std::string_view last;
        while (!rest.empty()) {
            auto dot = rest.find('.');
            std::string_view piece = rest.substr(0, dot);
            // Only a piece with text replaces the last one, so "com.example." yields "example". A
            // name made of dots alone leaves `last` empty and is shown unchanged.
            if (!piece.empty()) last = piece;
            if (dot == std::string_view::npos) break;
            rest.remove_prefix(dot + 1);
        }
        if (!last.empty()) shown = std::string(last);
    }
    return L("item.name.cacheSuffix", shown);
}

const std::set<std::string, std::less<>>& knownLibraryCaches() {
    static const std::set<std::string, std::less<>> names = {"Homebrew", "node-gyp", "pnpm", "typescript", "CocoaPods"};
    return names;
}

bool isRecognisedLibraryCache(std::string_view name) {
    return knownLibraryCaches().contains(name) || reverseDomain().matches(name);
}

std::string displayPath(const fs::path& path, const fs::path& home) {
    return Paths::abbreviateHome(path.string(), Paths::standardize(home.string()));
}

std::string relativePath(const fs::path& path, const fs::path& base) {
    const std::string p = Paths::standardize(path.string());
    const std::string b = Paths::standardize(base.string());
    // The character after the base must be a slash: "/a/bc" starts with "/a/b" but does not lie
    // below it. The length test makes sure that something is left after that slash.
    if (p.size() > b.size() + 1 && p.starts_with(b) && p[b.size()] == '/') return p.substr(b.size() + 1);
    // The root needs its own case because it already ends in the slash that the test above looks
    // for one place later: "/etc" below "/" gives "etc".
    if (b == "/" && p.size() > 1 && p.front() == '/') return p.substr(1);
    return Paths::lastComponent(p);
}

// Walks both texts together, comparing digit runs as wholes and other characters one by one.
// "17.10" and "17.9" agree up to the dot, then "10" has more digits than "9" and wins.
int compareNumeric(std::string_view a, std::string_view b) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei])) ++ei;
            while (ej < b.size() && isDigit(b[ej])) ++ej;
            std::string_view ra = a.substr(i, ei - i), rb = b.substr(j, ej - j);
            while (ra.size() > 1 && ra.front() == '0') ra.remove_prefix(1);
            while (rb.size() > 1 && rb.front() == '0') rb.remove_prefix(1);
            // With leading zeros gone, the longer run is the larger number and runs of equal
            // length compare as text. Nothing is converted to an integer, so a long run cannot
            // overflow. "007" and "7" count as equal, so a result of 0 does not mean that the
            // texts are identical.
            if (ra.size() != rb.size()) return ra.size() < rb.size() ? -1 : 1;
            if (int c = ra.compare(rb); c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        // Compared as unsigned bytes, since plain char may be signed and would then put non-ASCII
        // bytes before the letters.
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    // One text has ended while the other goes on: the longer one sorts later, as "1.2.1" after
    // "1.2".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

std::optional<std::string> runTool(const fs::path& executable, const std::vector<std::string>& arguments,
                                   const std::set<int>& okStatuses,
                                   const std::vector<std::pair<std::string, std::string>>& environment,
                                   const std::optional<std::string>& input, std::chrono::milliseconds timeout,
                                   std::stop_token stop) {
    if (executable.empty()) return std::nullopt;
    ProcessRunner::Request request;
    request.executable = executable;
    request.arguments = arguments;
    request.input = input;
    request.timeout = timeout;
    request.killGrace = std::chrono::seconds(1);
    request.setEnvironment = environment;
    auto result = ProcessRunner::run(request, stop);
    if (!result) return std::nullopt;
    // A run ended by a signal, a deadline or a stop may leave partial output, so it is dropped
    // before the exit status is considered.
    if (result->signal != 0 || result->timedOut || result->cancelled || result->exitCode < 0) return std::nullopt;
    if (!okStatuses.contains(result->exitCode)) return std::nullopt;
    return std::move(result->standardOutput);
}

}  // namespace tessary::ScanEngine
