#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tessary {

// The mounts the process sees, read from /proc/self/mountinfo. Stateless;
// any thread.
namespace MountTable {

struct Mount {
    std::string root;        // the folder of the mounted file system shown here ("/" for all of it)
    std::string mountPoint;  // where it is mounted, escapes decoded

    bool operator==(const Mount&) const = default;
};

// The mounts in a mountinfo text; lines that do not parse are left out.
[[nodiscard]] std::vector<Mount> parse(const std::string& mountinfo);

// The mounts of the calling process; empty when the table cannot be read.
[[nodiscard]] std::vector<Mount> current(const std::filesystem::path& table = "/proc/self/mountinfo");

}  // namespace MountTable
}  // namespace tessary
