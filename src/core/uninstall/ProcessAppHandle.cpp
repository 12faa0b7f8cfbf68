/*
 * Gathers the processes of one app from the process table into held handles and then asks, signals
 * and watches them as one unit. Both searches return null instead of an empty handle, so a caller
 * that gets an object has at least one process behind it. Signalling passes over processes that
 * have already exited.
 */
#include "core/uninstall/ProcessAppHandle.h"

#include <algorithm>
#include <csignal>

#include "core/apps/DesktopAppProcesses.h"
#include "core/apps/UninstallScanner.h"
#include "platform/ProcessTable.h"

namespace tessary {

std::shared_ptr<RunningAppHandle> ProcessAppHandle::find(const std::string& bundleID,
                                                         const std::filesystem::path& procRoot) {
    const auto processes = ProcessTable::list(procRoot);
    // An unreadable process table gives the same null as an app that is not running; callers
    // cannot tell the two apart.
    if (!processes || bundleID.empty()) return nullptr;
    std::vector<ProcessHandle> held;
    for (const auto& process : *processes) {
        if (process.executable.empty()) continue;
        if (UninstallScanner::runningBundleOf(process.executable) != bundleID) continue;
        // Held first, then checked: a number reused in between is refused.
        if (auto handle = ProcessHandle::open(process.pid, process.executable)) held.push_back(std::move(*handle));
    }
    if (held.empty()) return nullptr;
    return std::make_shared<ProcessAppHandle>(std::move(held));
}

std::shared_ptr<RunningAppHandle> ProcessAppHandle::find(const DesktopApp& app, const Environment& env,
                                                         const std::filesystem::path& procRoot) {
    std::vector<ProcessHandle> held;
    for (const int pid : DesktopAppProcesses::processIDs(app, env, procRoot)) {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink(procRoot / std::to_string(pid) / "exe", ec);
        if (auto handle = ProcessHandle::open(pid, ec ? std::filesystem::path() : exe))
            held.push_back(std::move(*handle));
    }
    if (held.empty()) return nullptr;
    return std::make_shared<ProcessAppHandle>(std::move(held));
}

bool ProcessAppHandle::isTerminated() const {
    // True for an empty list as well, which is why both find() functions return null before
    // building a handle without processes.
    return std::ranges::all_of(processes_, [](const ProcessHandle& p) { return p.hasExited(); });
}

bool ProcessAppHandle::signalAll(int signal) {
    bool delivered = false;
    for (const auto& p : processes_) {
        if (p.hasExited()) continue;
        // The signal call stands left of the ||: the other way round, the first success would
        // short-circuit and leave the remaining processes unsignalled.
        delivered = p.signal(signal) || delivered;
    }
    // Nothing left to signal is an app that has already quit.
    return delivered || isTerminated();
}

bool ProcessAppHandle::terminate() { return signalAll(SIGTERM); }

bool ProcessAppHandle::forceTerminate() { return signalAll(SIGKILL); }

}  // namespace tessary
