/*
 * Matches the entries of the XDG folders and the hidden entries of the home against the names an
 * installed app goes by. dataNames gathers the app's names, ownedNames the surer ones of the other
 * installed apps, and find walks the folders, where a name of another app, of the desktop or of
 * this program outweighs a match. What passes is located, measured, searched for private data and
 * pinned by device and inode. Folder names are compared in lower case, so the name tables here
 * must be written in lower case too. A Flatpak's or snap's own folder is added last, straight from
 * the app's ID.
 */
#include "core/apps/DesktopAppLeftovers.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "core/apps/DesktopAppFiles.h"
#include "core/apps/DesktopAppSupport.h"
#include "core/apps/UninstallScanner.h"
#include "core/apps/UninstallScannerSupport.h"
#include "core/support/ProtectedFolders.h"
#include "platform/Paths.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using DesktopAppSupport::lower;

// Cuts the extension, then one architecture suffix, then everything from the first '-' or '_' that
// a digit follows. "Tool-1.2.3-x86_64.AppImage" becomes "Tool-1.2.3-x86_64", then "Tool-1.2.3",
// then "Tool"; a name without a version, such as "My-Tool", comes back whole.
std::string appImageName(const fs::path& image) {
    std::string stem = image.filename().string();
    // The ending is tested on a lowered copy and cut from the original, so the result keeps its
    // case; 9 is the length of ".appimage".
    if (lower(stem).ends_with(".appimage")) stem.resize(stem.size() - 9);
    // An architecture is no part of the name, and the digits of "x86_64"
    // would otherwise read as the start of a version.
    for (const std::string_view arch : {"x86_64", "x86-64", "amd64", "aarch64", "arm64", "armhf", "i686", "i386"}) {
        const std::string low = lower(stem);
        // At least one character must remain before the separator: "-arm64" has 6 characters,
        // which is not more than 5 + 1, so it is left as it is.
        if (low.size() > arch.size() + 1 && low.ends_with(arch)) {
            const char sep = low[low.size() - arch.size() - 1];
            if (sep == '-' || sep == '_' || sep == '.') {
                stem.resize(stem.size() - arch.size() - 1);
                break;
            }
        }
    }
    // "Tool-1.2.3-x86_64" reads as "Tool".
    for (std::size_t i = 1; i + 1 < stem.size(); ++i) {
        if ((stem[i] == '-' || stem[i] == '_') && std::isdigit(static_cast<unsigned char>(stem[i + 1]))) {
            // The search starts at index 1, so the name returned here has at least one character.
            return stem.substr(0, i);
        }
    }
    return stem;
}

// The names that identify an installed app: what its own leftovers go by
// for sure.
std::set<std::string> ownedNames(const DesktopApp& app) {
    // StartupWMClass, program and icon names are left out, since different apps may well share
    // them. Nothing is filtered for being short or generic as in dataNames: these names only keep
    // folders from being offered, they never lead to one.
    std::set<std::string> out;
    if (const std::string id = DesktopAppLeftovers::identityName(app); !id.empty()) out.insert(lower(id));
    if (app.desktopFile) out.insert(lower(Paths::stem(app.desktopFile->filename().native())));
    // A vendor's folder is shared by the vendor's apps.
    for (const std::string& family : app.familyNames) out.insert(lower(family));
    return out;
}

// Names in a folder that hold what a browser or mail client keeps of the
// user: cookies, saved passwords and keys, the profile's settings, mail.
bool isPrivateName(const std::string& name) {
    // Names are matched whole and after lowering, so "Login Data" is found as "login data".
    // Mailbox files differ in their first part and are known by their ending instead.
    static const std::set<std::string, std::less<>> names = {
        "cookies",        "cookies.sqlite", "logins.json", "key4.db", "key3.db", "login data", "prefs.js",
        "signons.sqlite", "cert9.db",       "web data",    "maildir", "mbox",    "imapmail",   "inbox"};
    const std::string n = lower(name);
    return names.contains(n) || n.ends_with(".mbox") || n.ends_with(".msf");
}

// Whether the folder holds a browser's or mail client's profile somewhere in
// its first levels. The walk never follows a link and looks at a bounded
// number of entries: a folder too large to read through is judged by what
// was seen.
bool holdsPrivateData(const fs::path& folder) {
    // Errors are reported through ec rather than thrown; one that occurs while opening or
    // advancing ends the loop.
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    std::size_t seen = 0;
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Entries up to the 50,000th are looked at; the next one ends the walk.
        if (++seen > 50'000) break;
        if (isPrivateName(it->path().filename().string())) return true;
        // Direct children have depth 0, so five levels are looked at and entries at depth 4 are
        // not entered. For ~/.mozilla, firefox/<profile>/cookies.sqlite lies at depth 2 and is
        // found.
        if (it.depth() >= 4) it.disable_recursion_pending();
    }
    return false;
}

