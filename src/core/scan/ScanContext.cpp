/*
 * Answers for whatever a scan context leaves unset: an injected value wins, and otherwise the
 * environment, the shared rule pack, the system log or a system probe supplies it. Stages
 * therefore ask these accessors rather than the raw fields, which may be empty.
 */
#include "core/scan/ScanContext.h"

#include "core/rules/RuleLoader.h"

namespace tessary::ScanEngine {

ScanContext ScanContext::fromMachine() {
    ScanContext c;
    c.env = Environment::fromMachine();
    return c;
}

SystemLocations::Roots ScanContext::adminRoots() const {
    if (roots) return *roots;
    return SystemLocations::Roots::of(env);
}

std::optional<std::filesystem::path> ScanContext::userCacheDirectory() const {
    if (env.cacheHome.empty()) return std::nullopt;
    return env.cacheHome;
}

const RulePack& ScanContext::rulePack() const { return pack ? *pack : RuleLoader::shared(); }

void ScanContext::reportRuleFailure(std::string_view ruleID, const Error& error) const {
    const std::string line = "rule " + std::string(ruleID) + " failed: " + error.describe();
    (log ? log : SystemLog::sink())(LogLevel::error, "Scan", line);
}

bool ScanContext::fullDiskAccessGranted() const {
    if (fullDiskAccess) return fullDiskAccess();
    // Built on the first call without an injected probe, then kept for the process; initialization
    // of a local static is thread-safe.
    static const FullDiskAccess::Probe machine = FullDiskAccess::systemProbe();
    return machine();
}

RunningProbe ScanContext::runningProbe() const {
    RunningProbe probe = running;
    const RunningProbe machine = systemRunningProbe();
    // Filled in one by one, so a context that injects only apps still gets processes from the
    // machine.
    if (!probe.apps) probe.apps = machine.apps;
    if (!probe.processes) probe.processes = machine.processes;
    return probe;
}

}  // namespace tessary::ScanEngine
