#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/apps/UninstallModels.h"
#include "core/clean/AdminScriptRunner.h"
#include "core/support/Environment.h"

namespace tessary {

// The privileged part of an uninstall: app bundles in the applications folder
// and launch-item property lists in the system launch folders, removed by one
// generated POSIX shell script run once through an AdminScriptRunner (one
// authorization prompt). The script re-checks every target before touching
// it: a bundle must still have the device and inode of the scan, is moved into
// a private staging folder on the same file system, checked again and only
// then deleted without leaving that file system; on any difference it is put
// back. One result line per step comes back on standard output.
//
// Stateless; any thread. run() blocks for the prompt and the whole script, so
// callers run it off the main thread. The guards are shared with the leftover
// scan, which offers a bundle to this step only when they pass.
namespace AdminUninstaller {

// The locations the script may touch. system() holds the machine's; of()
// moves them below an environment's system root (tests, the developer tool).
struct Roots {
    std::string applications = "/Applications";
    std::string launchAgents = "/Library/LaunchAgents";
    std::string launchDaemons = "/Library/LaunchDaemons";
    // Parent of the staging folder; it must lie on the bundles' file system.
    std::string stagingParent = "/var/tmp";
    // The tool that unloads a launch job. Linux has no launchd: empty means
    // the jobs are not unloaded, their files are still removed, and the
    // outcome says so (bootoutSkipped).
    std::string launchctl;

    static const Roots& system();
    static Roots of(const Environment& env);

    bool operator==(const Roots&) const = default;
};

using BundleTarget = AdminBundleTarget;

struct LaunchTarget {
    std::string path;
    std::optional<std::string> label;

    bool operator==(const LaunchTarget&) const = default;
};

// appBundle or launchItem.
using Step = std::variant<BundleTarget, LaunchTarget>;

struct Status {
    enum class Kind { done, missing, changed, blocked, stranded, skipped, refused, notAuthorized, failed };
    Kind kind = Kind::failed;
    // done only: the size measured right before removal, when it could be.
    std::optional<std::int64_t> kilobytes;
    // stranded bundle steps only: where the bundle lies now (run() sets it).
    std::optional<std::string> strandedAt;

    static Status done(std::optional<std::int64_t> kb = std::nullopt) { return {Kind::done, kb, std::nullopt}; }
    static Status of(Kind kind) { return {kind, std::nullopt, std::nullopt}; }

    bool operator==(const Status&) const = default;
};

inline constexpr std::string_view ownBundleID = TESSARY_BUNDLE_ID;

// Removes every step the guard admits with one script run. One status per
// step, in step order: refused for steps the guard turned down, failed for an
// admitted step without a result line. No script and no prompt when nothing
// is admitted. `uid` is the user whose launch agents are booted out.
[[nodiscard]] std::vector<Status> run(const std::vector<Step>& steps, std::string_view prompt, const Roots& roots,
                                      uid_t uid, const AdminScriptRunner& runner);

// The authorization prompt's text for these steps and the app.
[[nodiscard]] std::string prompt(const std::vector<Step>& steps, std::string_view appName);

// The app name as the prompt shows it: no control or format characters, at
// most 60 characters (longer names end with "…").
[[nodiscard]] std::string displayName(std::string_view name);

// The whole script for the admitted (index, step) pairs; lines joined with
// "\n", no final line feed. Every field but the index is single-quoted.
[[nodiscard]] std::string script(const std::vector<std::pair<std::size_t, Step>>& admitted, std::string_view staging,
                                 uid_t uid, const Roots& roots);

// The script's output: the last usable status per index. Lines may end in
// "\n" or "\r".
[[nodiscard]] std::map<std::int64_t, Status> parse(std::string_view output);

// Whether the step may go into the script: a sane path in its allowed
// location; a bundle with well-formed identities and an identifier that is
// safe and neither Apple's nor ours; a launch item directly in a launch folder
// with a safe label or none.
[[nodiscard]] bool isAllowed(const Step& step, const Roots& roots);

// Where an app bundle may lie for the privileged step: below the applications
// folder, directly or in sub-folders (as the app list finds them), with
// exactly one ".app" component, the last. The leftover scan applies the same
// test before it offers a bundle.
[[nodiscard]] bool isAllowedBundlePath(std::string_view path, std::string_view applications);

// Two non-empty runs of ASCII digits joined by one ":".
[[nodiscard]] bool isIdentity(std::string_view text);
// 1 to 255 ASCII letters, digits, ".", "_" or "-".
[[nodiscard]] bool isSafeIdentifier(std::string_view text);
// "device:inode" of the path itself (no link followed), as GNU
// "stat -c %d:%i" prints it; nothing when it cannot be read.
[[nodiscard]] std::optional<std::string> identity(const std::string& path);

}  // namespace AdminUninstaller
}  // namespace tessary
