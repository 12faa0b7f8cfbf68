#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/support/Json.h"
#include "platform/Regex.h"

namespace tessary {
class RecordedWalks;
}

namespace tessary::ScanEngine {

// The measuring, naming and dating helpers every collector shares. They only
// read the file system, never follow a symbolic link while walking, never
// cross into another mounted file system (a folder that is a mount point
// measures nothing), and never fail: what cannot be read measures nothing.
// Callable from any thread.

// Allocated bytes (st_blocks x 512) and the number of regular files.
struct Measure {
    std::int64_t bytes = 0;
    std::int64_t files = 0;
    bool operator==(const Measure&) const = default;
};

// Every regular file below a folder. A file with several hard links in the
// tree counts once (deleting the folder frees it once). A root that is not a
// folder (a file, a link, nothing) measures (0, 0). With `walks`, a folder
// they recorded is measured from the recording.
Measure directorySize(const std::filesystem::path& folder, std::stop_token stop = {},
                      const RecordedWalks* walks = nullptr);
// The allocated bytes of one entry itself (0 when unreadable).
std::int64_t fileSize(const std::filesystem::path& path);
// Like directorySize, counting only files whose names are log-file names.
Measure logFilesSize(const std::filesystem::path& folder, std::stop_token stop = {});
// Like directorySize, counting only the files at most `maxDepth` levels down
// whose names pass `nameTest`.
Measure matchingFilesSize(const std::filesystem::path& folder, bool (*nameTest)(std::string_view), int maxDepth,
                          std::stop_token stop = {});
// True as soon as the files below the folder reach `threshold` bytes; true at
// once for a threshold below 1.
bool reachesThreshold(const std::filesystem::path& folder, std::int64_t threshold, std::stop_token stop = {},
                      const RecordedWalks* walks = nullptr);

// A measurement that also keeps the newest modification date among the
// folder itself and everything below it.
struct Usage {
    std::int64_t size = 0;
    std::int64_t count = 0;
    std::optional<Date> newest;
};
Usage directoryUsage(const std::filesystem::path& folder, std::stop_token stop = {});

// Entries below `root` (not the root itself) whose names the expression
// finds, skipping hidden entries and those `skip` names (neither taken nor
// entered); a matching folder is taken whole and not entered. No expression:
// nothing. Fails (ETIMEDOUT) when matching a name ran past the expression's
// time limit.
using SkipEntry = std::function<bool(std::string_view name, const std::filesystem::path& path)>;
std::expected<std::vector<std::filesystem::path>, Error> matches(const std::filesystem::path& root,
                                                                 const std::optional<Regex>& regex,
                                                                 std::stop_token stop = {}, const SkipEntry& skip = {});
// True when one of `names` exists directly inside `root` (a link counts as
// itself).
bool containsSkipMarker(const std::filesystem::path& root, const std::optional<std::vector<std::string>>& names);

// The direct children of a folder in the order the file system lists them,
// hidden ones included; a folder that cannot be listed has none.
std::vector<std::filesystem::path> listDirectory(const std::filesystem::path& folder);
// Something exists at the path (a link is followed).
bool pathExists(const std::filesystem::path& path);
// A folder that is not a symbolic link.
bool isRealDirectory(const std::filesystem::path& path);
// A folder the system marks as not to be touched. The Mac's restricted flag
// has no Linux counterpart; the immutable attribute (FS_IOC_GETFLAGS) is the
// nearest mark, and a folder carrying it could not be emptied anyway.
bool isSystemProtected(const std::filesystem::path& path);

// The modification date of the entry itself; absent when unreadable.
std::optional<Date> modifiedDate(const std::filesystem::path& path);
// "today", "N days ago", "N months ago" or "unknown", localized.
std::string modifiedText(std::optional<Date> date, Date now = std::chrono::system_clock::now());

// The display name of a cache folder ("com.example.Editor" -> "Editor cache").
std::string humanize(std::string_view folderName);
const std::set<std::string, std::less<>>& knownLibraryCaches();
// A known tool name or a reverse-domain identifier with two or more labels.
bool isRecognisedLibraryCache(std::string_view folderName);

// The path with the home folder written as "~" when it lies at or below it.
std::string displayPath(const std::filesystem::path& path, const std::filesystem::path& home);
// The path below `base`, or its last component when it is not below it.
std::string relativePath(const std::filesystem::path& path, const std::filesystem::path& base);

// Compares texts with runs of digits compared as numbers ("17.10" > "17.9"):
// negative, zero or positive.
int compareNumeric(std::string_view a, std::string_view b);

// Runs an outside tool with an argument vector and a deadline; its output
// when it exited by itself with one of `okStatuses`, else nothing (also when
// it cannot be started). Standard error is dropped.
std::optional<std::string> runTool(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                   const std::set<int>& okStatuses = {0},
                                   const std::vector<std::pair<std::string, std::string>>& environment = {},
                                   const std::optional<std::string>& input = std::nullopt,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                   std::stop_token stop = {});

}  // namespace tessary::ScanEngine
