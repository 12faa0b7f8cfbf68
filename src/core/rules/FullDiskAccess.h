#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tessary {

// Whether the process may read the locations a Mac guards behind Full Disk
// Access. Linux has no such gate, so the machine's probe answers granted;
// the probe is a plain function value so that callers and tests can inject
// either answer.
namespace FullDiskAccess {

using Probe = std::function<bool()>;

// The user's and the system's privacy database, the files a Mac lets only
// processes with Full Disk Access open.
std::vector<std::string> defaultProbes(const std::string& home);

// True as soon as one of the probes opens for reading (closed at once).
bool granted(const std::vector<std::string>& probes);

// The machine's answer: always granted on Linux.
Probe systemProbe();

}  // namespace FullDiskAccess
}  // namespace tessary
