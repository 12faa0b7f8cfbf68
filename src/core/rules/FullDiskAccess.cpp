/*
 * Finds out whether guarded files are readable by trying to open them, and supplies a ready probe
 * that opens nothing.
 */
#include "core/rules/FullDiskAccess.h"

#include <fcntl.h>
#include <unistd.h>

namespace tessary::FullDiskAccess {

std::vector<std::string> defaultProbes(const std::string& home) {
    return {home + "/Library/Application Support/com.apple.TCC/TCC.db",
            "/Library/Application Support/com.apple.TCC/TCC.db"};
}

bool granted(const std::vector<std::string>& probes) {
    for (const auto& p : probes) {
        int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    // Also the answer for an empty list of probes.
    return false;
}

Probe systemProbe() {
    return [] { return true; };
}

}  // namespace tessary::FullDiskAccess