// Hidden folders of the home that belong to the home as a whole or to the
// XDG folders: no app's name leads to them.
bool isSharedHomeName(std::string_view name) {
    // The name comes without its leading dot, so ".config" is looked up as "config". The desktop's
    // shared names count here as well, which covers ".ssh" and ".gnupg".
    static const std::set<std::string, std::less<>> shared = {"config", "cache",   "local",  "var",
                                                              "pki",    "profile", "bashrc", "xdg"};
    return shared.contains(lower(name)) || DesktopAppLeftovers::isSharedDesktopName(name);
}

}  // namespace

// An AppImage has its name worked out from the image's file name. For the other kinds the ID is
// cut at a colon, so a package "tool:amd64" gives "tool"; without a colon find returns npos and
// substr keeps the whole ID.
std::string DesktopAppLeftovers::identityName(const DesktopApp& app) {
    if (app.kind == DesktopAppKind::appImage) return appImageName(app.deployment);
    return app.id.substr(0, app.id.find(':'));
}

bool DesktopAppLeftovers::isSharedDesktopName(std::string_view name) {
    // These names are used twice: dataNames drops them, so they are not searched for, and find
    // skips them while walking. A new entry must be in lower case ("trash" for the folder
    // "Trash"), or it will never match.
    static const std::set<std::string, std::less<>> shared = {"applications",
                                                              "autostart",
                                                              "mimeapps.list",
                                                              "keyrings",
                                                              "icons",
                                                              "fonts",
                                                              "mime",
                                                              "menus",
                                                              "desktop-directories",
                                                              "trash",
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
                                                              "kdeglobals",
                                                              "plasma-workspace",
                                                              "kde.org",
                                                              "xfce4",
                                                              "mesa_shader_cache",
                                                              "qtshadercache",
                                                              "gstreamer-1.0",
                                                              "gnome-settings-daemon",
                                                              "goa-1.0",
                                                              "applications-merged",
                                                              "xsettingsd",
                                                              "kwinrc",
                                                              "glib-2.0",
                                                              "at-spi",
                                                              "ssh",
                                                              "gnupg",
                                                              "bin",
                                                              "nvidia",
                                                              "vulkan"};
    return shared.contains(lower(name));
}

bool DesktopAppLeftovers::isOwnName(std::string_view name) {
    const std::string n = lower(name);
    // The settings ("Morvanta/Tessary.conf" in the config folder), the data
    // folders, the logs ("Morvanta" in the state folder) and the caches,
    // whose names carry their format's version.
    static const std::set<std::string, std::less<>> own = {"morvanta", "tessary", lower(TESSARY_BUNDLE_ID)};
    // The bundle ID is lowered when the set is built, so it can be met by the lowered name.
    if (own.contains(n)) return true;
    // Only the start is compared, so a cache folder of any format version is recognised as this
    // program's own.
    for (std::string_view versioned : {"photothumbnails-v", "videofingerprints-v"}) {
        if (n.starts_with(versioned)) return true;
    }
    return false;
}

std::vector<std::string> DesktopAppLeftovers::dataNames(const DesktopApp& app) {
    // Words that name an interpreter, a launcher or a common folder rather than one app. An entry
    // that starts through "env" or "python3" would otherwise claim a folder of that name.
    static const std::set<std::string, std::less<>> generic = {
        "env",   "sh",       "bash",     "dash", "python",  "python3",  "perl",       "ruby",
        "node",  "java",     "mono",     "wine", "flatpak", "snap",     "sudo",       "pkexec",
        "gio",   "xdg-open", "electron", "exec", "run",     "launcher", "app",        "bin",
        "share", "lib",      "usr",      "opt",  "local",   "default",  "application"};
    std::vector<std::string> out;
    const auto add = [&](std::string name) {
        // Names under three characters say too little to identify an app. A slash would lead out
        // of the folder searched, and a leading dot would allow ".." or a hidden name.
        if (name.size() < 3 || name.find('/') != std::string::npos || name.starts_with(".")) return;
        if (generic.contains(lower(name)) || isSharedDesktopName(name) || isOwnName(name)) return;
        // Keeps the order of the calls below and drops exact repeats. "Tool" and "tool" may both
        // stay; find lowers them into one.
        if (std::ranges::find(out, name) == out.end()) out.push_back(std::move(name));
    };
    // The identity passes the same filters as the rest, so a package named "python3" yields no
    // identity name to search for.
    add(identityName(app));
    add(app.startupWMClass);
    if (app.kind != DesktopAppKind::appImage) add(app.execName);
    // An Icon that starts with a slash is a file path, not a name.
    if (!app.icon.empty() && !app.icon.starts_with("/")) add(app.icon);
    if (app.desktopFile) add(Paths::stem(app.desktopFile->filename().string()));
    for (const std::string& family : app.familyNames) add(family);
    return out;
}

