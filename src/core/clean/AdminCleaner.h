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

// The machine-wide locations the privileged script may touch. The defaults
// are the real system locations; tests and the developer tool move them below
// a fixture root with under().
struct Roots {
    std::string caches = "/Library/Caches";
    std::string logs = "/Library/Logs";
    std::string varLog = "/private/var/log";
    std::string launchAgents = "/Library/LaunchAgents";
    std::string launchDaemons = "/Library/LaunchDaemons";
    std::string unifiedLog = "/private/var/db/diagnostics";
    // The words of the command that erases the unified log. The system log
    // store it empties does not exist on Linux and no tool here erases it, so
    // the default is empty and such items are refused as protected. Each word
    // is quoted into the script, so a configured command never meets shell
    // interpretation.
    std::vector<std::string> eraseUnifiedLogCommand;
    // The Linux system locations: the package manager's downloaded packages,
    // the system log folder (only its rotated logs) and the system journal.
    std::string packageDownloads = "/var/cache/apt/archives";
    std::string rotatedLogs = "/var/log";
    std::string journal = "/var/log/journal";
    // The journal tool that vacuums the journal's archived files; empty: no
    // journal item is proposed, and such items are refused as protected.
    std::string journalTool;

    static const Roots& system();
    // The default roots moved below `root` ("/" gives the defaults).
    static Roots under(const std::filesystem::path& root);
    // The roots of an environment: below its system root, with its journal
    // tool.
    static Roots of(const Environment& env);

    bool operator==(const Roots&) const = default;
};

// Shell glob patterns of log file names, in the order the script writes them.
inline constexpr std::array<std::string_view, 6> logFilePatterns = {"*.log", "*.log.*", "*.out",
                                                                    "*.asl", "*_log",   "*_log.*"};

// True when the last path component `name` matches one of logFilePatterns
// (fnmatch without flags: case-sensitive, a leading dot is not special).
[[nodiscard]] bool isLogFileName(std::string_view name);

// The names of rotated or compressed logs below the Linux system log folder,
// in the order the script writes them; the current logs never match.
inline constexpr std::array<std::string_view, 3> rotatedLogPatterns = {"*.[0-9]", "*.gz", "*.old"};
[[nodiscard]] bool isRotatedLogName(std::string_view name);
// A downloaded package: "*.deb", directly in the package folder or in its
// "partial" folder of unfinished downloads (at most two levels down).
inline constexpr std::string_view packageDownloadPattern = "*.deb";
inline constexpr int packageDownloadDepth = 2;
[[nodiscard]] bool isPackageDownloadName(std::string_view name);
// An archived journal file ("system@….journal", "user-1000@….journal~");
// the journal being written has no "@" in its name.
[[nodiscard]] bool isArchivedJournalName(std::string_view name);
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
