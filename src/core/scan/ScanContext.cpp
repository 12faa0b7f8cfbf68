#include "core/scan/ScanContext.h"

#include "core/rules/RuleLoader.h"

namespace tessary::ScanEngine {

ScanContext ScanContext::fromMachine() {
    ScanContext c;
    c.env = Environment::fromMachine();
    return c;
}

SystemLocations::AdminRoots ScanContext::adminRoots() const {
    if (roots) return *roots;
    return SystemLocations::AdminRoots::under(env.systemRoot.empty() ? std::filesystem::path("/") : env.systemRoot);
}

std::optional<std::filesystem::path> ScanContext::userCacheDirectory() const {
    if (env.cacheHome.empty()) return std::nullopt;
    return env.cacheHome;
}

const RulePack& ScanContext::rulePack() const { return pack ? *pack : RuleLoader::shared(); }

bool ScanContext::fullDiskAccessGranted() const {
    if (fullDiskAccess) return fullDiskAccess();
    static const FullDiskAccess::Probe machine = FullDiskAccess::systemProbe();
    return machine();
}

RunningProbe ScanContext::runningProbe() const {
    RunningProbe probe = running;
    const RunningProbe machine = systemRunningProbe();
    if (!probe.apps) probe.apps = machine.apps;
    if (!probe.processes) probe.processes = machine.processes;
    return probe;
}

}  // namespace tessary::ScanEngine
