#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tessary {

// The machine-wide locations that both the scans and the privileged cleanup
// look at, and the log-file names they share. Plain values; any thread.
namespace SystemLocations {

// The machine-wide locations the privileged script may touch. The defaults
// are the real system locations; tests and the developer tool move them below
// a fixture root with under().
struct AdminRoots {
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

    static const AdminRoots& system();
    // The default roots moved below `root` ("/" gives the defaults).
    static AdminRoots under(const std::filesystem::path& root);

    bool operator==(const AdminRoots&) const = default;
};

// Shell glob patterns of log file names, in the order the script writes them.
inline constexpr std::array<std::string_view, 6> logFilePatterns = {"*.log", "*.log.*", "*.out",
                                                                    "*.asl", "*_log",   "*_log.*"};

// True when the last path component `name` matches one of logFilePatterns
// (fnmatch without flags: case-sensitive, a leading dot is not special).
[[nodiscard]] bool isLogFileName(std::string_view name);

}  // namespace SystemLocations
}  // namespace tessary
