#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clean/AdminScriptRunner.h"
#include "core/clean/CleanServices.h"
#include "core/clean/DiskCleanOutcome.h"
#include "core/model/ScanItem.h"
#include "core/rules/SystemLocations.h"
#include "core/support/Environment.h"

namespace tessary {

// The privileged cleanup: every administrator item of a cleanup is removed by
// one generated POSIX shell script, run once through an AdminScriptRunner, so
// the user sees a single authorization prompt. The script prints one status
// line per item, which is parsed back into per-item outcomes.
//
// Stateless; every function may run on any thread. The caller runs it off the
// main thread because the whole authorization and script run blocks.
namespace AdminCleaner {

// The locations and file names live beside the scan's view of them; the
// cleaner's names for them stay.
using Roots = SystemLocations::Roots;
using SystemLocations::coreDumpPattern;
using SystemLocations::isArchivedJournalName;
using SystemLocations::isCoreDumpName;
using SystemLocations::isLogFileName;
using SystemLocations::isPackageDownloadName;
using SystemLocations::isRotatedLogName;
using SystemLocations::logFilePatterns;
using SystemLocations::packageDownloadDepth;
using SystemLocations::packageDownloadPattern;
using SystemLocations::rotatedLogPatterns;

// How old a journal's archived files must be to be vacuumed: all of them,
// as the unified log's erase empties that log whole.
inline constexpr std::string_view journalVacuumTime = "1s";

// True only for an absolute path without line breaks or NUL whose every
// component is non-empty and neither "." nor "..": "/", a trailing "/", "//"
// and dot components are refused.
[[nodiscard]] bool isSanePath(std::string_view path);

// The POSIX-shell single-quoted form of `s`.
[[nodiscard]] std::string quote(std::string_view s);

// The fixed first lines of every privileged script.
inline constexpr std::array<std::string_view, 5> scriptPrelude = {
    "PATH=/usr/bin:/bin:/usr/sbin:/sbin; export PATH",     "exec 2>/dev/null",
    "kb() { /usr/bin/du -sk \"$1\" | /usr/bin/cut -f1; }", "present() { [ -e \"$1\" ] || [ -L \"$1\" ]; }",
    "realdir() { [ -d \"$1\" ] && [ ! -L \"$1\" ]; }",
};

// The parsed result of one item's status line.
struct Status {
    enum class Kind { done, missing, changed };
    Kind kind = Kind::done;
    std::int32_t exitCode = 0;
    std::optional<std::int64_t> beforeKB;
    std::optional<std::int64_t> afterKB;

    static Status done(std::int32_t exitCode, std::optional<std::int64_t> beforeKB,
                       std::optional<std::int64_t> afterKB) {
        return Status{Kind::done, exitCode, beforeKB, afterKB};
    }
    static Status missing() { return Status{Kind::missing, 0, {}, {}}; }
    static Status changed() { return Status{Kind::changed, 0, {}, {}}; }

    bool operator==(const Status&) const = default;
};

// The script's standard output to the last valid status per index.
[[nodiscard]] std::map<std::int64_t, Status> parse(std::string_view output);

// Whether the item's action may touch its path under these roots: no extra
// paths, a sane path, and the location its action allows (a folder directly
// in caches, exactly logs, varLog or unifiedLog, a ".plist" directly in a
// launch folder). Items read back from stored files pass the same test.
[[nodiscard]] bool isAllowed(const ScanItem& item, const Roots& roots);

// The items of one script run with their positions in the cleaned list; the
// position ties an output line to its item.
struct WorkItem {
    std::size_t index = 0;
    ScanItem item;
};

// The script for the work list: the prelude, the measuring runner, one line
// per item, then "exit 0"; lines joined with "\n", no final line feed.
// Every path is quoted; items without an action give no line.
[[nodiscard]] std::string script(std::span<const WorkItem> work, const Roots& roots);

// The outcome of an item from its status line (none: no line was printed).
// A command that failed makes the item a failure (permission); when it freed
// bytes all the same, the outcome also carries a record of those bytes.
[[nodiscard]] DiskCleanOutcome outcome(const ScanItem& item, const std::optional<Status>& status);

// The text of the authorization prompt for the items.
[[nodiscard]] std::string prompt(std::span<const ScanItem> items);

// Cleans the administrator items with one script run: refuses items that are
// not allowed (protected), that hold a mount point or have part of a folder
// bound onto them (busy: the script never works across mounts), whose
// guarded programs run (busy) or whose launch item is no longer broken
// (changed), runs the script for the rest and reads their outcomes from its
// output. One outcome per item, in item order. No
// prompt is shown when nothing is left to run. Blocks for the whole run.
[[nodiscard]] std::vector<DiskCleanOutcome> clean(std::span<const ScanItem> items, const Roots& roots,
                                                  const AdminScriptRunner& runner, const CleanServices& services);

}  // namespace AdminCleaner
}  // namespace tessary
