#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tessary {

// How many cores the process may really use: the CPUs its affinity mask
// allows, further bounded by the CPU quota of its control group (and of the
// groups above it), so that a process pinned to a few cores or run in a
// container with a quota does not start a thread for every core of the
// machine. Stateless; any thread (the affinity is the calling thread's).
namespace CpuBudget {

// The cores to size thread pools by: at least 1.
[[nodiscard]] std::size_t usableCores();

// The CPUs the calling thread's affinity mask allows; nothing when the mask
// cannot be read.
[[nodiscard]] std::optional<std::size_t> affinityCores();

// The tightest CPU quota, in cores (quota over period), of the process's
// control group and its ancestors, read below `cgroupRoot` (the mount of
// the cgroup file systems) for the groups listed in `selfCgroup` (the text
// of /proc/self/cgroup): cpu.max of the unified hierarchy, or
// cpu.cfs_quota_us and cpu.cfs_period_us of the version 1 cpu controller.
// Nothing when no group sets a quota.
[[nodiscard]] std::optional<double> quotaCores(const std::filesystem::path& cgroupRoot, const std::string& selfCgroup);

}  // namespace CpuBudget
}  // namespace tessary
