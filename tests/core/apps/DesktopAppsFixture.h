/*
 * Builds a throwaway machine for the app tests: a home folder, a system root and shell scripts
 * that stand in for the package tools. The constructor lays everything out and points env and
 * options at it, so a test can call installedApps() right away and add or overwrite files first
 * where it needs to. Some entries are there to be left out of the listing, which the inventory
 * test relies on. Most scripts append their arguments to one log that calls() reads back. The
 * destructor deletes the whole tree.
 */
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/apps/DesktopApps.h"

namespace tessary {
namespace DesktopAppsFixture {

namespace fs = std::filesystem;
using DesktopApps::App;
using DesktopApps::Kind;

// Creates missing parent folders and replaces an existing file. The temporary stream is closed at
// the end of its statement, so a script is no longer open for writing when its mode is set and it
// is later run.
inline void write(const fs::path& p, const std::string& text, bool executable = false) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    if (executable) fs::permissions(p, fs::perms::owner_all);
}

// Extra keys land in the main group, ahead of the action group, and must end with a newline or the
// next group header would be glued to them. The translated name and the action's own Name and Exec
// are decoys: a parser that ignores groups or locales would pick up "Anders", "New" or "ignored".
inline std::string entry(const std::string& name, const std::string& exec, const std::string& extra = "") {
    return "# comment\n[Desktop Entry]\nType=Application\nName=" + name + "\nName[de]=Anders\nExec=" + exec + "\n" +
           extra + "[Desktop Action new]\nName=New\nExec=ignored\n";
}

// A home folder and a system root with desktop entries of every kind, and
// fake tools that print what the real ones print on such a machine and log
// how they were called.
struct Fixture {
    fs::path base;
    fs::path home;
    fs::path root;
    fs::path bin;
    Environment env;
    DesktopApps::Options options;

