/*
 * Lists the installed desktop apps with the facts their removal needs, and wraps one as a
 * LocalApp. Visible menu entries are gathered from the data folders in order of precedence, then
 * each is tried as a Flatpak, a snap and an AppImage. What none of these claims goes to dpkg-query
 * in one batch. Image folders are also searched for AppImages that have no entry. A shared set of
 * IDs keeps a Flatpak, snap or image from being listed twice, and the list is sorted by name at
 * the end.
 */
#include "core/apps/DesktopApps.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "core/apps/DesktopAppFiles.h"
#include "core/apps/DesktopAppLeftovers.h"
#include "core/apps/DesktopAppSupport.h"
#include "core/apps/DesktopEntries.h"
#include "core/apps/DpkgStatus.h"
#include "core/apps/UninstallScanner.h"
#include "core/apps/UninstallScannerSupport.h"
#include "platform/Paths.h"
#include "platform/RegularFile.h"

namespace tessary {
namespace fs = std::filesystem;

namespace {

using DesktopAppSupport::contains;
using DesktopAppSupport::lines;
using DesktopAppSupport::runTool;
using Entry = DesktopEntries::Entry;

// The snap an entry belongs to, or an empty string. The entry's own snap name wins; otherwise the
// launcher gives it, with the command after the first dot cut off: "/snap/bin/foo.bar" gives
// "foo", and "/snap/bin/foo" has no dot and stays whole.
std::string snapNameOf(const Entry& entry) {
    if (!entry.snapName.empty()) return entry.snapName;
    const auto args = DesktopEntries::programArguments(entry.exec);
    if (args.empty() || !args[0].starts_with("/snap/bin/")) return {};
    const std::string base = Paths::lastComponent(args[0]);
    return base.substr(0, base.find('.'));
}

// The Flatpak ID of an entry, or an empty string. Without a recorded ID it is read from a "flatpak
// run" command line.
std::string flatpakIDOf(const Entry& entry) {
    if (!entry.flatpakID.empty()) return entry.flatpakID;
    const auto args = DesktopEntries::programArguments(entry.exec);
    if (args.empty() || Paths::lastComponent(args[0]) != "flatpak") return {};
    auto run = std::ranges::find(args, "run");
    if (run == args.end()) return {};
    // The first word after "run" that is neither an option nor a file-forwarding mark is the ID:
    // "flatpak run --branch=stable org.example.App @@u %U @@" gives "org.example.App".
    for (auto it = run + 1; it != args.end(); ++it) {
        if (!it->starts_with("-") && !it->starts_with("@@")) return *it;
    }
    return {};
}

bool endsWithAppImage(std::string_view name) { return DesktopAppSupport::lower(name).ends_with(".appimage"); }

// The absolute paths an entry names as its program: Exec's and TryExec's.
std::vector<std::string> namedPrograms(const Entry& entry) {
    std::vector<std::string> out;
    const auto args = DesktopEntries::programArguments(entry.exec);
    if (!args.empty() && args[0].starts_with("/")) out.push_back(args[0]);
    // TryExec often repeats Exec's program, so it is added only when it differs. Bare names are
    // left out, as they say nothing about where an image lies.
    if (entry.tryExec.starts_with("/") && !contains(out, entry.tryExec)) out.push_back(entry.tryExec);
    return out;
}

// The space the file takes on disk, not its length: st_blocks counts units of 512 bytes, so 8
// blocks give 4096. A file that cannot be read counts as 0.
std::int64_t fileSize(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

// The program file an Exec line names, below the system root: an absolute
// path, or a bare name in the system's program folders. Links are followed
// inside the root for a few hops, since /usr/bin names a program that lives
// in its own folder by a link.
std::optional<fs::path> programFile(const Environment& env, const std::string& program) {
    std::vector<fs::path> candidates;
    if (program.starts_with("/")) {
        candidates.push_back(env.underRoot(program));
    } else if (!program.empty() && program.find('/') == std::string::npos) {
        // A bare name is looked up in these folders in this order, and the first that leads to a
        // regular file wins. The user's PATH plays no part. A relative path containing a slash
        // gets no candidates and so no result.
        for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/", "/usr/games/"})
            candidates.push_back(env.underRoot(dir + program));
    }
    const std::string root = Paths::standardize(env.systemRoot.native());
    for (fs::path p : candidates) {
        // Eight looks allow at most seven links before the regular file. The limit also ends a
        // loop of links, after which the next candidate is tried.
        for (int hop = 0; hop < 8; ++hop) {
            struct stat st {};
            if (::lstat(p.c_str(), &st) != 0) break;
            if (!S_ISLNK(st.st_mode)) {
                if (S_ISREG(st.st_mode)) return p;
                break;
            }
            std::error_code ec;
            const fs::path target = fs::read_symlink(p, ec);
            if (ec) break;
            // An absolute target is taken below the system root again, otherwise a link inside
            // another root would lead into the running system. A relative one is resolved from the
            // link's folder: "../lib/foo/foo" in /usr/bin becomes /usr/lib/foo/foo.
            p = target.is_absolute() ? env.underRoot(target.native()) : (p.parent_path() / target).lexically_normal();
            // A relative target with enough ".." parts could climb out of the root, so this
            // candidate is given up there.
            if (!Paths::isAtOrBelow(Paths::standardize(p.native()), root)) break;
        }
    }
    return std::nullopt;
}

// The vendor an application.ini beside the program names: programs built
// this way keep their data in folders named after it (~/.cache/<vendor>,
// ~/.config/<vendor>, ~/.<vendor>).
std::vector<std::string> familyNamesOf(const Environment& env, const std::string& program) {
    const auto file = programFile(env, program);
    if (!file) return {};
    const auto text = RegularFile::read(file->parent_path() / "application.ini", 64 * 1024);
    if (!text) return {};
    bool inApp = false;
    for (const std::string& raw : lines(*text)) {
        const std::string line = DesktopAppSupport::trim(raw);
        if (line.starts_with("[")) {
            // Each section header switches the flag, so a Vendor line outside [App] is not taken.
            inApp = line == "[App]";
            continue;
        }
        if (!inApp || !line.starts_with("Vendor=")) continue;
        const std::string vendor = DesktopAppSupport::trim(line.substr(7));
        // The name is used as a folder name, so a slash or a leading dot, which could point to
        // another folder, rules it out. The first Vendor line in [App] decides; later ones are not
        // tried.
        if (vendor.empty() || vendor.find('/') != std::string::npos || vendor.starts_with(".")) return {};
        return {vendor};
    }
    return {};
}

// The facts that come from the image file alone, shared by images with and without a menu entry.
// Path, size and identity are taken from the same located file, so a removal can tell whether the
// image is still the one listed.
DesktopApp appImageApp(const DesktopAppFiles::Located& image) {
    DesktopApp app;
    app.kind = DesktopAppKind::appImage;
    app.id = image.path.string();
    app.deployment = image.path;
    // What trashing it frees: the image itself, never what a link names.
    app.size = image.bytes();
    app.imageIdentity = image.identity();
    return app;
}

}  // namespace

// These words become part of text keys, so changing one also changes the key that titleKey builds,
// such as "uninstall.appKind.snap". The return after the switch answers for a value outside the
// enumeration.
std::string_view DesktopApps::rawValue(Kind kind) {
    switch (kind) {
        case Kind::flatpak:
            return "flatpak";
        case Kind::snap:
            return "snap";
        case Kind::appImage:
            return "appImage";
        case Kind::debianPackage:
            return "debianPackage";
    }
    return "appImage";
}

std::string DesktopApps::titleKey(Kind kind) { return "uninstall.appKind." + std::string(rawValue(kind)); }

// The order is precedence: installedApps lets the first folder holding a desktop ID decide, so the
// user's folders come before the system's.
std::vector<DesktopApps::Path> DesktopApps::defaultDataDirs(const Environment& env) {
    std::vector<Path> dirs;
    dirs.push_back(DesktopAppFiles::dataHome(env));
    dirs.push_back(env.home / ".local/share/flatpak/exports/share");
    dirs.push_back(env.underRoot("/var/lib/flatpak/exports/share"));
    const char* xdg = std::getenv("XDG_DATA_DIRS");
    // An empty XDG_DATA_DIRS is treated like an unset one, as the XDG base directory rules ask;
    // relative paths in it are skipped below for the same reason.
    const std::vector<std::string> system =
        DesktopAppSupport::list(xdg != nullptr && *xdg != '\0' ? xdg : "/usr/local/share:/usr/share", ':');
    for (const std::string& d : system) {
        if (!d.starts_with("/")) continue;
        const Path p = env.underRoot(d);
        if (!contains(dirs, p)) dirs.push_back(p);
    }
    // Snap's entries are added even when XDG_DATA_DIRS lacks their folder, as it may outside a
    // desktop session.
    const Path snapDir = env.underRoot("/var/lib/snapd/desktop");
    if (!contains(dirs, snapDir)) dirs.push_back(snapDir);
    return dirs;
}

std::vector<DesktopApps::App> DesktopApps::installedApps(const Environment& env, const Options& options,
                                                         std::stop_token stop) {
    const std::vector<Path> dataDirs = options.dataDirs.empty() ? defaultDataDirs(env) : options.dataDirs;
    std::vector<std::string> desktops;
    // A list given in the options wins even when it is empty; the environment is asked only when
    // none was given.
    if (options.currentDesktops) {
        desktops = *options.currentDesktops;
    } else if (const char* cur = std::getenv("XDG_CURRENT_DESKTOP"); cur != nullptr) {
        desktops = DesktopAppSupport::list(cur, ':');
    }

    // The first entry of a desktop ID decides: a hidden copy in the home
    // folder hides the system's.
    std::vector<Entry> entries;
    std::set<std::string> seen;
    for (const Path& dir : dataDirs) {
        if (stop.stop_requested()) return {};
        for (Entry& e : DesktopEntries::collect(dir / "applications")) {
            // The ID is recorded before visibility is checked. With the order reversed, a hidden
            // entry would not mark its ID as seen, and the system's copy would show up again.
            if (!seen.insert(e.desktopID).second) continue;
            if (DesktopEntries::isVisible(e, desktops)) entries.push_back(std::move(e));
        }
    }

    // Fills in what the menu entry knows, over an app whose kind is already set. The kind must
    // come first, because the vendor lookup is skipped for AppImages.
    const auto withEntry = [&env](App app, const Entry& e) {
        app.name = e.name.empty() ? Paths::stem(e.desktopID) : e.name;
        app.desktopFile = e.file;
        app.desktopFileIdentity = e.identity;
        app.icon = e.icon;
        app.startupWMClass = e.startupWMClass;
        const auto args = DesktopEntries::programArguments(e.exec);
        if (!args.empty()) app.execName = Paths::lastComponent(args[0]);
        if (!args.empty() && app.kind != DesktopAppKind::appImage) app.familyNames = familyNamesOf(env, args[0]);
        return app;
    };
    const auto fromEntry = [&](Kind kind, const Entry& e) {
        App app;
        app.kind = kind;
        return withEntry(std::move(app), e);
    };

    std::vector<App> out;
    std::set<std::string> ids;
    // Points into `entries`, as the maps of the Debian part do, so that vector must not grow or be
    // reordered from here on.
    std::vector<const Entry*> unclaimed;

    // Flatpak: the installed apps and their installations, from the tool.
    std::map<std::string, std::pair<bool, std::string>> flatpaks;  // ID -> (system, version)
    // When flatpak is missing or fails, the map stays empty and entries with a Flatpak ID give no
    // app.
    if (auto list = runTool(env.tool("flatpak"), {"list", "--app", "--columns=application,installation,version"},
                            options.toolTimeout, stop, false)) {
        for (const std::string& line : lines(*list)) {
            const auto cols = DesktopAppSupport::list(line, '\t');
            // The version may be empty, which leaves two columns. An ID installed both for the
            // user and for the system keeps the line that comes last.
            if (cols.size() >= 2) flatpaks[cols[0]] = {cols[1] == "system", cols.size() > 2 ? cols[2] : ""};
        }
    }
    // Snap: name -> (version, revision).
    std::map<std::string, std::pair<std::string, std::string>> snaps;
    if (auto list = runTool(env.tool("snap"), {"list"}, options.toolTimeout, stop, false)) {
        const auto rows = lines(*list);
        // Row 0 is the table's heading. A row starting "foo 1.2 345" is stored as foo with version
        // 1.2 and revision 345.
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const auto cols = DesktopAppSupport::fields(rows[i]);
            if (cols.size() >= 3) snaps[cols[0]] = {cols[1], cols[2]};
        }
    }

