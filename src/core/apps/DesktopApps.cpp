#include "core/apps/DesktopApps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "core/apps/UninstallScanner.h"
#include "core/apps/UninstallScannerSupport.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"

namespace tessary {
namespace fs = std::filesystem;
using namespace std::string_view_literals;

namespace {

template <class Range, class T>
bool contains(const Range& range, const T& value) {
    return std::ranges::find(range, value) != std::ranges::end(range);
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return std::string(s);
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A desktop-entry list value ("GNOME;KDE;"), also used for the colon list of
// $XDG_CURRENT_DESKTOP.
std::vector<std::string> splitList(std::string_view value, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : value) {
        if (c == sep) {
            if (!cur.empty()) out.push_back(trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!trim(cur).empty()) out.push_back(trim(cur));
    return out;
}

std::vector<std::string> fields(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The tool's output when it ran to its end in time; exit status 1 is allowed
// where the tool uses it for "some of the names were unknown".
std::optional<std::string> runTool(const fs::path& tool, std::vector<std::string> arguments,
                                   std::chrono::milliseconds timeout, std::stop_token stop, bool allowStatusOne) {
    if (tool.empty()) return std::nullopt;
    ProcessRunner::Request request;
    request.executable = tool;
    request.arguments = std::move(arguments);
    request.timeout = timeout;
    request.killGrace = std::chrono::milliseconds(500);
    request.maxOutputBytes = 16u << 20;
    request.setEnvironment = {{"LC_ALL", "C"}};
    auto result = ProcessRunner::run(request, stop);
    if (!result || result->signal != 0 || result->timedOut || result->cancelled || result->outputTruncated) {
        return std::nullopt;
    }
    if (result->exitCode != 0 && !(allowStatusOne && result->exitCode == 1)) return std::nullopt;
    return std::move(result->standardOutput);
}

// The program an Exec line runs, past "env" and its assignments.
std::vector<std::string> programArguments(std::string_view exec) {
    std::vector<std::string> args = DesktopApps::execArguments(exec);
    std::size_t i = 0;
    if (i < args.size() && Paths::lastComponent(args[i]) == "env") {
        ++i;
        while (i < args.size() && (args[i].find('=') != std::string::npos || args[i].starts_with("-"))) ++i;
    }
    return {args.begin() + static_cast<std::ptrdiff_t>(i), args.end()};
}

std::string snapNameOf(const DesktopApps::DesktopEntry& entry) {
    if (!entry.snapName.empty()) return entry.snapName;
    const auto args = programArguments(entry.exec);
    if (args.empty() || !args[0].starts_with("/snap/bin/")) return {};
    const std::string base = Paths::lastComponent(args[0]);
    return base.substr(0, base.find('.'));
}

std::string flatpakIDOf(const DesktopApps::DesktopEntry& entry) {
    if (!entry.flatpakID.empty()) return entry.flatpakID;
    const auto args = programArguments(entry.exec);
    if (args.empty() || Paths::lastComponent(args[0]) != "flatpak") return {};
    auto run = std::ranges::find(args, "run");
    if (run == args.end()) return {};
    for (auto it = run + 1; it != args.end(); ++it) {
        if (!it->starts_with("-") && !it->starts_with("@@")) return *it;
    }
    return {};
}

// A package name as Debian allows it, with an optional ":arch"; nothing
// else reaches the removal's command line.
bool isDebianPackageName(std::string_view name) {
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

bool endsWithAppImage(std::string_view name) { return lower(name).ends_with(".appimage"); }

std::string appImageName(const fs::path& image) {
    std::string stem = image.filename().string();
    if (endsWithAppImage(stem)) stem.resize(stem.size() - 9);
    // "Tool-1.2.3-x86_64" reads as "Tool".
    for (std::size_t i = 1; i + 1 < stem.size(); ++i) {
        if ((stem[i] == '-' || stem[i] == '_') && std::isdigit(static_cast<unsigned char>(stem[i + 1]))) {
            return stem.substr(0, i);
        }
    }
    return stem;
}

std::int64_t fileSize(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

void collectEntries(const fs::path& folder, const std::string& prefix, int depth,
                    std::vector<DesktopApps::DesktopEntry>& out) {
    std::vector<fs::path> kids = UninstallScannerSupport::children(folder);
    std::ranges::sort(kids);
    for (const fs::path& kid : kids) {
        const std::string name = kid.filename().string();
        std::error_code ec;
        if (fs::is_directory(kid, ec)) {
            if (depth < 3) collectEntries(kid, prefix + name + "-", depth + 1, out);
            continue;
        }
        if (!name.ends_with(".desktop")) continue;
        if (auto entry = DesktopApps::readEntry(kid, prefix + name)) out.push_back(std::move(*entry));
    }
}

}  // namespace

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

std::optional<DesktopApps::DesktopEntry> DesktopApps::parseEntry(std::string_view text) {
    DesktopEntry entry;
    bool inGroup = false;
    bool found = false;
    for (const std::string& raw : splitLines(text)) {
        const std::string line = trim(raw);
        if (line.empty() || line.starts_with("#")) continue;
        if (line.starts_with("[")) {
            inGroup = line == "[Desktop Entry]";
            found = found || inGroup;
            continue;
        }
        if (!inGroup) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(std::string_view(line).substr(0, eq));
        const std::string value = trim(std::string_view(line).substr(eq + 1));
        if (key == "Type")
            entry.type = value;
        else if (key == "Name")
            entry.name = value;
        else if (key == "Exec")
            entry.exec = value;
        else if (key == "Icon")
            entry.icon = value;
        else if (key == "StartupWMClass")
            entry.startupWMClass = value;
        else if (key == "X-Flatpak")
            entry.flatpakID = value;
        else if (key == "X-SnapInstanceName")
            entry.snapName = value;
        else if (key == "NoDisplay")
            entry.noDisplay = value == "true";
        else if (key == "Hidden")
            entry.hidden = value == "true";
        else if (key == "OnlyShowIn")
            entry.onlyShowIn = splitList(value, ';');
        else if (key == "NotShowIn")
            entry.notShowIn = splitList(value, ';');
    }
    if (!found) return std::nullopt;
    return entry;
}

std::optional<DesktopApps::DesktopEntry> DesktopApps::readEntry(const Path& file, std::string desktopID) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    text.resize(256 * 1024);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    auto entry = parseEntry(text);
    if (!entry) return std::nullopt;
    entry->file = file;
    entry->desktopID = std::move(desktopID);
    return entry;
}

std::vector<std::string> DesktopApps::execArguments(std::string_view exec) {
    std::vector<std::string> out;
    std::string cur;
    bool inWord = false;
    bool quoted = false;
    bool fieldCode = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) {
                cur += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                cur += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (inWord && !(fieldCode && cur.empty())) out.push_back(cur);
            cur.clear();
            inWord = fieldCode = false;
            continue;
        }
        inWord = true;
        if (c == '"') {
            quoted = true;
        } else if (c == '%' && i + 1 < exec.size()) {
            const char code = exec[++i];
            if (code == '%')
                cur += '%';
            else
                fieldCode = true;
        } else {
            cur += c;
        }
    }
    if (inWord && !(fieldCode && cur.empty())) out.push_back(cur);
    return out;
}

bool DesktopApps::isVisible(const DesktopEntry& entry, const std::vector<std::string>& currentDesktops) {
    if (entry.type != "Application" || entry.noDisplay || entry.hidden) return false;
    const auto shown = [&](const std::vector<std::string>& list) {
        return std::ranges::any_of(currentDesktops, [&](const std::string& d) { return contains(list, d); });
    };
    if (!entry.onlyShowIn.empty() && !shown(entry.onlyShowIn)) return false;
    return !shown(entry.notShowIn);
}

bool DesktopApps::isAppImage(const Path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return false;
    if (endsWithAppImage(file.filename().string())) return true;
    std::ifstream in(file, std::ios::binary);
    char head[11] = {};
    in.read(head, sizeof head);
    return in.gcount() == sizeof head && head[0] == 0x7f && std::string_view(head + 1, 3) == "ELF" && head[8] == 'A' &&
           head[9] == 'I' && head[10] == 0x02;
}

std::vector<DesktopApps::Path> DesktopApps::defaultDataDirs(const Environment& env) {
    std::vector<Path> dirs;
    dirs.push_back(env.dataHome.empty() ? env.home / ".local/share" : env.dataHome);
    dirs.push_back(env.home / ".local/share/flatpak/exports/share");
    dirs.push_back(env.underRoot("/var/lib/flatpak/exports/share"));
    const char* xdg = std::getenv("XDG_DATA_DIRS");
    std::vector<std::string> system =
        splitList(xdg != nullptr && *xdg != '\0' ? xdg : "/usr/local/share:/usr/share", ':');
    for (const std::string& d : system) {
        if (!d.starts_with("/")) continue;
        const Path p = env.underRoot(d);
        if (!contains(dirs, p)) dirs.push_back(p);
    }
    const Path snapDir = env.underRoot("/var/lib/snapd/desktop");
    if (!contains(dirs, snapDir)) dirs.push_back(snapDir);
    return dirs;
}

std::vector<DesktopApps::App> DesktopApps::installedApps(const Environment& env, const Options& options,
                                                         std::stop_token stop) {
    const std::vector<Path> dataDirs = options.dataDirs.empty() ? defaultDataDirs(env) : options.dataDirs;
    std::vector<std::string> desktops;
    if (options.currentDesktops) {
        desktops = *options.currentDesktops;
    } else if (const char* cur = std::getenv("XDG_CURRENT_DESKTOP"); cur != nullptr) {
        desktops = splitList(cur, ':');
    }

    // The first entry of a desktop ID decides: a hidden copy in the home
    // folder hides the system's.
    std::vector<DesktopEntry> entries;
    std::set<std::string> seen;
    for (const Path& dir : dataDirs) {
        std::vector<DesktopEntry> found;
        collectEntries(dir / "applications", "", 0, found);
        for (DesktopEntry& e : found) {
            if (!seen.insert(e.desktopID).second) continue;
            if (isVisible(e, desktops)) entries.push_back(std::move(e));
        }
    }

    const auto fromEntry = [](Kind kind, const DesktopEntry& e) {
        App app;
        app.kind = kind;
        app.name = e.name.empty() ? Paths::stem(e.desktopID) : e.name;
        app.desktopFile = e.file;
        app.icon = e.icon;
        app.startupWMClass = e.startupWMClass;
        const auto args = programArguments(e.exec);
        if (!args.empty()) app.execName = Paths::lastComponent(args[0]);
        return app;
    };

    std::vector<App> out;
    std::set<std::string> ids;
    std::vector<const DesktopEntry*> unclaimed;

    // Flatpak: the installed apps and their installations, from the tool.
    std::map<std::string, std::pair<bool, std::string>> flatpaks;  // ID -> (system, version)
    if (auto list = runTool(env.tool("flatpak"), {"list", "--app", "--columns=application,installation,version"},
                            options.toolTimeout, stop, false)) {
        for (const std::string& line : splitLines(*list)) {
            const auto cols = splitList(line, '\t');
            if (cols.size() >= 2) flatpaks[cols[0]] = {cols[1] == "system", cols.size() > 2 ? cols[2] : ""};
        }
    }
    // Snap: name -> (version, revision).
    std::map<std::string, std::pair<std::string, std::string>> snaps;
    if (auto list = runTool(env.tool("snap"), {"list"}, options.toolTimeout, stop, false)) {
        const auto rows = splitLines(*list);
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const auto cols = fields(rows[i]);
            if (cols.size() >= 3) snaps[cols[0]] = {cols[1], cols[2]};
        }
    }

    const Path home = env.home;
    for (const DesktopEntry& e : entries) {
        if (stop.stop_requested()) return out;
        if (const std::string id = flatpakIDOf(e); !id.empty()) {
            const auto it = flatpaks.find(id);
            if (it == flatpaks.end() || !ids.insert("flatpak:" + id).second) continue;
            App app = fromEntry(Kind::flatpak, e);
            app.id = id;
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
            app.size = fileSize(env.underRoot("/var/lib/snapd/snaps/" + name + "_" + it->second.second + ".snap"));
            out.push_back(std::move(app));
            continue;
        }
        const auto args = programArguments(e.exec);
        if (!args.empty() && args[0].starts_with("/")) {
            const Path image = args[0].starts_with(home.string()) ? Path(args[0]) : env.underRoot(args[0]);
            if (endsWithAppImage(args[0]) || isAppImage(image)) {
                // An entry left behind by an image that was deleted is no app.
                if (!isAppImage(image) || !ids.insert("appimage:" + image.string()).second) continue;
                App app = fromEntry(Kind::appImage, e);
                app.id = image.string();
                app.deployment = image;
                app.size = fileSize(image);
                out.push_back(std::move(app));
                continue;
            }
        }
        unclaimed.push_back(&e);
    }

    // AppImages without an entry, where users keep them.
    for (const Path& dir : {home / "Applications", home / ".local/bin", home / "Downloads"}) {
        std::vector<Path> kids = UninstallScannerSupport::children(dir);
        std::ranges::sort(kids);
        for (const Path& kid : kids) {
            if (!endsWithAppImage(kid.filename().string()) || !isAppImage(kid)) continue;
            if (!ids.insert("appimage:" + kid.string()).second) continue;
            App app;
            app.kind = Kind::appImage;
            app.id = kid.string();
            app.name = appImageName(kid);
            app.deployment = kid;
            app.execName = kid.filename().string();
            app.size = fileSize(kid);
            out.push_back(std::move(app));
        }
    }

    // Debian: the packages owning the remaining entries, asked in one call.
    const Path dpkg = env.tool("dpkg-query");
    if (!unclaimed.empty() && !dpkg.empty()) {
        std::vector<std::string> args = {"-S"};
        std::map<std::string, const DesktopEntry*> byPath;
        for (const DesktopEntry* e : unclaimed) {
            const std::string p = UninstallScanner::rootRelative(e->file.string(), env);
            if (!p.starts_with("/") || Paths::isAtOrBelow(e->file.string(), home.string())) continue;
            byPath[p] = e;
            args.push_back(p);
        }
        std::map<std::string, const DesktopEntry*> packages;  // package -> entry
        std::vector<std::string> order;
        if (auto owners = byPath.empty() ? std::nullopt : runTool(dpkg, args, options.toolTimeout, stop, true)) {
            for (const std::string& line : splitLines(*owners)) {
                if (line.starts_with("diversion ")) continue;
                const auto sep = line.find(": ");
                if (sep == std::string::npos) continue;
                const auto it = byPath.find(line.substr(sep + 2));
                if (it == byPath.end()) continue;
                const auto owners = splitList(line.substr(0, sep), ',');
                // An entry two packages claim is not one package's to remove.
                if (owners.size() != 1) continue;
                const std::string pkg = owners[0];
                auto [pos, inserted] = packages.emplace(pkg, it->second);
                if (inserted) order.push_back(pkg);
                // Of a package's entries, the one named like it names it.
                else if (Paths::stem(it->second->desktopID) == pkg.substr(0, pkg.find(':')))
                    pos->second = it->second;
            }
        }
        std::map<std::string, std::pair<std::string, std::int64_t>> details;
        if (!order.empty()) {
            std::vector<std::string> wargs = {"-W", "-f=${Package}\t${Version}\t${Installed-Size}\n"};
            wargs.insert(wargs.end(), order.begin(), order.end());
            if (auto w = runTool(dpkg, wargs, options.toolTimeout, stop, true)) {
                for (const std::string& line : splitLines(*w)) {
                    const auto cols = splitList(line, '\t');
                    if (cols.size() < 3) continue;
                    std::int64_t kib = std::strtoll(cols[2].c_str(), nullptr, 10);
                    details[cols[0]] = {cols[1], kib * 1024};
                }
            }
        }
        for (const std::string& pkg : order) {
            App app = fromEntry(Kind::debianPackage, *packages[pkg]);
            app.id = pkg;
            const std::string bare = pkg.substr(0, pkg.find(':'));
            auto d = details.find(pkg);
            if (d == details.end()) d = details.find(bare);
            if (d != details.end()) {
                app.version = d->second.first;
                app.size = d->second.second;
            }
            out.push_back(std::move(app));
        }
    }

    for (App& app : out) {
        if (const auto icons = iconFiles(app, dataDirs); !icons.empty()) app.iconFile = icons.front();
    }
    std::ranges::stable_sort(out, [](const App& a, const App& b) {
        const std::string la = lower(a.name);
        const std::string lb = lower(b.name);
        return la != lb ? la < lb : a.id < b.id;
    });
    return out;
}

// ---- leftovers ---------------------------------------------------------------

bool DesktopApps::isSharedDesktopName(std::string_view name) {
    static const std::set<std::string, std::less<>> shared = {"applications",
                                                              "autostart",
                                                              "mimeapps.list",
                                                              "keyrings",
                                                              "icons",
                                                              "fonts",
                                                              "mime",
                                                              "menus",
                                                              "desktop-directories",
                                                              "Trash",
                                                              "flatpak",
                                                              "snap",
                                                              "systemd",
                                                              "dconf",
                                                              "gtk-2.0",
                                                              "gtk-3.0",
                                                              "gtk-4.0",
                                                              "pulse",
                                                              "recently-used.xbel",
                                                              "user-dirs.dirs",
                                                              "user-dirs.locale",
                                                              "fontconfig",
                                                              "environment.d",
                                                              "gnome-shell",
                                                              "kwalletd",
                                                              "xdg-desktop-portal",
                                                              "thumbnails",
                                                              "sounds",
                                                              "themes",
                                                              "backgrounds",
                                                              "gvfs-metadata",
                                                              "nautilus",
                                                              "tracker3",
                                                              "evolution",
                                                              "ibus",
                                                              "session",
                                                              "sessions",
                                                              "dbus-1",
                                                              "pipewire",
                                                              "wireplumber",
                                                              "Tessary",
                                                              "tessary"};
    return shared.contains(name);
}

namespace {

// The name the app's kind knows it by: the Flatpak ID, the snap or package
// name, the AppImage's name.
std::string identityName(const DesktopApps::App& app) {
    if (app.kind == DesktopApps::Kind::appImage) return appImageName(app.deployment);
    return app.id.substr(0, app.id.find(':'));
}

}  // namespace

std::vector<std::string> DesktopApps::dataNames(const App& app) {
    static const std::set<std::string, std::less<>> generic = {
        "env",   "sh",       "bash",     "dash", "python",  "python3",  "perl",       "ruby",
        "node",  "java",     "mono",     "wine", "flatpak", "snap",     "sudo",       "pkexec",
        "gio",   "xdg-open", "electron", "exec", "run",     "launcher", "app",        "bin",
        "share", "lib",      "usr",      "opt",  "local",   "default",  "application"};
    std::vector<std::string> out;
    const auto add = [&](std::string name) {
        if (name.size() < 3 || name.find('/') != std::string::npos || name.starts_with(".")) return;
        if (generic.contains(lower(name)) || isSharedDesktopName(name)) return;
        if (!contains(out, name)) out.push_back(std::move(name));
    };
    add(identityName(app));
    add(app.startupWMClass);
    if (app.kind != Kind::appImage) add(app.execName);
    if (!app.icon.empty() && !app.icon.starts_with("/")) add(app.icon);
    if (app.desktopFile) add(Paths::stem(app.desktopFile->filename().string()));
    return out;
}

std::vector<ResidueItem> DesktopApps::leftovers(const App& app, const Environment& env) {
    const std::vector<std::string> names = dataNames(app);
    std::set<std::string> lowered;
    for (const std::string& n : names) lowered.insert(lower(n));

    struct Folder {
        Path path;
        ResidueKind kind;
    };
    const Path home = env.home;
    const std::vector<Folder> folders = {
        {home / ".config", ResidueKind::preferences},
        {env.dataHome.empty() ? home / ".local/share" : env.dataHome, ResidueKind::appSupport},
        {env.stateHome.empty() ? home / ".local/state" : env.stateHome, ResidueKind::savedState},
        {env.cacheHome.empty() ? home / ".cache" : env.cacheHome, ResidueKind::caches},
    };
    std::vector<ResidueItem> out;
    std::set<std::string> taken;
    // Only the identity names an app's data for sure; a window class, icon
    // or program name is shared often enough to want a look first.
    const std::string strong = lower(identityName(app));
    const auto add = [&](const Path& p, ResidueKind kind) {
        const std::string key = UninstallScannerSupport::standardized(p);
        if (!UninstallScannerSupport::lstatOf(p) || !taken.insert(key).second) return;
        const auto [size, files] = UninstallScanner::directorySize(p);
        ResidueItem::Options options;
        options.weakMatch = kind != ResidueKind::containers && lower(p.filename().string()) != strong;
        out.emplace_back(p, kind, size, files, "desktop entry", std::move(options));
    };
    for (const Folder& f : folders) {
        std::vector<Path> kids = UninstallScannerSupport::children(f.path);
        std::ranges::sort(kids);
        for (const Path& kid : kids) {
            const std::string name = kid.filename().string();
            if (isSharedDesktopName(name)) continue;
            if (lowered.contains(lower(name))) add(kid, f.kind);
        }
    }
    const bool plainID = !app.id.empty() && !app.id.starts_with(".") && app.id.find('/') == std::string::npos;
    if (app.kind == Kind::flatpak && plainID) {
        add(home / ".var/app" / app.id, ResidueKind::containers);
    }
    if (app.kind == Kind::snap && plainID) {
        add(home / "snap" / app.id, ResidueKind::containers);
    }
    return out;
}

// ---- removal -----------------------------------------------------------------

std::string DesktopApps::removalTextKey(Kind kind, const Removal& removal) {
    if (removal.managedBySystem) return "uninstall.removal.managedBySystem";
    return "uninstall.removal." + std::string(rawValue(kind));
}

std::vector<std::string> DesktopApps::simulatedRemovals(std::string_view aptOutput) {
    std::vector<std::string> out;
    for (const std::string& line : splitLines(aptOutput)) {
        if (!line.starts_with("Remv ") && !line.starts_with("Purg ")) continue;
        const auto cols = fields(line);
        if (cols.size() >= 2) out.push_back(cols[1]);
    }
    return out;
}

DesktopApps::Removal DesktopApps::removal(const App& app, const Environment& env, std::stop_token stop) {
    Removal r;
    switch (app.kind) {
        case Kind::flatpak: {
            const Path tool = env.tool("flatpak");
            if (tool.empty()) {
                r.managedBySystem = true;
                break;
            }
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
        case Kind::appImage: {
            r.trash.push_back(app.deployment);
            // Only the user's own entry and icons go with the image: the
            // system's copies belong to whoever installed them.
            const Path dataHome = env.dataHome.empty() ? env.home / ".local/share" : env.dataHome;
            if (app.desktopFile && Paths::isAtOrBelow(app.desktopFile->string(), dataHome.string())) {
                r.trash.push_back(*app.desktopFile);
            }
            for (Path& icon : iconFiles(app, {dataHome})) {
                if (Paths::isAtOrBelow(icon.string(), dataHome.string())) r.trash.push_back(std::move(icon));
            }
            break;
        }
        case Kind::debianPackage: {
            const Path apt = env.tool("apt-get");
            r.managedBySystem = true;
            if (apt.empty() || !isDebianPackageName(app.id)) break;
            const auto sim = runTool(apt, {"-s", "remove", app.id}, std::chrono::seconds(60), stop, false);
            if (!sim) break;
            const std::vector<std::string> gone = simulatedRemovals(*sim);
            const std::string bare = app.id.substr(0, app.id.find(':'));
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

DesktopApps::RemovalOutcome DesktopApps::remove(const App& app, const Removal& removal, const RemovalActions& actions,
                                                std::stop_token stop) {
    using K = RemovalOutcome::Kind;
    RemovalOutcome out;
    if (removal.managedBySystem) {
        out.kind = K::notOffered;
        return out;
    }
    if (actions.isRunning && actions.isRunning()) {
        out.kind = K::running;
        return out;
    }
    if (app.kind == Kind::appImage) {
        for (std::size_t i = 0; i < removal.trash.size(); ++i) {
            const Path& p = removal.trash[i];
            if (actions.trash && actions.trash(p)) {
                out.trashed.push_back(p);
            } else if (i == 0) {
                // The image stayed: its entry and icons stay with it.
                out.notTrashed = removal.trash;
                out.kind = K::failed;
                return out;
            } else {
                out.notTrashed.push_back(p);
            }
        }
        out.kind = K::removed;
        return out;
    }
    if (removal.command.empty()) return out;
    if (removal.needsAdmin) {
        if (!actions.admin) {
            out.kind = K::refused;
            return out;
        }
        const std::optional<bool> ran = actions.admin(removal.command);
        if (!ran) {
            out.kind = K::refused;
            return out;
        }
        out.kind = *ran ? K::removed : K::failed;
        return out;
    }
    ProcessRunner::Request request;
    request.executable = removal.command.front();
    request.arguments.assign(removal.command.begin() + 1, removal.command.end());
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

namespace {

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

constexpr std::string_view kStatusMark = "removal-status ";

}  // namespace

std::string DesktopApps::adminScript(const std::vector<std::string>& command) {
    std::string script = "LC_ALL=C\nexport LC_ALL\n";
    for (std::size_t i = 0; i < command.size(); ++i) {
        if (i > 0) script += ' ';
        script += shellQuoted(command[i]);
    }
    script += " </dev/null >&2\n";
    script += "echo \"" + std::string(kStatusMark) + "$?\"\n";
    return script;
}

bool DesktopApps::adminScriptSucceeded(std::string_view output) {
    for (const std::string& line : splitLines(output)) {
        if (trim(line) == std::string(kStatusMark) + "0") return true;
    }
    return false;
}

LocalApp DesktopApps::localApp(const App& app, bool running) {
    LocalApp out;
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

std::vector<DesktopApps::Path> DesktopApps::iconFiles(const App& app, const std::vector<Path>& dataDirs) {
    std::vector<Path> out;
    if (app.icon.empty()) return out;
    if (app.icon.starts_with("/")) {
        if (UninstallScannerSupport::exists(app.icon)) out.emplace_back(app.icon);
        return out;
    }
    if (app.icon.find('/') != std::string::npos) return out;
    static const std::vector<std::string> sizes = {"256x256", "192x192", "128x128", "96x96",
                                                   "72x72",   "64x64",   "scalable"};
    for (const Path& dir : dataDirs) {
        for (const std::string& size : sizes) {
            for (const char* ext : {".png", ".svg"}) {
                const Path p = dir / "icons/hicolor" / size / "apps" / (app.icon + ext);
                if (UninstallScannerSupport::exists(p)) out.push_back(p);
            }
        }
    }
    return out;
}

// ---- running -----------------------------------------------------------------

std::set<std::string> DesktopApps::runningFlatpaks(const Environment& env, std::stop_token stop) {
    std::set<std::string> out;
    if (auto ps =
            runTool(env.tool("flatpak"), {"ps", "--columns=application"}, std::chrono::seconds(10), stop, false)) {
        for (const std::string& line : splitLines(*ps)) {
            if (std::string id = trim(line); !id.empty()) out.insert(std::move(id));
        }
    }
    return out;
}

namespace {

// Whether the process at `proc` (a /proc/PID folder) belongs to the app; a
// Flatpak's processes are known only to its tool.
bool belongsTo(const DesktopApps::App& app, const fs::path& proc) {
    using Kind = DesktopApps::Kind;
    std::error_code ec;
    const std::string exe = fs::read_symlink(proc / "exe", ec).string();
    switch (app.kind) {
        case Kind::snap:
            return !ec && Paths::isAtOrBelow(exe, "/snap/" + app.id);
        case Kind::debianPackage:
            return !ec && !app.execName.empty() && Paths::lastComponent(exe) == app.execName &&
                   exe.starts_with("/usr/");
        case Kind::appImage: {
            std::ifstream in(proc / "environ", std::ios::binary);
            const std::string want = "APPIMAGE=" + app.deployment.string();
            for (std::string var; std::getline(in, var, '\0');) {
                if (var == want) return true;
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
    if (text.empty() || text.size() > 9 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoi(std::string(text));
}

std::vector<int> processFolders(const fs::path& procRoot, const DesktopApps::App& app) {
    std::vector<int> out;
    for (const fs::path& proc : UninstallScannerSupport::children(procRoot)) {
        const auto pid = processNumber(proc.filename().string());
        if (pid && belongsTo(app, proc)) out.push_back(*pid);
    }
    return out;
}

}  // namespace

std::vector<int> DesktopApps::processIDs(const App& app, const Environment& env, const Path& procRoot,
                                         std::stop_token stop) {
    if (app.kind != Kind::flatpak) return processFolders(procRoot, app);
    std::vector<int> out;
    const auto ps = runTool(env.tool("flatpak"), {"ps", "--columns=pid,child-pid,application"},
                            std::chrono::seconds(10), stop, false);
    if (!ps) return out;
    for (const std::string& line : splitLines(*ps)) {
        const auto cols = fields(line);
        if (cols.size() < 3 || cols[2] != app.id) continue;
        // The sandbox and the app inside it, as the host numbers them.
        for (std::size_t i = 0; i < 2; ++i) {
            const auto pid = processNumber(cols[i]);
            if (pid && *pid > 1 && !contains(out, *pid)) out.push_back(*pid);
        }
    }
    return out;
}

bool DesktopApps::isRunning(const App& app, const std::set<std::string>& runningFlatpaks, const Path& procRoot) {
    if (app.kind == Kind::flatpak) return runningFlatpaks.contains(app.id);
    return !processFolders(procRoot, app).empty();
}

}  // namespace tessary
