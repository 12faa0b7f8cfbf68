/*
 * Carries out an uninstall in a fixed order and reports what left and what stayed. The picked
 * items are first split into the app's bundle, system launch items and the rest; then the bundle
 * goes, directly or in the privileged script, and only after that the rest. A bundle that stays
 * ends the run, so an app that is kept also keeps its data. Desktop apps take a separate branch
 * that uses their format's tool and the Trash. The free functions at the end do the actual file
 * and process work, apart from the shared report.
 */
#include "core/uninstall/UninstallExecution.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/apps/DesktopAppFiles.h"
#include "core/apps/DesktopAppProcesses.h"
#include "core/apps/DesktopAppTrash.h"
#include "core/apps/UninstallScanner.h"
#include "core/clean/AdminCleaner.h"
#include "core/clean/FileCleaner.h"
#include "core/clean/TrashMover.h"
#include "core/support/ClampedSum.h"
#include "core/support/SystemLog.h"
#include "core/support/Uuid.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "platform/TreeRemoval.h"
#include "platform/UniqueFd.h"

namespace tessary::UninstallExecution {
namespace {

namespace fs = std::filesystem;
using Status = AdminUninstaller::Status;
using Kind = Status::Kind;

// Looks at the entry itself, so a dangling link counts as present. Any error, not just a missing
// entry, counts as absent.
bool presentAt(int dirFd, const std::string& name) {
    struct stat st {};
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string standardized(const fs::path& path) { return Paths::standardize(path.native()); }

// The script's measure when it has one (saturating), else the scanned size.
std::int64_t bytesOf(const Status& s, std::int64_t scanned) {
    if (!s.kilobytes) return scanned;
    // A measure of 12 becomes 12288 bytes. A negative one counts as 0, and a product beyond 64
    // bits as the largest value, so a bad number in the script's output cannot wrap around.
    if (*s.kilobytes < 0) return 0;
    std::int64_t bytes = 0;
    if (__builtin_mul_overflow(*s.kilobytes, std::int64_t{1024}, &bytes))
        return std::numeric_limits<std::int64_t>::max();
    return bytes;
}

void logStranded(const std::string& where) {
    SystemLog::sink()(LogLevel::error, "Uninstall",
                      "The app bundle could not be removed or put back; it now lies in " + where);
}

// The effect of the bundle's privileged status: the notice that keeps
// everything, or nothing when the uninstall goes on.
std::optional<UninstallNotice> bundleStatusNotice(Kind kind) {
    // A missing bundle lets the uninstall go on just like a removed one, since the app is gone
    // either way; takeBundleStatus() counts freed bytes for done alone.
    switch (kind) {
        case Kind::done:
        case Kind::missing:
            return std::nullopt;
        case Kind::changed:
            return UninstallNotice::appChanged;
        case Kind::blocked:
            return UninstallNotice::appManagementBlocked;
        case Kind::notAuthorized:
            return UninstallNotice::notAuthorized;
        case Kind::stranded:
        case Kind::skipped:
        case Kind::refused:
        case Kind::failed:
            return UninstallNotice::appKept;
    }
    return UninstallNotice::appKept;
}

// One uninstall: the picked items sorted by how they are removed, and the
// report that grows as they are.
struct Run {
    explicit Run(const Dependencies& d) : deps(d) {}

    const Dependencies& deps;
    Report report;
    // These pointers refer to elements of the `picked` vector handed to run(); it must outlive
    // this object and must not be changed meanwhile.
    const ResidueItem* bundle = nullptr;     // the target app's own bundle, when picked
    std::vector<const ResidueItem*> launch;  // system launch items, removed with privileges
    std::vector<const ResidueItem*> others;

    void sortPicked(const std::vector<ResidueItem>& picked, const std::optional<LocalApp>& target) {
        if (target) {
            // Both sides are standardized before the comparison, so two spellings of one path
            // still match. The first match wins; without a target, `bundle` stays null and an app
            // bundle is treated like any other item.
            const std::string targetPath = standardized(target->url);
            for (const auto& item : picked) {
                if (item.kind() == ResidueKind::appBundle && standardized(item.url()) == targetPath) {
                    bundle = &item;
                    break;
                }
            }
        }
        // System launch items are sorted out first, whatever their id. Of the others, one with the
        // bundle's id is left out, because it would otherwise be removed and counted a second
        // time.
        for (const auto& item : picked) {
            if (item.kind() == ResidueKind::systemLaunch) {
                launch.push_back(&item);
            } else if (bundle == nullptr || item.id() != bundle->id()) {
                others.push_back(&item);
            }
        }
    }

    // The bundle goes in the privileged script when it needs privileges, or
    // when the script runs anyway for the system launch items.
    bool bundleIsPrivileged() const {
        // A bundle without an adminTarget has no identity to give the script and takes the direct
        // way even if needsAdmin is set. One that the user could remove alone still joins the
        // script when a launch item was picked.
        return bundle != nullptr && bundle->adminTarget && (bundle->needsAdmin || !launch.empty());
    }

    // Removes the bundle with the user's own rights; false when it stays,
    // and with it everything else.
    bool removeBundleDirectly() {
        const BundleRemoval removal = deps.bundleRemover(bundle->url());
        // Must come before the switch: failEverything() adds the appStranded notice only if
        // report.strandedAt is already set.
        if (removal.strandedAt) strand(removal.strandedAt->string());
        switch (removal.kind) {
            case BundleRemoval::Kind::removed:
                removed(*bundle, bundle->size());
                return true;
            case BundleRemoval::Kind::missing:
                // Already gone: the uninstall goes on, but nothing is added to the totals or the
                // records.
                return true;
            case BundleRemoval::Kind::blocked:
                failEverything(UninstallNotice::appManagementBlocked);
                return false;
            // There is no second attempt with privileges from here; a bundle that turns out to
            // need them is reported as kept.
            case BundleRemoval::Kind::needsAdmin:
            case BundleRemoval::Kind::failed:
                failEverything(UninstallNotice::appKept);
                return false;
        }
        return true;
    }

    // Runs the privileged bundle removal and the system launch items in one
    // authorization; false when the bundle stays, and with it everything
    // else.
    bool removePrivileged(bool withBundle, const std::string& appName) {
        std::vector<AdminUninstaller::Step> steps;
        // The bundle has to be the first step: takeBundleStatus() reads the front status, and the
        // launch items are then looked up from position 1.
        if (withBundle) steps.emplace_back(*bundle->adminTarget);
        for (const auto* item : launch) {
            steps.emplace_back(AdminUninstaller::LaunchTarget{item->url().string(), item->launchLabel});
        }
        // With nothing to do, `admin` is not called and adminResult keeps its initial value.
        if (steps.empty()) return true;
        const std::vector<Status> statuses = deps.admin(steps, appName);
        const auto any = [&](Kind k) {
            return std::ranges::any_of(statuses, [k](const Status& s) { return s.kind == k; });
        };
        // One notAuthorized outweighs any failed, and one failed outweighs the rest: {done,
        // failed} gives "failed", {changed, done} gives "granted". The text describes the
        // authorization and the script, not the success of each step.
        report.adminResult = any(Kind::notAuthorized) ? "refused" : any(Kind::failed) ? "failed" : "granted";
        if (withBundle && !takeBundleStatus(statuses)) return false;
        takeLaunchStatuses(statuses, withBundle ? 1 : 0);
        return true;
    }

    // The first status is the bundle's.
    bool takeBundleStatus(const std::vector<Status>& statuses) {
        if (statuses.empty()) {
            failEverything(UninstallNotice::appKept);
            return false;
        }
        const Status& s = statuses.front();
        // Stored first for the same reason as in removeBundleDirectly(): the failure path below
        // reads it.
        if (s.strandedAt) strand(*s.strandedAt);
        if (const auto why = bundleStatusNotice(s.kind)) {
            failEverything(*why);
            return false;
        }
        if (s.kind == Kind::done) removed(*bundle, bytesOf(s, bundle->size()));
        return true;
    }

    void takeLaunchStatuses(const std::vector<Status>& statuses, std::size_t offset) {
        for (std::size_t i = 0; i < launch.size(); ++i) {
            const ResidueItem& item = *launch[i];
            // With a bundle in the script, launch[0] belongs to statuses[1]; without one, to
            // statuses[0].
            const std::size_t at = i + offset;
            // A status list shorter than the steps leaves the surplus items without proof of
            // removal, so they are reported as failed.
            if (at >= statuses.size()) {
                report.failed.push_back(item.url().string());
                continue;
            }
            const Status& s = statuses[at];
            if (s.kind == Kind::done) {
                removed(item, bytesOf(s, item.size()));
                // The file is gone, but with no launchctl its job was not unloaded. An item
                // without a label has no job to name, so it gives no notice.
                if (item.launchLabel && !deps.launchctlAvailable) notice(UninstallNotice::launchJobsNotStopped);
            } else if (s.kind == Kind::notAuthorized) {
                notice(UninstallNotice::systemNotAuthorized);
                report.failed.push_back(item.url().string());
            } else if (s.kind != Kind::missing) {
                // A missing item is neither freed nor failed: it was gone before the script
                // reached it. Every other status not handled above leaves the file reported as
                // still there.
                report.failed.push_back(item.url().string());
            }
        }
    }

    // The user's own items, after their launch agents are unloaded.
    void removeOthers() {
        bool protectedFailed = false;
        const std::string home = deps.home.native();
        for (const auto* item : others) {
            // The order matters: bootoutUserAgent() passes the property list's path to launchctl,
            // so the file must still exist. A false result adds a notice but does not stop the
            // deletion.
            if (item->kind() == ResidueKind::launchAgents && !deps.userAgentBootout(item->url())) {
                notice(UninstallNotice::launchJobsNotStopped);
            }
            if (deps.itemDeleter(item->url())) {
                removed(*item, item->size());
            } else {
                report.failed.push_back(item->url().string());
                if (TrashMover::isTCCProtected(item->url().native(), home)) protectedFailed = true;
            }
        }
        // Asked once, after the loop, and only if an item in a protected place failed; with full
        // disk access the failure had another cause and this notice would mislead.
        if (protectedFailed && !deps.fullDiskAccess()) notice(UninstallNotice::protectedDataKept);
    }

    void removed(const ResidueItem& item, std::int64_t bytes, const char* method = "delete") {
        report.freed = clampedSum(report.freed, bytes);
        report.fileCount = clampedSum(report.fileCount, item.fileCount());
        record(item.url(), bytes, method);
    }

    // A file that went with the app without being picked itself (an
    // AppImage's entry and icons): counted like every picked item, so that
    // the totals tell what really left.
    void removedAlong(const fs::path& path, std::int64_t bytes, const char* method) {
        report.freed = clampedSum(report.freed, bytes);
        report.fileCount = clampedSum(report.fileCount, std::int64_t{1});
        record(path, bytes, method);
    }

    // The per-item file count stays empty here; counts go only into the report's total, which the
    // callers update before they record.
    void record(const fs::path& path, std::int64_t bytes, const char* method) {
        report.items.push_back(CleanRecordItem{
            .name = Paths::lastComponent(path.native()),
            .path = path.string(),
            .size = bytes,
            .method = method,
            .fileCount = std::nullopt,
        });
    }

    // A desktop app through its format's tool; false when it stays, and with
    // it everything else.
    bool removeDesktopApp(const DesktopApp& app) {
        using Outcome = DesktopAppRemoval::Outcome::Kind;
        const DesktopAppRemoval::Outcome outcome =
            deps.desktopRemover ? deps.desktopRemover(app) : DesktopAppRemoval::Outcome{};
        // Only a Debian package sets adminResult to "granted" or "failed" below; for the other
        // formats those outcomes leave it alone.
        const bool privileged = app.kind == DesktopAppKind::debianPackage;
        switch (outcome.kind) {
            case Outcome::removed:
                if (privileged) report.adminResult = "granted";
                if (app.kind != DesktopAppKind::appImage) {
                    // The format's tool removed the package, named as the
                    // tool knows it: not the entry or folder it was listed
                    // by, and not deleted by this program.
                    removed(*bundle, bundle->size(), "uninstall");
                    // removed() has just appended the record, so back() is the package's own;
                    // nothing may be appended between the two lines.
                    report.items.back().name = app.id;
                    return true;
                }
                // The image, then its entry and icons, each with what it took
                // as it went, not what the scan saw.
                for (const auto& [p, bytes] : outcome.trashed) {
                    // The trashed list mixes the image with its companions. Only the entry
                    // matching the bundle's path is counted with the bundle's file count; each
                    // other one counts as a single file.
                    if (standardized(p) == standardized(bundle->url())) {
                        removed(*bundle, bytes, "trash");
                    } else {
                        removedAlong(p, bytes, "trash");
                    }
                }
                // Companions that stayed are listed as failed, yet the result is true: the app
                // itself is gone, so its leftovers still follow.
                for (const fs::path& p : outcome.notTrashed) report.failed.push_back(p.string());
                return true;
            case Outcome::refused:
                report.adminResult = "refused";
                failEverything(UninstallNotice::notAuthorized);
                return false;
            case Outcome::failed:
                if (privileged) report.adminResult = "failed";
                failEverything(UninstallNotice::appKept);
                return false;
            case Outcome::changed:
                failEverything(UninstallNotice::appChanged);
                return false;
            case Outcome::running:
            case Outcome::notOffered:
                failEverything(UninstallNotice::appKept);
                return false;
        }
        return false;
    }

    // A desktop app's leftovers go to the Trash.
    void trashOthers() {
        for (const auto* item : others) {
            // An unset itemTrasher counts as a failure for each item, so nothing is reported as
            // removed without having been moved.
            if (deps.itemTrasher && deps.itemTrasher(*item)) {
                removed(*item, item->size(), "trash");
            } else {
                report.failed.push_back(item->url().string());
            }
        }
    }

    void notice(UninstallNotice n) {
        // Keeps each notice once, in order of first appearance: three agents that could not be
        // unloaded give one launchJobsNotStopped.
        if (std::ranges::find(report.notices, n) == report.notices.end()) report.notices.push_back(n);
    }

    void strand(const std::string& where) {
        report.strandedAt = where;
        logStranded(where);
    }

    // The bundle stays: nothing else is removed and everything picked is
    // reported as left in place.
    void failEverything(UninstallNotice why) {
        // Replaces earlier notices instead of adding to them. `bundle` is dereferenced below, so
        // this may run only when one was picked; the callers are reached only in that case.
        report.notices = {why};
        if (report.strandedAt) report.notices.push_back(UninstallNotice::appStranded);
        report.failed.push_back(bundle->url().string());
        for (const auto* item : launch) report.failed.push_back(item->url().string());
        for (const auto* item : others) report.failed.push_back(item->url().string());
    }
};

}  // namespace

Report run(const std::vector<ResidueItem>& picked, const std::optional<LocalApp>& target, const Dependencies& deps) {
    Run r(deps);
    r.sortPicked(picked, target);
    if (target && target->desktopApp) {
        // Nothing of a desktop app needs the bundles' privileged script.
        r.others.insert(r.others.end(), r.launch.begin(), r.launch.end());
        r.launch.clear();
        if (r.bundle != nullptr && !r.removeDesktopApp(*target->desktopApp)) return r.report;
        r.trashOthers();
        return r.report;
    }
    const bool bundleIsPrivileged = r.bundleIsPrivileged();
    // Goes before every other removal: if the bundle stays, the return here leaves launch items
    // and user data untouched.
    if (r.bundle != nullptr && !bundleIsPrivileged && !r.removeBundleDirectly()) return r.report;
    // When the bundle is not part of the script this returns true even after a declined
    // authorization, so the user's own items are still removed.
    if (!r.removePrivileged(bundleIsPrivileged, target ? target->name : std::string())) return r.report;
    r.removeOthers();
    if (r.report.strandedAt) r.notice(UninstallNotice::appStranded);
    return r.report;
}

BundleRemoval::Kind classify(int error) {
    // EPERM means the operation itself is forbidden and becomes blocked; EACCES means missing
    // permissions and becomes needsAdmin. Any other code, such as ENOSPC or EROFS, is a plain
    // failure.
    if (error == EPERM) return BundleRemoval::Kind::blocked;
    if (error == EACCES) return BundleRemoval::Kind::needsAdmin;
    return BundleRemoval::Kind::failed;
}

// Moves the bundle into a new private folder beside it, deletes that folder with its content and,
// if the deletion fails, tries to move the remainder back. The steps work relative to the open
// parent and staging descriptors, so replacing a folder further up the path does not redirect the
// renames. `afterStaging` runs between move and deletion.
BundleRemoval removeBundleAsUser(const fs::path& bundle, const FileCleaner::Roots& roots,
                                 const std::function<void()>& afterStaging) {
    auto resolved = FileCleaner::resolveBeneath(bundle, roots);
    if (!resolved) {
        const auto* failed = std::get_if<PathError>(&resolved.error());
        // Only a POSIX "no such entry" counts as missing. Any other reason for not resolving the
        // path, including a refusal by the resolver, is a failure and keeps the bundle.
        if (failed != nullptr && failed->underlying.domain == ErrorCause::posixDomain &&
            failed->underlying.code == ENOENT) {
            return {BundleRemoval::Kind::missing, std::nullopt};
        }
        return {BundleRemoval::Kind::failed, std::nullopt};
    }
    const int parent = resolved->parent.get();
    const std::string& name = resolved->entry.name;
    // A private folder beside the bundle is on its file system, so the move
    // is a rename and never a copy.
    std::string stagingName;
    // mkdirat() fails on an existing name, so the folder is new and open to this user alone. Only
    // a name collision is tried again, up to 16 times; any other error ends the attempt with the
    // bundle untouched.
    for (int attempt = 0; attempt < 16 && stagingName.empty(); ++attempt) {
        const std::string candidate = ".tessary-uninstall-" + Uuid::random().text().substr(0, 8);
        if (::mkdirat(parent, candidate.c_str(), 0700) == 0) {
            stagingName = candidate;
        } else if (errno != EEXIST) {
            return {classify(errno), std::nullopt};
        }
    }
    if (stagingName.empty()) return {BundleRemoval::Kind::failed, std::nullopt};
    // O_NOFOLLOW with O_DIRECTORY makes the open fail if the new folder was replaced by a link,
    // instead of staging into the link's target.
    UniqueFd staging(::openat(parent, stagingName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!staging) {
        // Saved first, because the unlinkat() below may overwrite errno before classify() reads
        // it.
        const int err = errno;
        (void)::unlinkat(parent, stagingName.c_str(), AT_REMOVEDIR);
        return {classify(err), std::nullopt};
    }
    // A single rename takes the whole bundle out of its place; if it fails, nothing has moved and
    // only the empty staging folder has to go.
    if (::renameat(parent, name.c_str(), staging.get(), name.c_str()) != 0) {
        const int err = errno;
        (void)::unlinkat(parent, stagingName.c_str(), AT_REMOVEDIR);
        return {classify(err), std::nullopt};
    }
    if (afterStaging) afterStaging();
    const fs::path stagingPath = fs::path(Paths::parent(bundle.native())) / stagingName;
    auto deleted = TreeRemoval::removeAt(parent, stagingName, resolved->entry.mount, stagingPath);
    if (deleted) return {BundleRemoval::Kind::removed, std::nullopt};
    // Once deletion has begun, EACCES is reported as failed and not as needsAdmin: the bundle may
    // already be incomplete, so this is no longer a simple lack of rights at the start.
    const BundleRemoval::Kind kind = classify(deleted.error().code) == BundleRemoval::Kind::blocked
                                         ? BundleRemoval::Kind::blocked
                                         : BundleRemoval::Kind::failed;
    // Put back what is left, unless something new took its place meanwhile.
    if (!presentAt(parent, name) && presentAt(staging.get(), name) &&
        ::renameat2(staging.get(), name.c_str(), parent, name.c_str(), RENAME_NOREPLACE) == 0) {
        (void)TreeRemoval::removeAt(parent, stagingName, resolved->entry.mount, stagingPath);
        // The remainder is back under its old name, though parts may be gone, so no stranded place
        // is reported. RENAME_NOREPLACE closes the gap between the presence check and the move: an
        // entry created in between is not overwritten.
        return {kind, std::nullopt};
    }
    // Nothing is left under the bundle's name in staging, so there is no place to point to.
    // Otherwise the last line returns the path where the remainder lies.
    if (!presentAt(staging.get(), name)) return {kind, std::nullopt};
    return {kind, stagingPath / name};
}

bool isDeletablePath(const fs::path& path, const fs::path& home) {
    const std::string& text = path.native();
    if (!AdminCleaner::isSanePath(text)) return false;
    const std::string h = home.empty() ? std::string() : standardized(home);
    // Without a known home only the sanity check applies. With home "/home/user", both
    // "/home/user" and its parent "/home" are refused, while "/home/user/.config/app" passes.
    if (h.empty()) return true;
    return text != h && !Paths::isAtOrBelow(h, text);
}

bool deleteItem(const fs::path& path, const FileCleaner::Roots& roots) {
    if (!isDeletablePath(path, roots.home)) return false;
    return FileCleaner::removeBeneath(path, roots).has_value();
}

bool trashItem(const ResidueItem& item, const fs::path& home, const std::function<void()>& atHandOver) {
    const fs::path& path = item.url();
    if (!isDeletablePath(path, home)) return false;
    // Only what the scan pinned can be told from what took its place since.
    const auto expected = item.identity ? DesktopAppTrash::identityFromText(*item.identity) : std::nullopt;
    // An item without a readable identity is refused, not moved on the strength of its path alone;
    // trashOthers() then lists it as failed.
    if (!expected) return false;
    const fs::path anchor = DesktopAppFiles::anchorFor(home, path.parent_path());
    const DesktopAppTrash::Outcome went = DesktopAppTrash::move(path, anchor, *expected, {}, atHandOver);
    // A changed item is logged but still returns false like other failures, so the report shows it
    // as left in place.
    if (went.kind == DesktopAppTrash::Outcome::Kind::changed) {
        SystemLog::sink()(LogLevel::info, "Uninstall", "Left in place, changed since the scan: " + path.string());
    }
    return went.kind == DesktopAppTrash::Outcome::Kind::trashed;
}

// Three answers: nothing when the authorization was declined, false when the command failed or was
// empty, true when the script's output reports success. An empty command returns before any
// prompt.
std::optional<bool> runPrivileged(const std::vector<std::string>& command, const AdminScriptRunner& runner) {
    if (command.empty()) return false;
    const AdminRunResult result = runner.run(DesktopAppRemoval::adminScript(command), "");
    switch (result.kind) {
        case AdminRunResult::Kind::notAuthorized:
            return std::nullopt;
        case AdminRunResult::Kind::failed:
            return false;
        case AdminRunResult::Kind::output:
            return DesktopAppRemoval::adminScriptSucceeded(result.text);
    }
    return false;
}

DesktopAppRemoval::Outcome removeDesktopApp(
    const DesktopApp& app, const Environment& env,
    const std::function<std::optional<bool>(const std::vector<std::string>&)>& admin,
    const std::function<void(const fs::path&)>& atHandOver) {
    const DesktopAppRemoval::Plan plan = DesktopAppRemoval::plan(app, env);
    DesktopAppRemoval::Actions actions;
    // The lambdas here capture the parameters by reference, so `actions` must not be kept beyond
    // this call; remove() uses it before returning.
    actions.trash = [&atHandOver](const DesktopAppRemoval::TrashItem& item) {
        const auto hook = [&] {
            if (atHandOver) atHandOver(item.path);
        };
        return DesktopAppTrash::move(item.path, item.anchor, item.identity, {}, hook);
    };
    // Reads the process table anew on each call, so an app started after the plan was made is
    // still noticed.
    actions.isRunning = [&app, &env] { return !DesktopAppProcesses::processIDs(app, env).empty(); };
    actions.admin = admin;
    return DesktopAppRemoval::remove(app, plan, actions);
}

// For user 501 the call is "launchctl bootout gui/501 <plist>". The return value tells only
// whether there was a launchctl to ask: its result is dropped, since bootout also fails for a job
// that was not loaded. The ten-second limit keeps a hanging tool from holding up the uninstall.
bool bootoutUserAgent(const fs::path& plist, const fs::path& launchctl, uid_t uid) {
    if (launchctl.empty()) return false;
    ProcessRunner::Request request;
    request.executable = launchctl;
    request.arguments = {"bootout", "gui/" + std::to_string(uid), plist.string()};
    request.timeout = std::chrono::seconds(10);
    request.maxOutputBytes = 64 * 1024;
    (void)ProcessRunner::run(request);
    return true;
}

}  // namespace tessary::UninstallExecution