    explicit Fixture(const std::string& name) {
        // The process id keeps test processes running side by side apart; within one process, each
        // fixture alive at the same time needs its own name.
        base = fs::temp_directory_path() / ("tessary-desktopapps-" + name + "-" + std::to_string(::getpid()));
        fs::remove_all(base);
        home = base / "home";
        root = base / "root";
        bin = base / "bin";
        env.home = home;
        env.systemRoot = root;
        env.dataHome = home / ".local/share";
        env.cacheHome = home / ".cache";
        env.stateHome = home / ".local/state";
        const fs::path log = base / "calls.log";
        // In "uninstall --user --noninteractive <id>" the id is the fourth argument, hence $4. The
        // script deletes only below the home folder, so uninstalling the system app Term exits
        // without error yet leaves its deployment in place.
        write(bin / "flatpak",
              "#!/bin/sh\necho \"flatpak $*\" >> '" + log.string() +
                  "'\n"
                  "case \"$1\" in\n"
                  "  list) printf 'org.example.Paint\\tuser\\t1.2\\norg.example.Term\\tsystem\\t0.9\\n' ;;\n"
                  "  ps) printf 'org.example.Term\\n' ;;\n"
                  "  uninstall) rm -rf '" +
                  (home / ".local/share/flatpak/app").string() +
                  "/'\"$4\" ;;\n"
                  "esac\n",
              true);
        // Prints a header row and a base snap besides the editor, and neither may be listed as an
        // app. Calls to this tool are not logged.
        write(bin / "snap",
              "#!/bin/sh\ncase \"$1\" in\n"
              "  list) printf 'Name    Version  Rev  Tracking       Publisher  Notes\\n"
              "core22  2024     1380 latest/stable  canonical  base\\n"
              "editor  3.1      42   latest/stable  someone    -\\n' ;;\n"
              "esac\n",
              true);
        // With -S it answers for three entries, one of them owned by two packages, and exits with
        // 1 because own.desktop has no owner; the answers it did print still have to be used.
        // Otherwise it prints name, version and size in KiB.
        write(bin / "dpkg-query",
              "#!/bin/sh\necho \"dpkg-query $*\" >> '" + log.string() +
                  "'\n"
                  "if [ \"$1\" = -S ]; then\n"
                  "  echo 'hello: /usr/share/applications/hello.desktop'\n"
                  "  echo 'office-common, office-writer: /usr/share/applications/writer.desktop'\n"
                  "  echo 'calc:amd64: /usr/share/applications/calc.desktop'\n"
                  "  echo 'dpkg-query: no path found matching pattern /usr/local/share/applications/own.desktop' "
                  ">&2\n"
                  "  exit 1\n"
                  "fi\n"
                  "printf 'hello\\t2.10-3\\t100\\ncalc\\t1.0\\t20\\n'\n",
              true);
        // Called as "apt-get -s remove <package>", so the package is $3. Hello would go alone,
        // while calc would take calc-plugins with it.
        write(bin / "apt-get",
              "#!/bin/sh\necho \"apt-get $*\" >> '" + log.string() +
                  "'\n"
                  "echo 'Reading package lists...'\n"
                  "echo 'The following packages will be REMOVED:'\n"
                  "if [ \"$3\" = hello ]; then echo 'Remv hello [2.10-3]'; fi\n"
                  "if [ \"$3\" = calc:amd64 ]; then echo 'Remv calc [1.0]'; echo 'Remv calc-plugins [1.0]'; fi\n",
              true);
        write(bin / "dpkg", "#!/bin/sh\necho \"dpkg $*\" >> '" + log.string() + "'\n", true);
        env.tools = {{"dpkg", bin / "dpkg"},
                     {"flatpak", bin / "flatpak"},
                     {"snap", bin / "snap"},
                     {"dpkg-query", bin / "dpkg-query"},
                     {"apt-get", bin / "apt-get"}};
        // The user's folder comes first, so hidden-by-user.desktop there hides the system entry
        // with the same file name.
        options.dataDirs = {home / ".local/share",
                            home / ".local/share/flatpak/exports/share",
                            root / "var/lib/flatpak/exports/share",
                            root / "usr/local/share",
                            root / "usr/share",
                            root / "var/lib/snapd/desktop"};
        // Decides on the entries limited by desktop: kde-only is not meant for GNOME and not-gnome
        // excludes it, so neither is listed.
        options.currentDesktops = std::vector<std::string>{"GNOME"};

        const fs::path userApps = home / ".local/share/applications";
        const fs::path image = home / "Applications/Tool-1.0-x86_64.AppImage";
        // The literal is split after \x7f because a hex escape takes in every hex digit that
        // follows, and the E of ELF is one.
        write(image,
              "\x7f"
              "ELF\1\1\1\0AI\2 image body",
              true);
        write(userApps / "appimagekit-tool.desktop",
              entry("Tool", "\"" + image.string() + "\" %U", "Icon=appimagekit-tool\nStartupWMClass=ToolWin\n"));
        // Names an image that does not exist, so there is no app to list.
        write(userApps / "gone.desktop", entry("Gone", home.string() + "/Downloads/Gone.AppImage"));
        write(userApps / "hidden-by-user.desktop", "[Desktop Entry]\nHidden=true\n");
        // No desktop entry belongs to this image; it is found by its place in Downloads, and its
        // name, Viewer, comes from the file name.
        write(home / "Downloads/Viewer_2.3.AppImage",
              "\x7f"
              "ELF\1\1\1\0AI\2 other",
              true);
        write(home / "Downloads/notes.txt", "not an image");

        const fs::path userFlatpak = home / ".local/share/flatpak";
        write(userFlatpak / "exports/share/applications/org.example.Paint.desktop",
              entry("Paint", "/usr/bin/flatpak run --branch=stable --command=paint org.example.Paint @@u %U @@",
                    "X-Flatpak=org.example.Paint\nIcon=org.example.Paint\n"));
        // An exported entry whose app has no deployment and is missing from what flatpak list
        // prints, so it must not be listed.
        write(userFlatpak / "exports/share/applications/org.example.Stale.desktop",
              entry("Stale", "/usr/bin/flatpak run org.example.Stale", "X-Flatpak=org.example.Stale\n"));
        write(userFlatpak / "app/org.example.Paint/current/active/files/bin/paint", std::string(5000, 'p'));
        // Has no X-Flatpak key, so the app's id can only come from the Exec line.
        write(root / "var/lib/flatpak/exports/share/applications/org.example.Term.desktop",
              entry("Terminal", "/usr/bin/flatpak run org.example.Term"));
        write(root / "var/lib/flatpak/app/org.example.Term/current/active/files/bin/term", std::string(100, 't'));

        // The program stands behind env and a variable assignment, so the first word of Exec does
        // not name it.
        write(root / "var/lib/snapd/desktop/applications/editor_editor.desktop",
              entry("Editor",
                    "env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/editor_editor.desktop "
                    "/snap/bin/editor %F"));
        // Revision 42 matches the Rev column of the fake snap list; this file gives the editor its
        // size.
        write(root / "var/lib/snapd/snaps/editor_42.snap", std::string(9000, 's'));

        const fs::path sysApps = root / "usr/share/applications";
        write(sysApps / "hello.desktop", entry("Hello", "hello", "StartupWMClass=Hello-App\n"));
        write(sysApps / "calc.desktop", entry("Calc", "calc %f"));
        // Two packages claim this entry in the fake answer, so it belongs to no single one and is
        // not listed.
        write(sysApps / "writer.desktop", entry("Writer", "writer"));
        write(sysApps / "settings-daemon.desktop", entry("Daemon", "daemon", "NoDisplay=true\n"));
        write(sysApps / "kde-only.desktop", entry("KdeTool", "kdetool", "OnlyShowIn=KDE;XFCE;\n"));
        write(sysApps / "not-gnome.desktop", entry("NotGnome", "ng", "NotShowIn=GNOME;\n"));
        write(sysApps / "hidden-by-user.desktop", entry("Hidden", "hidden"));
        write(sysApps / "link.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n");
        write(root / "usr/local/share/applications/own.desktop", entry("Own", "own"));
    }
    ~Fixture() { fs::remove_all(base); }

