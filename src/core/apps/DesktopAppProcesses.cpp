/*
 * Finds the processes of an app in one of two ways. For snaps, packages and AppImages it goes
 * through the numbered folders of /proc and tests each against the app; for Flatpaks it asks
 * "flatpak ps", since belongsTo knows none of their processes. Callers of isRunning fetch the
 * running Flatpak IDs first with runningFlatpaks, so one run of the tool can serve many apps.
 */
#include "core/apps/DesktopAppProcesses.h"

#include <algorithm>
#include <optional>

#include "core/apps/DesktopAppSupport.h"
#include "core/apps/UninstallScannerSupport.h"
#include "platform/Paths.h"
#include "platform/RegularFile.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using Kind = DesktopAppKind;

// A process's environment is at most a few megabytes (the kernel's argument
// limit); what lies beyond is not read.
constexpr std::size_t kMaxEnvironmentBytes = 8u << 20;

// Whether the process at `proc` (a /proc/PID folder) belongs to the app; a
// Flatpak's processes are known only to its tool.
bool belongsTo(const DesktopApp& app, const fs::path& proc) {
    std::error_code ec;
    // The link cannot be read for kernel threads or for other users' processes without the rights
    // to do so. Such a process counts as not the app's for the two kinds that rely on exe.
    const std::string exe = fs::read_symlink(proc / "exe", ec).string();
    switch (app.kind) {
        case Kind::snap:
            return !ec && Paths::isAtOrBelow(exe, "/snap/" + app.id);
        case Kind::debianPackage:
            return !ec && !app.execName.empty() && Paths::lastComponent(exe) == app.execName &&
                   exe.starts_with("/usr/");
        case Kind::appImage: {
            // An AppImage runs from a temporary mount, so exe does not lead to the image. Its
            // runtime puts the image's path into APPIMAGE, which child processes inherit.
            const auto variables = RegularFile::head(proc / "environ", kMaxEnvironmentBytes);
            if (!variables) return false;
            const std::string want = "APPIMAGE=" + app.deployment.string();
            std::string_view rest = *variables;
            while (!rest.empty()) {
                const auto end = rest.find('\0');
                // The block holds variables separated by NUL bytes, and each is compared whole: an
                // image ".../Tool" is not taken for ".../Tool2". A last variable without a NUL is
                // still compared before the loop ends.
                if (rest.substr(0, end) == want) return true;
                if (end == std::string_view::npos) break;
                rest.remove_prefix(end + 1);
            }
            return false;
        }
        case Kind::flatpak:
            return false;
    }
    return false;
}

// A process number as /proc and the tools write it; nothing for other text.
std::optional<int> processNumber(std::string_view text) {
    // At most nine digits, so the value (999999999 at most) fits an int and stoi cannot throw.
    // Folders such as "self" give nothing.
    if (text.empty() || text.size() > 9 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoi(std::string(text));
}

std::vector<int> processFolders(const fs::path& procRoot, const DesktopApp& app) {
    std::vector<int> out;
    for (const fs::path& proc : UninstallScannerSupport::children(procRoot)) {
        const auto pid = processNumber(proc.filename().string());
        if (pid && belongsTo(app, proc)) out.push_back(*pid);
    }
    return out;
}

}  // namespace

std::set<std::string> DesktopAppProcesses::runningFlatpaks(const Environment& env, std::stop_token stop) {
    // A set, since an app with several instances has a line for each. A failed run gives the same
    // empty set as no running app.
    std::set<std::string> out;
    if (auto ps = DesktopAppSupport::runTool(env.tool("flatpak"), {"ps", "--columns=application"},
                                             std::chrono::seconds(10), stop, false)) {
        for (const std::string& line : DesktopAppSupport::lines(*ps)) {
            if (std::string id = DesktopAppSupport::trim(line); !id.empty()) out.insert(std::move(id));
        }
    }
    return out;
}

std::vector<int> DesktopAppProcesses::processIDs(const DesktopApp& app, const Environment& env, const Path& procRoot,
                                                 std::stop_token stop) {
    if (app.kind != Kind::flatpak) return processFolders(procRoot, app);
    std::vector<int> out;
    const auto ps = DesktopAppSupport::runTool(env.tool("flatpak"), {"ps", "--columns=pid,child-pid,application"},
                                               std::chrono::seconds(10), stop, false);
    if (!ps) return out;
    for (const std::string& line : DesktopAppSupport::lines(*ps)) {
        const auto cols = DesktopAppSupport::fields(line);
        // The columns come in the order asked for: "4100 4123 org.example.Tool" gives 4100 and
        // 4123 for that ID. Shorter lines are skipped, so the indexes below stay in range.
        if (cols.size() < 3 || cols[2] != app.id) continue;
        // The sandbox and the app inside it, as the host numbers them.
        for (std::size_t i = 0; i < 2; ++i) {
            const auto pid = processNumber(cols[i]);
            // 0 is no process and 1 is the system's init, so neither may pass as part of an app.
            if (pid && *pid > 1 && std::ranges::find(out, *pid) == out.end()) out.push_back(*pid);
        }
    }
    return out;
}

bool DesktopAppProcesses::isRunning(const DesktopApp& app, const std::set<std::string>& runningFlatpaks,
                                    const Path& procRoot) {
    if (app.kind == Kind::flatpak) return runningFlatpaks.contains(app.id);
    return !processFolders(procRoot, app).empty();
}

}  // namespace tessary