    const Path home = env.home;
    for (const Entry& e : entries) {
        // Stopping here returns the apps found so far, unsorted and without icon files, whereas a
        // stop while entries are collected returns none.
        if (stop.stop_requested()) return out;
        if (const std::string id = flatpakIDOf(e); !id.empty()) {
            const auto it = flatpaks.find(id);
            // An entry whose app the tool did not list is dropped here and does not go on to the
            // dpkg query. The ID is claimed only after the lookup succeeds, and a second entry of
            // the same app is skipped.
            if (it == flatpaks.end() || !ids.insert("flatpak:" + id).second) continue;
            App app = fromEntry(Kind::flatpak, e);
            app.id = id;
            // withEntry took this name from Exec, where a Flatpak entry normally names the flatpak
            // command rather than the app's own program.
            app.execName.clear();
            app.systemInstallation = it->second.first;
            app.version = it->second.second;
            app.deployment =
                (app.systemInstallation ? env.underRoot("/var/lib/flatpak") : home / ".local/share/flatpak") / "app" /
                id;
            app.size = UninstallScanner::directorySize(app.deployment).first;
            out.push_back(std::move(app));
            continue;
        }
        if (const std::string name = snapNameOf(e); !name.empty()) {
            const auto it = snaps.find(name);
            if (it == snaps.end() || !ids.insert("snap:" + name).second) continue;
            App app = fromEntry(Kind::snap, e);
            app.id = name;
            app.execName.clear();
            app.version = it->second.first;
            app.deployment = env.underRoot("/snap/" + name);
            // Measures the packed snap file of the listed revision, such as foo_345.snap, not the
            // tree mounted below /snap.
            app.size = fileSize(env.underRoot("/var/lib/snapd/snaps/" + name + "_" + it->second.second + ".snap"));
            out.push_back(std::move(app));
            continue;
        }
        // An AppImage's entry: its image is the user's only where the user
        // keeps images, reached without a link. An entry that names an image
        // anywhere else (or one deleted since) gives no app.
        bool namesImage = false;
        std::optional<DesktopAppFiles::Located> image;
        for (const std::string& program : namedPrograms(e)) {
            // Remembers an image name from either program, even if no image is found. Such an
            // entry then stays out of `unclaimed`, so no Debian package is looked up for it.
            namesImage = namesImage || endsWithAppImage(program);
            if (!image) image = DesktopAppFiles::appImage(env, program);
        }
        if (image) {
            // Two entries for one image give one app, with the first entry's name and icon.
            if (ids.insert("appimage:" + image->path.string()).second) out.push_back(withEntry(appImageApp(*image), e));
            continue;
        }
        if (!namesImage) unclaimed.push_back(&e);
    }