std::vector<ResidueItem> DesktopAppLeftovers::find(const DesktopApp& app, const Environment& env,
                                                   const std::vector<DesktopApp>& installed) {
    // Lowered once here, so each folder entry below needs just one lookup.
    std::set<std::string> wanted;
    for (const std::string& n : dataNames(app)) wanted.insert(lower(n));
    // Another app's names are that app's, even where they are this one's
    // too (two AppImages of one program share their settings).
    std::set<std::string> others;
    for (const DesktopApp& other : installed) {
        // The list may contain the app itself, whose names must not count as another's. Kind and
        // ID are compared together, as a snap and a package may bear the same ID.
        if (other.kind == app.kind && other.id == app.id) continue;
        others.merge(ownedNames(other));
    }

    struct Folder {
        fs::path path;
        ResidueKind kind;
    };
    const fs::path home = env.home;
    // The order matters when two of these are the same folder: the item is listed once, with the
    // kind of the folder that comes first.
    const std::vector<Folder> folders = {
        {home / ".config", ResidueKind::preferences},
        {DesktopAppFiles::dataHome(env), ResidueKind::appSupport},
        {env.inHome(".local/state"), ResidueKind::savedState},
        {env.inHome(".cache"), ResidueKind::caches},
    };
    // A folder variable set to the home, the system root or a user folder
    // must not make "etc" or "Documents" an app's leftover.
    const ProtectedFolders protectedFolders = ProtectedFolders::of(env);
    std::vector<ResidueItem> out;
    std::set<std::string> taken;
    const std::string strong = lower(identityName(app));
    // Each candidate goes through here, and the order of the checks counts: protected paths, links
    // and repeats are turned away before the costly measuring and the search for private data.
    const auto add = [&](const fs::path& folder, const std::string& name, ResidueKind kind) {
        const fs::path p = folder / name;
        if (protectedFolders.covers(p)) return;
        // The folder being walked is the sole place allowed, so the entry must lie below it and be
        // reached from its anchor without a link.
        const auto located = DesktopAppFiles::locate(p, {{DesktopAppFiles::anchorFor(env.home, folder), folder}});
        // A link or a special file is nobody's data folder.
        if (!located || !(located->isRegular() || S_ISDIR(located->status.st_mode))) return;
        // The insert fails when the same path was already taken, so nothing is listed or counted
        // twice.
        if (!taken.insert(UninstallScannerSupport::standardized(p)).second) return;
        const auto [size, files] = UninstallScanner::directorySize(p);
        ResidueItem::Options options;
        const std::string bare = lower(folder == home && name.starts_with(".") ? name.substr(1) : name);
        // A weak match is one by a name other than the identity. For a Flatpak "org.example.Tool"
        // with StartupWMClass "Tool", ~/.config/Tool is weak and ~/.config/org.example.Tool is
        // not. The home's entries are compared without their dot, and a container folder is never
        // weak, since it is found by the full ID.
        options.weakMatch = kind != ResidueKind::containers && bare != strong;
        // Cookies, passwords, keys and mail are never preselected, whoever's
        // they are: offered for a look, marked.
        options.sensitive = S_ISDIR(located->status.st_mode) && holdsPrivateData(p);
        const FileIdentity id = located->identity();
        // Device and inode as text, such as "2049:77" for inode 77 on device 2049. They come from
        // the status locate took, so they tell this very entry from a later one at the same path.
        options.identity = std::to_string(id.device) + ":" + std::to_string(id.inode);
        out.emplace_back(p, kind, size, files, "desktop entry", std::move(options));
    };
    for (const Folder& f : folders) {
        if (protectedFolders.covers(f.path)) continue;
        std::vector<fs::path> kids = UninstallScannerSupport::children(f.path);
        // Directory order is arbitrary; sorting keeps the result in the same order from run to
        // run.
        std::ranges::sort(kids);
        for (const fs::path& kid : kids) {
            const std::string name = kid.filename().string();
            const std::string key = lower(name);
            // The exclusions come before the match, so a name that both this app and another go by
            // is not offered. The original name, not the lowered key, is passed on, because the
            // path must match the disk exactly.
            if (isSharedDesktopName(name) || isOwnName(name) || others.contains(key)) continue;
            if (wanted.contains(key)) add(f.path, name, f.kind);
        }
    }
    // Programs that predate the XDG folders keep theirs hidden in the home
    // (~/.mozilla, ~/.vscode).
    std::vector<fs::path> hidden = UninstallScannerSupport::children(home);
    std::ranges::sort(hidden);
    for (const fs::path& kid : hidden) {
        const std::string name = kid.filename().string();
        // Needs a dot and at least one character after it, so the key below is never empty.
        if (name.size() < 2 || !name.starts_with(".")) continue;
        const std::string key = lower(name.substr(1));
        if (isSharedHomeName(key) || isOwnName(key) || others.contains(key)) continue;
        if (wanted.contains(key)) add(home, name, ResidueKind::appSupport);
    }
    // The ID becomes a path component below. An empty one would name the parent folder with every
    // app's data, and a leading dot or a slash could lead elsewhere.
    const bool plainID = !app.id.empty() && !app.id.starts_with(".") && app.id.find('/') == std::string::npos;
    // Added without consulting the wanted or the other apps' names, as the folder bears the ID
    // itself. When it does not exist, locate finds nothing and no item is added.
    if (app.kind == DesktopAppKind::flatpak && plainID) add(home / ".var/app", app.id, ResidueKind::containers);
    if (app.kind == DesktopAppKind::snap && plainID) add(home / "snap", app.id, ResidueKind::containers);
    return out;
}

}  // namespace tessary
