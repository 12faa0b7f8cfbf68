#include "core/clean/CleanServices.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>

#include "core/apps/AppResidualScanner.h"
#include "core/apps/DesktopApps.h"
#include "core/apps/InstalledAppInventory.h"
#include "core/apps/RemovedDesktopApps.h"
#include "core/apps/RunningGuards.h"
#include "core/rules/LaunchItemAudit.h"
#include "platform/ProcessRunner.h"
#include "platform/Sha256.h"
#include "platform/UniqueFd.h"

namespace tessary {
namespace fs = std::filesystem;
namespace {

// Opens a file to compare without following a link and without waiting: a
// FIFO or a device put in a file's place would block a plain open for good.
// Only a regular file is kept.
std::optional<UniqueFd> openRegular(const fs::path& path, struct stat& st) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return fd;
}

// The kept copy of a duplicate must still be a regular file other than the
// copy itself, of the same size, with the same SHA-256 as the copy. Both are
// judged by what was opened, so a swap after a check changes nothing.
bool keptCopyStillIdentical(const ScanItem& item) {
    if (!item.keptURL) return false;
    struct stat a {
    }, b{};
    auto copy = openRegular(item.url.path, a);
    auto kept = openRegular(item.keptURL->path, b);
    if (!copy || !kept) return false;
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return false;
    if (a.st_size != b.st_size) return false;
    auto copyHash = Sha256::hashOpenFile(copy->get(), item.url.path.string());
    auto keptHash = Sha256::hashOpenFile(kept->get(), item.keptURL->path.string());
    return copyHash && keptHash && *copyHash == *keptHash;
}

bool runSimctlTool(const Environment& env, const std::vector<std::string>& arguments) {
    ProcessRunner::Request request;
    // A configured "simctl" stands for the whole "xcrun simctl" command.
    if (auto simctl = env.tools.find("simctl"); simctl != env.tools.end()) {
        request.executable = simctl->second;
        request.arguments = arguments;
    } else {
        request.executable = env.tool("xcrun");
        if (request.executable.empty()) return false;
        request.arguments.push_back("simctl");
        request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    }
    // Deleting a runtime can take minutes; a tool that hangs must not hold
    // the cleanup forever.
    request.timeout = std::chrono::minutes(10);
    auto r = ProcessRunner::run(request);
    return r && r->succeeded();
}

}  // namespace

CleanServices CleanServices::standard(const Environment& environment, ScanEngine::RunningProbe running) {
    CleanServices s;
    s.environment = environment;
    // The same probe the scan marks items with, asked again right before
    // deletion: a program started since the scan blocks the item.
    s.guardActive = [running = std::move(running)](const RunningGuard& guard) {
        return ScanEngine::runningGuardHit(guard, running).isActive();
    };
    // Programs named by launch items are looked for below the system root,
    // so that fixture systems are audited against themselves.
    const std::string root = environment.systemRoot.string();
    s.launchItemBroken = [root](const std::string& plistPath) {
        if (root.empty() || root == "/") return LaunchItemAudit::isBroken(plistPath);
        return LaunchItemAudit::isBroken(plistPath, LaunchItemAudit::FileAccess::underRoot(root));
    };
    // The installed apps are discovered afresh for every leftover: an app
    // installed again since the scan owns its data and keeps it.
    s.leftoverStillValid = [environment](const ScanItem& item) {
        if (item.leftoverEvidence && item.leftoverEvidence->desktopAppKind) {
            return RemovedDesktopApps::stillLeftover(item, environment, DesktopApps::installedApps(environment));
        }
        return AppResidualScanner::validate(item, environment.home, ScanEngine::installedAppInventory(environment));
    };
    s.trashLeftover = [environment](const ScanItem& item) { return RemovedDesktopApps::trash(item, environment); };
    s.duplicateStillIdentical = keptCopyStillIdentical;
    s.runSimctl = [environment](const std::vector<std::string>& arguments) {
        return runSimctlTool(environment, arguments);
    };
    return s;
}

}  // namespace tessary