    // AppImages without an entry, where users keep them.
    for (const DesktopAppFiles::Place& place : DesktopAppFiles::imagePlaces(env)) {
        std::vector<Path> kids = UninstallScannerSupport::children(place.folder);
        // Sorting makes the order independent of how the folder is read.
        std::ranges::sort(kids);
        for (const Path& kid : kids) {
            if (!endsWithAppImage(kid.filename().string())) continue;
            const auto image = DesktopAppFiles::appImage(env, kid);
            // Images already listed through a menu entry are in `ids` under the same path and are
            // passed over here.
            if (!image || !ids.insert("appimage:" + image->path.string()).second) continue;
            App app = appImageApp(*image);
            app.name = DesktopAppLeftovers::identityName(app);
            app.execName = kid.filename().string();
            out.push_back(std::move(app));
        }
    }

    // Debian: the packages owning the remaining entries, asked in one call.
    const Path dpkg = env.tool("dpkg-query");
    if (!unclaimed.empty() && !dpkg.empty()) {
        std::vector<std::string> args = {"-S"};
        std::map<std::string, const Entry*> byPath;
        for (const Entry* e : unclaimed) {
            const std::string p = UninstallScanner::rootRelative(e->file.string(), env);
            // Packages do not install into the home folder, so entries there are not asked about.
            // The path is the one dpkg knows, without the system root, and `byPath` leads from it
            // back to the entry.
            if (!p.starts_with("/") || Paths::isAtOrBelow(e->file.string(), home.string())) continue;
            byPath[p] = e;
            args.push_back(p);
        }
        std::map<std::string, const Entry*> packages;  // package -> entry
        std::vector<std::string> order;
        // dpkg-query exits with 1 when some paths have no owner but still prints the owners of the
        // others, so status 1 is accepted.
        if (auto owners = byPath.empty() ? std::nullopt : runTool(dpkg, args, options.toolTimeout, stop, true)) {
            for (const std::string& line : lines(*owners)) {
                // A line like "diversion by foo from: /usr/bin/bar" also holds a colon and a
                // space, and would otherwise be read as a package name and its file.
                if (line.starts_with("diversion ")) continue;
                // The space matters: in "foo:amd64: /usr/share/applications/foo.desktop" the colon
                // before the architecture is passed over, and the package is "foo:amd64".
                const auto sep = line.find(": ");
                if (sep == std::string::npos) continue;
                const auto it = byPath.find(line.substr(sep + 2));
                if (it == byPath.end()) continue;
                const auto names = DesktopAppSupport::list(line.substr(0, sep), ',');
                // An entry two packages claim is not one package's to remove.
                if (names.size() != 1) continue;
                const std::string pkg = names[0];
                auto [pos, inserted] = packages.emplace(pkg, it->second);
                if (inserted) {
                    order.push_back(pkg);
                    continue;
                }
                // A package with several entries is listed once, under its
                // main entry; of equals, the first in name order.
                const auto rank = [&](const Entry* e) {
                    return std::pair(DesktopEntries::mainEntryRank(*e, pkg), e->desktopID);
                };
                // The lower pair wins: first the smaller rank, then the smaller desktop ID.
                if (rank(it->second) < rank(pos->second)) pos->second = it->second;
            }
        }
        std::map<std::string, std::pair<std::string, std::int64_t>> details;
        if (!order.empty()) {
            std::vector<std::string> wargs = {"-W", "-f=${Package}\t${Version}\t${Installed-Size}\n"};
            wargs.insert(wargs.end(), order.begin(), order.end());
            if (auto w = runTool(dpkg, wargs, options.toolTimeout, stop, true)) {
                for (const std::string& line : lines(*w)) {
                    const auto cols = DesktopAppSupport::list(line, '\t');
                    // Empty columns are dropped by list, so a package without a version or size
                    // comes out short and is left without details.
                    if (cols.size() < 3) continue;
                    details[cols[0]] = {cols[1], DpkgStatus::installedBytes(cols[2])};
                }
            }
        }
        // One allowance for the whole database, status file and file lists.
        DpkgStatus::Allowance allowance(stop);
        // Reading the database is skipped when no package was found.
        const DpkgStatus::Database status =
            order.empty() ? DpkgStatus::Database{} : DpkgStatus::installed(env, allowance);
        // Each entry's program file as the system names it, past its links
        // (an alternative's), to find the package that brings it.
        std::map<std::string, std::string> programs;  // package -> program file
        for (const std::string& pkg : order) {
            const auto args = DesktopEntries::programArguments(packages[pkg]->exec);
            const auto file = args.empty() ? std::nullopt : programFile(env, args[0]);
            if (file) programs[pkg] = UninstallScanner::rootRelative(file->string(), env);
        }
        std::vector<std::string> programPaths;
        for (const auto& [pkg, file] : programs) programPaths.push_back(file);
        const auto programOwners = DpkgStatus::owners(env, programPaths, allowance);
        for (const std::string& pkg : order) {
            App app = fromEntry(Kind::debianPackage, *packages[pkg]);
            app.id = pkg;
            // dpkg-query -S may add the architecture while ${Package} leaves it out, so
            // "foo:amd64" is looked up as it stands and then as "foo".
            const std::string bare = pkg.substr(0, pkg.find(':'));
            auto d = details.find(pkg);
            if (d == details.end()) d = details.find(bare);
            if (d != details.end()) {
                app.version = d->second.first;
                app.size = d->second.second;
            }
            // Holds at most one package, the owner of the program file, which need not be the
            // package that owns the menu entry. It stays empty when the program or its owner was
            // not found.
            std::vector<std::string> holders;
            if (const auto file = programs.find(pkg); file != programs.end()) {
                if (const auto owner = programOwners.find(file->second); owner != programOwners.end())
                    holders.push_back(owner->second);
            }
            DpkgStatus::Staying staying = DpkgStatus::stayingParts(status, bare, holders);
            app.stayingPackages = std::move(staying.packages);
            app.stayingSize = staying.bytes;
            out.push_back(std::move(app));
        }
    }

    // Done once the list is complete, so all kinds of app get their icon through the same data
    // folders.
    for (App& app : out) app.iconFile = DesktopAppFiles::displayIcon(app, dataDirs);
    std::ranges::stable_sort(out, [](const App& a, const App& b) {
        const std::string la = DesktopAppSupport::lower(a.name);
        const std::string lb = DesktopAppSupport::lower(b.name);
        // Names that differ only in ASCII case count as equal and are ordered by ID, which keeps
        // the list the same from run to run.
        return la != lb ? la < lb : a.id < b.id;
    });
    return out;
}

LocalApp DesktopApps::localApp(const App& app, bool running) {
    LocalApp out;
    // installedApps sets no deployment for Debian packages, so their desktop file stands in as the
    // path that identifies them.
    const Path where = !app.deployment.empty() ? app.deployment : app.desktopFile.value_or(Path());
    out.id = Paths::standardize(where.native());
    out.url = out.id;
    out.name = app.name;
    if (!app.version.empty()) out.version = app.version;
    out.size = app.size;
    out.isRunning = running;
    out.desktopApp = app;
    return out;
}

}  // namespace tessary
