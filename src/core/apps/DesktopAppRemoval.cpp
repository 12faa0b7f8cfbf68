/*
 * Decides how an app can be removed and then carries that out. plan turns the app into a command
 * line, a list of files for the trash, or the verdict that the system manages it; remove takes
 * that plan, refuses while the app runs, and works through the actions its caller supplies or
 * starts the tool itself. A package's command needs administrator rights and goes to the admin
 * action, for which adminScript writes a shell script and adminScriptSucceeded reads its result.
 */
#include "core/apps/DesktopAppRemoval.h"

#include <algorithm>

#include "core/apps/DesktopAppFiles.h"
#include "core/apps/DesktopAppSupport.h"
#include "core/apps/DesktopApps.h"
#include "platform/ProcessRunner.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using Kind = DesktopAppKind;

// A package name as Debian allows it, with an optional ":arch"; nothing
// else reaches the removal's command line.
bool isDebianPackageName(std::string_view name) {
    // "tool:amd64" is checked as "tool" and "amd64". The first character must be a lower-case
    // letter or a digit, so a name can never be read as an option such as "-y". "tool:" fails for
    // its empty architecture, and a second colon fails as a character not allowed.
    const auto colon = name.find(':');
    const std::string_view package = name.substr(0, colon);
    if (package.size() < 2 || !(std::islower(static_cast<unsigned char>(package[0])) ||
                                std::isdigit(static_cast<unsigned char>(package[0])))) {
        return false;
    }
    const auto allowed = [](std::string_view text, std::string_view extra) {
        return std::ranges::all_of(text, [&](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || extra.find(c) != std::string_view::npos;
        });
    };
    if (!allowed(package, "+-.")) return false;
    if (colon == std::string_view::npos) return true;
    const std::string_view arch = name.substr(colon + 1);
    return !arch.empty() && allowed(arch, "-");
}

DesktopAppRemoval::TrashItem itemOf(const DesktopAppFiles::Located& file, const std::optional<FileIdentity>& listed) {
    // The identity recorded when the app was listed is preferred, so that a file replaced since
    // then can be told apart; without one, the file as located now is pinned.
    return {file.path, file.anchor, listed.value_or(file.identity())};
}

// The image, then the user's own entry and icons: the system's copies belong
// to whoever installed them, and nothing the entry names elsewhere is the
// app's.
void planAppImage(const DesktopApp& app, const Environment& env, DesktopAppRemoval::Plan& plan) {
    const auto image = DesktopAppFiles::appImage(env, app.deployment);
    if (!image) {
        plan.managedBySystem = true;
        return;
    }
    // The image must be the first item: remove treats index 0 as the image and leaves the rest
    // alone when it stays.
    plan.trash.push_back(itemOf(*image, app.imageIdentity));
    if (app.desktopFile) {
        const auto entry = DesktopAppFiles::locate(*app.desktopFile, {DesktopAppFiles::entryPlace(env)});
        if (entry && entry->isRegular()) plan.trash.push_back(itemOf(*entry, app.desktopFileIdentity));
    }
    for (const DesktopAppFiles::Located& icon : DesktopAppFiles::userIcons(app, env)) {
        plan.trash.push_back(itemOf(icon, std::nullopt));
    }
}

// Within single quotes the shell expands nothing, so only the quote itself needs care: it closes
// the string, adds an escaped quote and opens it again. "it's" becomes 'it'\''s'.
std::string shellQuoted(std::string_view word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Written by adminScript and looked for by adminScriptSucceeded; both must use the same text.
constexpr std::string_view kStatusMark = "removal-status ";

}  // namespace

std::string DesktopAppRemoval::textKey(DesktopAppKind kind, const Plan& plan) {
    if (plan.managedBySystem) return "uninstall.removal.managedBySystem";
    return "uninstall.removal." + std::string(DesktopApps::rawValue(kind));
}

std::vector<std::string> DesktopAppRemoval::simulatedRemovals(std::string_view aptOutput) {
    std::vector<std::string> out;
    for (const std::string& line : DesktopAppSupport::lines(aptOutput)) {
        // A simulated run prints a line like "Remv tool [1.2]" for each package it would remove,
        // or "Purg" when purging. The second column is the name, which may carry an ":arch".
        if (!line.starts_with("Remv ") && !line.starts_with("Purg ")) continue;
        const auto cols = DesktopAppSupport::fields(line);
        if (cols.size() >= 2) out.push_back(cols[1]);
    }
    return out;
}

