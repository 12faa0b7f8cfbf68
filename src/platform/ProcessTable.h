#pragma once

#include <sys/types.h>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessary {

// The live processes of the machine, read from /proc.
namespace ProcessTable {

struct Process {
    pid_t pid = 0;
    // The basename of the executable (/proc/PID/exe), not the kernel's
    // "comm", which is cut at 15 characters. For processes whose executable
    // link is not readable (other users' processes without privilege) the
    // basename of the first command-line argument, then "comm", stand in.
    std::string name;
    // Empty when the executable link is not readable.
    std::filesystem::path executable;
};

// Every process that could be read; absent when /proc itself cannot be
// listed. `procRoot` exists for tests.
std::optional<std::vector<Process>> list(const std::filesystem::path& procRoot = "/proc");

}  // namespace ProcessTable
}  // namespace tessary
