#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/Environment.h"

namespace tessary {

// The machine-wide locations that the scan proposes and the privileged
// cleanup touches, and the names of the files it may remove there. Both the
// scan and the clean area read them from here, so neither imports the other.
//
// Values and pure functions; any thread.
namespace SystemLocations {

// The locations the privileged script may touch. The defaults are the real
// system locations; tests and the developer tool move them below a fixture
// root with under().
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
    // Where systemd-coredump keeps the memory images of crashed programs.
    std::string coreDumps = "/var/lib/systemd/coredump";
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
// in the order the script writes them: numbered, compressed, ".old", or
// named by the date of their rotation ("kern.log-20240101"). The current
// logs never match.
inline constexpr std::array<std::string_view, 7> rotatedLogPatterns = {
    "*.[0-9]", "*.gz", "*.old", "*.xz", "*.bz2", "*.zst", "*-[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]"};
[[nodiscard]] bool isRotatedLogName(std::string_view name);
// A downloaded package: "*.deb", directly in the package folder or in its
// "partial" folder of unfinished downloads (at most two levels down).
inline constexpr std::string_view packageDownloadPattern = "*.deb";
inline constexpr int packageDownloadDepth = 2;
[[nodiscard]] bool isPackageDownloadName(std::string_view name);
// A core dump of systemd-coredump ("core.<program>.<uid>.<boot>.<pid>.<time>",
// usually compressed), directly in its folder.
inline constexpr std::string_view coreDumpPattern = "core.*";
[[nodiscard]] bool isCoreDumpName(std::string_view name);
// An archived journal file ("system@….journal", "user-1000@….journal~");
// the journal being written has no "@" in its name.
[[nodiscard]] bool isArchivedJournalName(std::string_view name);

}  // namespace SystemLocations
}  // namespace tessary