DesktopAppRemoval::Plan DesktopAppRemoval::plan(const DesktopApp& app, const Environment& env, std::stop_token stop) {
    Plan r;
    switch (app.kind) {
        case Kind::flatpak: {
            const Path tool = env.tool("flatpak");
            if (tool.empty()) {
                r.managedBySystem = true;
                break;
            }
            // The app must be removed from the installation it is in, system or user. Nobody is
            // there to answer a question, hence --noninteractive.
            r.command = {tool.string(), "uninstall", app.systemInstallation ? "--system" : "--user", "--noninteractive",
                         app.id};
            break;
        }
        case Kind::snap: {
            const Path tool = env.tool("snap");
            if (tool.empty()) {
                r.managedBySystem = true;
                break;
            }
            r.command = {tool.string(), "remove", app.id};
            break;
        }
        case Kind::appImage:
            planAppImage(app, env, r);
            break;
        case Kind::debianPackage: {
            const Path apt = env.tool("apt-get");
            // Set first and cleared only at the end, so each early break below leaves the package
            // as not removable.
            r.managedBySystem = true;
            if (apt.empty() || !isDebianPackageName(app.id)) break;
            const auto sim =
                DesktopAppSupport::runTool(apt, {"-s", "remove", app.id}, std::chrono::seconds(60), stop, false);
            if (!sim) break;
            const std::vector<std::string> gone = simulatedRemovals(*sim);
            const std::string bare = app.id.substr(0, app.id.find(':'));
            // Exactly this package may go. If "tool-gui" depends on "tool", the simulation names
            // two packages and nothing is offered. Architectures are cut from both sides, as one
            // may carry it and the other not.
            if (gone.size() != 1 || gone[0].substr(0, gone[0].find(':')) != bare) break;
            // dpkg removes the one package it is given or, when something
            // installed since the simulation depends on it, nothing at all:
            // the removal can never take more than the simulation showed.
            const Path dpkg = env.tool("dpkg");
            if (dpkg.empty()) break;
            r.managedBySystem = false;
            r.needsAdmin = true;
            r.command = {dpkg.string(), "--remove", app.id};
            break;
        }
    }
    return r;
}

DesktopAppRemoval::Outcome DesktopAppRemoval::remove(const DesktopApp& app, const Plan& plan, const Actions& actions,
                                                     std::stop_token stop) {
    using K = Outcome::Kind;
    Outcome out;
    if (plan.managedBySystem) {
        out.kind = K::notOffered;
        return out;
    }
    // Asked again at the time of removal, since the app may have been started after the plan was
    // made.
    if (actions.isRunning && actions.isRunning()) {
        out.kind = K::running;
        return out;
    }
    if (app.kind == Kind::appImage) {
        using Trashed = DesktopAppTrash::Outcome::Kind;
        // The image goes first and decides the rest. Once it is in the trash, an entry or icon
        // that stays is only reported in notTrashed and does not stop the others.
        for (std::size_t i = 0; i < plan.trash.size(); ++i) {
            const TrashItem& item = plan.trash[i];
            const DesktopAppTrash::Outcome went = actions.trash ? actions.trash(item) : DesktopAppTrash::Outcome{};
            if (went.kind == Trashed::trashed) {
                out.trashed.push_back({item.path, went.freed});
            } else if (i == 0) {
                // The image stayed: its entry and icons stay with it.
                for (const TrashItem& kept : plan.trash) out.notTrashed.push_back(kept.path);
                out.kind = went.kind == Trashed::changed ? K::changed : K::failed;
                return out;
            } else {
                out.notTrashed.push_back(item.path);
            }
        }
        // A failed image has already returned above, so trashed is empty here only when the plan
        // held no items.
        out.kind = out.trashed.empty() ? K::failed : K::removed;
        return out;
    }
    if (plan.command.empty()) return out;
    if (plan.needsAdmin) {
        if (!actions.admin) {
            out.kind = K::refused;
            return out;
        }
        // Three answers are told apart: no value means the command was not run and counts as
        // refused, false means it ran and failed, true means removed.
        const std::optional<bool> ran = actions.admin(plan.command);
        if (!ran) {
            out.kind = K::refused;
            return out;
        }
        out.kind = *ran ? K::removed : K::failed;
        return out;
    }
    ProcessRunner::Request request;
    request.executable = plan.command.front();
    // Arguments are handed over as a list, without a shell, so they need no quoting here.
    request.arguments.assign(plan.command.begin() + 1, plan.command.end());
    request.timeout = actions.toolTimeout;
    request.killGrace = std::chrono::seconds(2);
    const auto result = ProcessRunner::run(request, stop);
    if (!result || !result->succeeded()) return out;
    std::error_code ec;
    // The tools' exit status alone does not prove the app is gone.
    if ((app.kind == Kind::flatpak || app.kind == Kind::snap) && fs::exists(app.deployment, ec)) return out;
    out.kind = K::removed;
    return out;
}

// For dpkg the third line reads '/usr/bin/dpkg' '--remove' 'tool' </dev/null >&2. The command gets
// no input to wait for, and its output goes to stderr, which leaves stdout to the status line. The
// echo must follow directly, because $? holds the status of the last command.
std::string DesktopAppRemoval::adminScript(const std::vector<std::string>& command) {
    std::string script = "LC_ALL=C\nexport LC_ALL\n";
    for (std::size_t i = 0; i < command.size(); ++i) {
        if (i > 0) script += ' ';
        script += shellQuoted(command[i]);
    }
    script += " </dev/null >&2\n";
    script += "echo \"" + std::string(kStatusMark) + "$?\"\n";
    return script;
}

bool DesktopAppRemoval::adminScriptSucceeded(std::string_view output) {
    for (const std::string& line : DesktopAppSupport::lines(output)) {
        // The whole line must match, so "removal-status 10" is not taken for 0. Output without a
        // status line counts as failure.
        if (DesktopAppSupport::trim(line) == std::string(kStatusMark) + "0") return true;
    }
    return false;
}

}  // namespace tessary