    // dpkg-query answers that each system entry below usr/share/applications
    // (file name, no ".desktop") belongs to its package, and gives each
    // package version 1.0 and 10 KiB.
    void packages(const std::vector<std::pair<std::string, std::string>>& entryOwners) {
        // Must run before the listing, as it replaces the script and with it the answers for hello
        // and calc. The pair {"x11-apps", "xclock"} gives the owner line "x11-apps:
        // /usr/share/applications/xclock.desktop"; a package with two entries gets its details
        // line twice. The new script logs nothing.
        std::string owners;
        std::string details;
        for (const auto& [package, file] : entryOwners) {
            owners += "  echo '" + package + ": /usr/share/applications/" + file + ".desktop'\n";
            details += package + "\\t1.0\\t10\\n";
        }
        write(bin / "dpkg-query",
              "#!/bin/sh\nif [ \"$1\" = -S ]; then\n" + owners + "  exit 0\nfi\nprintf '" + details + "'\n", true);
    }

    // Returns everything logged since construction, the listing's own calls included; with no log
    // yet, the result is empty.
    std::string calls() const {
        std::ifstream in(base / "calls.log");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Returns a copy, or a default App when no id matches, so a missing app shows up as empty
    // fields in the caller's checks.
    App find(const std::vector<App>& apps, const std::string& id) const {
        const auto it = std::ranges::find(apps, id, &App::id);
        return it == apps.end() ? App{} : *it;
    }
};

}  // namespace DesktopAppsFixture
}  // namespace tessary
