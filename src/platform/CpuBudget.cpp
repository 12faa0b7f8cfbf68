/*
 * Works out a thread count from the CPU affinity mask and the control group quotas, taking the
 * smaller. The text of /proc/self/cgroup names the groups; for each one the quota files are read
 * from the group up to the top of its hierarchy, and the tightest value wins. A file that is
 * missing or cannot be parsed counts as no quota, so the result falls back to the affinity count.
 */
#include "platform/CpuBudget.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace tessary::CpuBudget {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> readSmall(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<double> cores(double quota, double period) {
    // A quota of -1 ends here as no limit, and a zero period never reaches the division.
    if (quota <= 0 || period <= 0) return std::nullopt;
    return quota / period;
}

// "max 100000" (no quota) or "200000 100000".
std::optional<double> unifiedQuota(const fs::path& group) {
    const auto text = readSmall(group / "cpu.max");
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    std::string quota;
    double period = 0;
    if (!(in >> quota >> period) || quota == "max") return std::nullopt;
    // std::stod throws on text that is no number or is out of range; that must not escape to a
    // caller who is only sizing a pool.
    try {
        return cores(std::stod(quota), period);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// cpu.cfs_quota_us is -1 without a quota.
std::optional<double> legacyQuota(const fs::path& group) {
    const auto quota = readSmall(group / "cpu.cfs_quota_us");
    const auto period = readSmall(group / "cpu.cfs_period_us");
    if (!quota || !period) return std::nullopt;
    try {
        return cores(std::stod(*quota), std::stod(*period));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// An empty `found` leaves `best` alone, so groups without a quota never loosen a limit found
// earlier.
void tighten(std::optional<double>& best, std::optional<double> found) {
    if (found && (!best || *found < *best)) best = found;
}

// The group and every group above it, up to the hierarchy's root.
void walkUp(const fs::path& hierarchy, std::string group, std::optional<double> (*quotaOf)(const fs::path&),
            std::optional<double>& best) {
    // "/a/b" reads a/b, then a, then the hierarchy's own folder, and stops there. Leading slashes
    // must go first, because joining an absolute path with operator/ would discard `hierarchy`.
    for (;;) {
        while (!group.empty() && group.front() == '/') group.erase(group.begin());
        tighten(best, quotaOf(group.empty() ? hierarchy : hierarchy / group));
        if (group.empty()) return;
        const auto slash = group.rfind('/');
        group = slash == std::string::npos ? std::string() : group.substr(0, slash);
    }
}

}  // namespace

std::optional<std::size_t> affinityCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
    const int count = CPU_COUNT(&set);
    if (count < 1) return std::nullopt;
    return static_cast<std::size_t>(count);
}

std::optional<double> quotaCores(const fs::path& cgroupRoot, const std::string& selfCgroup) {
    std::optional<double> best;
    std::istringstream lines(selfCgroup);
    for (std::string line; std::getline(lines, line);) {
        // "hierarchy-id:controllers:path"
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        // An empty controller list marks the unified hierarchy. It may be mounted at the root or,
        // beside version 1 controllers, under "unified"; both are tried, and a place that does not
        // exist adds nothing.
        if (controllers.empty()) {
            walkUp(cgroupRoot, group, unifiedQuota, best);
            walkUp(cgroupRoot / "unified", group, unifiedQuota, best);
            continue;
        }
        std::istringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');) {
            // The whole name is compared, so "cpuset" and "cpuacct" do not pass for "cpu".
            if (name != "cpu") continue;
            // The controller is mounted under its own name or with cpuacct.
            for (const char* mount : {"cpu", "cpu,cpuacct", "cpuacct,cpu"})
                walkUp(cgroupRoot / mount, group, legacyQuota, best);
        }
    }
    return best;
}

std::size_t usableCores() {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    std::size_t count = affinityCores().value_or(std::max(1u, std::thread::hardware_concurrency()));
    const auto self = readSmall("/proc/self/cgroup");
    if (self) {
        if (const auto quota = quotaCores("/sys/fs/cgroup", *self))
            count = std::min(count, static_cast<std::size_t>(std::ceil(*quota)));
    }
    return std::max<std::size_t>(count, 1);
}

}  // namespace tessary::CpuBudget
