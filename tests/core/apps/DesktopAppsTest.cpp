#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/apps/DesktopApps.h"

namespace tessary {
namespace DesktopAppsTest {

namespace fs = std::filesystem;
using DesktopApps::App;
using DesktopApps::Kind;

void write(const fs::path& p, const std::string& text, bool executable = false) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    if (executable) fs::permissions(p, fs::perms::owner_all);
}

std::string entry(const std::string& name, const std::string& exec, const std::string& extra = "") {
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
        write(bin / "snap",
              "#!/bin/sh\ncase \"$1\" in\n"
              "  list) printf 'Name    Version  Rev  Tracking       Publisher  Notes\\n"
              "core22  2024     1380 latest/stable  canonical  base\\n"
              "editor  3.1      42   latest/stable  someone    -\\n' ;;\n"
              "esac\n",
              true);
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
        options.dataDirs = {home / ".local/share",
                            home / ".local/share/flatpak/exports/share",
                            root / "var/lib/flatpak/exports/share",
                            root / "usr/local/share",
                            root / "usr/share",
                            root / "var/lib/snapd/desktop"};
        options.currentDesktops = std::vector<std::string>{"GNOME"};

        const fs::path userApps = home / ".local/share/applications";
        const fs::path image = home / "Applications/Tool-1.0-x86_64.AppImage";
        write(image,
              "\x7f"
              "ELF\1\1\1\0AI\2 image body",
              true);
        write(userApps / "appimagekit-tool.desktop",
              entry("Tool", "\"" + image.string() + "\" %U", "Icon=appimagekit-tool\nStartupWMClass=ToolWin\n"));
        write(userApps / "gone.desktop", entry("Gone", home.string() + "/Downloads/Gone.AppImage"));
        write(userApps / "hidden-by-user.desktop", "[Desktop Entry]\nHidden=true\n");
        write(home / "Downloads/Viewer_2.3.AppImage",
              "\x7f"
              "ELF\1\1\1\0AI\2 other",
              true);
        write(home / "Downloads/notes.txt", "not an image");

        const fs::path userFlatpak = home / ".local/share/flatpak";
        write(userFlatpak / "exports/share/applications/org.example.Paint.desktop",
              entry("Paint", "/usr/bin/flatpak run --branch=stable --command=paint org.example.Paint @@u %U @@",
                    "X-Flatpak=org.example.Paint\nIcon=org.example.Paint\n"));
        write(userFlatpak / "exports/share/applications/org.example.Stale.desktop",
              entry("Stale", "/usr/bin/flatpak run org.example.Stale", "X-Flatpak=org.example.Stale\n"));
        write(userFlatpak / "app/org.example.Paint/current/active/files/bin/paint", std::string(5000, 'p'));
        write(root / "var/lib/flatpak/exports/share/applications/org.example.Term.desktop",
              entry("Terminal", "/usr/bin/flatpak run org.example.Term"));
        write(root / "var/lib/flatpak/app/org.example.Term/current/active/files/bin/term", std::string(100, 't'));

        write(root / "var/lib/snapd/desktop/applications/editor_editor.desktop",
              entry("Editor",
                    "env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/editor_editor.desktop "
                    "/snap/bin/editor %F"));
        write(root / "var/lib/snapd/snaps/editor_42.snap", std::string(9000, 's'));

        const fs::path sysApps = root / "usr/share/applications";
        write(sysApps / "hello.desktop", entry("Hello", "hello", "StartupWMClass=Hello-App\n"));
        write(sysApps / "calc.desktop", entry("Calc", "calc %f"));
        write(sysApps / "writer.desktop", entry("Writer", "writer"));
        write(sysApps / "settings-daemon.desktop", entry("Daemon", "daemon", "NoDisplay=true\n"));
        write(sysApps / "kde-only.desktop", entry("KdeTool", "kdetool", "OnlyShowIn=KDE;XFCE;\n"));
        write(sysApps / "not-gnome.desktop", entry("NotGnome", "ng", "NotShowIn=GNOME;\n"));
        write(sysApps / "hidden-by-user.desktop", entry("Hidden", "hidden"));
        write(sysApps / "link.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n");
        write(root / "usr/local/share/applications/own.desktop", entry("Own", "own"));
    }
    ~Fixture() { fs::remove_all(base); }

    std::string calls() const {
        std::ifstream in(base / "calls.log");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    App find(const std::vector<App>& apps, const std::string& id) const {
        const auto it = std::ranges::find(apps, id, &App::id);
        return it == apps.end() ? App{} : *it;
    }
};

TEST(DesktopAppsTest, InventoryTiesEachVisibleEntryToItsKind) {
    Fixture f("inventory");
    const std::vector<App> apps = DesktopApps::installedApps(f.env, f.options);

    struct Row {
        std::string name;
        Kind kind;
        std::string id;
        std::string version;
    };
    const std::vector<Row> expected = {
        {"Calc", Kind::debianPackage, "calc:amd64", "1.0"},
        {"Editor", Kind::snap, "editor", "3.1"},
        {"Hello", Kind::debianPackage, "hello", "2.10-3"},
        {"Paint", Kind::flatpak, "org.example.Paint", "1.2"},
        {"Terminal", Kind::flatpak, "org.example.Term", "0.9"},
        {"Tool", Kind::appImage, (f.home / "Applications/Tool-1.0-x86_64.AppImage").string(), ""},
        {"Viewer", Kind::appImage, (f.home / "Downloads/Viewer_2.3.AppImage").string(), ""},
    };
    ASSERT_EQ(apps.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(apps[i].name, expected[i].name);
        EXPECT_EQ(apps[i].kind, expected[i].kind);
        EXPECT_EQ(apps[i].id, expected[i].id);
        EXPECT_EQ(apps[i].version, expected[i].version);
    }

    const App paint = f.find(apps, "org.example.Paint");
    EXPECT_FALSE(paint.systemInstallation);
    EXPECT_EQ(paint.deployment, f.home / ".local/share/flatpak/app/org.example.Paint");
    EXPECT_GE(paint.size, 5000);
    EXPECT_TRUE(f.find(apps, "org.example.Term").systemInstallation);
    EXPECT_EQ(f.find(apps, "editor").deployment, f.root / "snap/editor");
    EXPECT_GE(f.find(apps, "editor").size, 9000);
    EXPECT_EQ(f.find(apps, "hello").size, 100 * 1024);
    EXPECT_EQ(f.find(apps, "hello").startupWMClass, "Hello-App");
    // The entries are asked about as the machine names them, not as the
    // fixture lays them out.
    EXPECT_NE(f.calls().find("/usr/share/applications/hello.desktop"), std::string::npos);
    EXPECT_EQ(f.calls().find(f.root.string() + "/usr"), std::string::npos);
}

TEST(DesktopAppsTest, MissingToolsGiveNoAppsOfTheirKind) {
    Fixture f("notools");
    for (auto& [name, path] : f.env.tools) path = f.bin / "absent";
    const std::vector<App> apps = DesktopApps::installedApps(f.env, f.options);
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_TRUE(std::ranges::all_of(apps, [](const App& a) { return a.kind == Kind::appImage; }));
}

TEST(DesktopAppsTest, EntryParsingAndVisibility) {
    EXPECT_EQ(DesktopApps::execArguments(R"(/opt/My\ App/run "a b" --x=%%y %U %f)"),
              (std::vector<std::string>{"/opt/My\\", "App/run", "a b", "--x=%y"}));
    EXPECT_EQ(DesktopApps::execArguments(R"("/opt/q \"x\"/bin" -p)"),
              (std::vector<std::string>{"/opt/q \"x\"/bin", "-p"}));
    EXPECT_FALSE(DesktopApps::parseEntry("[Other]\nType=Application\n"));
    auto e = DesktopApps::parseEntry("[Desktop Entry]\nType=Application\nOnlyShowIn=KDE;GNOME;\n");
    ASSERT_TRUE(e);
    EXPECT_TRUE(DesktopApps::isVisible(*e, {"ubuntu", "GNOME"}));
    EXPECT_FALSE(DesktopApps::isVisible(*e, {"XFCE"}));
    EXPECT_FALSE(DesktopApps::isVisible(*e, {}));
}

TEST(DesktopAppsTest, LeftoversForEachKindNeverTheSharedFolders) {
    Fixture f("leftovers");
    const std::vector<App> apps = DesktopApps::installedApps(f.env, f.options);
    const fs::path h = f.home;
    for (const fs::path& p :
         {h / ".config/org.example.Paint", h / ".var/app/org.example.Paint/config/x", h / ".cache/ToolWin/c",
          h / ".local/share/appimagekit-tool/d", h / ".config/Tool/settings", h / "snap/editor/42/x",
          h / ".config/editor/e", h / ".local/state/hello/s", h / ".config/hello-app/h",
          h / ".config/autostart/org.example.Paint.desktop", h / ".local/share/keyrings/login.keyring",
          h / ".config/mimeapps.list", h / ".config/unrelated/u"}) {
        write(p, "data");
    }

    const auto paths = [&](const std::string& id) {
        std::vector<std::string> out;
        for (const ResidueItem& item : DesktopApps::leftovers(f.find(apps, id), f.env)) {
            // A name other than the app's identity asks for a look first.
            out.push_back(fs::relative(item.url(), h).string() + (item.weakMatch ? " ?" : ""));
        }
        std::ranges::sort(out);
        return out;
    };
    EXPECT_EQ(paths("org.example.Paint"),
              (std::vector<std::string>{".config/org.example.Paint", ".var/app/org.example.Paint"}));
    EXPECT_EQ(paths((h / "Applications/Tool-1.0-x86_64.AppImage").string()),
              (std::vector<std::string>{".cache/ToolWin ?", ".config/Tool", ".local/share/appimagekit-tool ?"}));
    EXPECT_EQ(paths("editor"), (std::vector<std::string>{".config/editor", "snap/editor"}));
    EXPECT_EQ(paths("hello"), (std::vector<std::string>{".config/hello-app ?", ".local/state/hello"}));

    // Names that are the desktop's own never lead to its shared folders.
    App odd;
    odd.kind = Kind::debianPackage;
    odd.id = "autostart";
    odd.icon = "keyrings";
    odd.startupWMClass = "mimeapps.list";
    odd.execName = "applications";
    EXPECT_TRUE(DesktopApps::leftovers(odd, f.env).empty());
    EXPECT_TRUE(DesktopApps::dataNames(odd).empty());
}

TEST(DesktopAppsTest, RemovalCommandsPerKind) {
    Fixture f("removal");
    const std::vector<App> apps = DesktopApps::installedApps(f.env, f.options);
    const std::string flatpak = (f.bin / "flatpak").string();

    auto r = DesktopApps::removal(f.find(apps, "org.example.Paint"), f.env);
    EXPECT_EQ(r.command,
              (std::vector<std::string>{flatpak, "uninstall", "--user", "--noninteractive", "org.example.Paint"}));
    EXPECT_FALSE(r.needsAdmin);
    r = DesktopApps::removal(f.find(apps, "org.example.Term"), f.env);
    EXPECT_EQ(r.command,
              (std::vector<std::string>{flatpak, "uninstall", "--system", "--noninteractive", "org.example.Term"}));
    r = DesktopApps::removal(f.find(apps, "editor"), f.env);
    EXPECT_EQ(r.command, (std::vector<std::string>{(f.bin / "snap").string(), "remove", "editor"}));

    const fs::path image = f.home / "Applications/Tool-1.0-x86_64.AppImage";
    const fs::path icon = f.home / ".local/share/icons/hicolor/128x128/apps/appimagekit-tool.png";
    write(icon, "png");
    write(f.root / "usr/share/icons/hicolor/64x64/apps/appimagekit-tool.png", "system copy");
    r = DesktopApps::removal(f.find(apps, image.string()), f.env);
    EXPECT_TRUE(r.command.empty());
    EXPECT_EQ(r.trash,
              (std::vector<fs::path>{image, f.home / ".local/share/applications/appimagekit-tool.desktop", icon}));

    // The simulation shows hello alone; dpkg then removes that one package
    // or, should something have come to depend on it meanwhile, nothing.
    r = DesktopApps::removal(f.find(apps, "hello"), f.env);
    EXPECT_EQ(r.command, (std::vector<std::string>{(f.bin / "dpkg").string(), "--remove", "hello"}));
    EXPECT_NE(f.calls().find("apt-get -s remove hello"), std::string::npos);
    EXPECT_TRUE(r.needsAdmin);
    EXPECT_FALSE(r.managedBySystem);
    // Removing calc would take its plugins too: left to the package manager.
    r = DesktopApps::removal(f.find(apps, "calc:amd64"), f.env);
    EXPECT_TRUE(r.command.empty());
    EXPECT_TRUE(r.managedBySystem);
    EXPECT_EQ(DesktopApps::removalTextKey(Kind::debianPackage, r), "uninstall.removal.managedBySystem");
    EXPECT_NE(f.calls().find("apt-get -s remove calc:amd64"), std::string::npos);
    EXPECT_EQ(f.calls().find("apt-get remove"), std::string::npos);
}

TEST(DesktopAppsTest, RemovalRunsTheKindsToolOnlyOnceTheAppHasQuit) {
    using Outcome = DesktopApps::RemovalOutcome::Kind;
    Fixture f("remove");
    const std::vector<App> apps = DesktopApps::installedApps(f.env, f.options);
    const App paint = f.find(apps, "org.example.Paint");
    const auto plan = DesktopApps::removal(paint, f.env);
    bool running = true;
    DesktopApps::RemovalActions actions;
    actions.isRunning = [&] { return running; };

    EXPECT_EQ(DesktopApps::remove(paint, plan, actions).kind, Outcome::running);
    EXPECT_EQ(f.calls().find("flatpak uninstall"), std::string::npos);
    EXPECT_TRUE(fs::exists(paint.deployment));
    running = false;
    EXPECT_EQ(DesktopApps::remove(paint, plan, actions).kind, Outcome::removed);
    EXPECT_NE(f.calls().find("flatpak uninstall --user --noninteractive org.example.Paint"), std::string::npos);
    EXPECT_FALSE(fs::exists(paint.deployment));

    // The system installation's tool run leaves the app in place: no success.
    const App term = f.find(apps, "org.example.Term");
    EXPECT_EQ(DesktopApps::remove(term, DesktopApps::removal(term, f.env), actions).kind, Outcome::failed);

    const App calc = f.find(apps, "calc:amd64");
    EXPECT_EQ(DesktopApps::remove(calc, DesktopApps::removal(calc, f.env), actions).kind, Outcome::notOffered);
    const App hello = f.find(apps, "hello");
    std::vector<std::string> privileged;
    EXPECT_EQ(DesktopApps::remove(hello, DesktopApps::removal(hello, f.env), actions).kind, Outcome::refused);
    actions.admin = [&](const std::vector<std::string>& command) -> std::optional<bool> {
        privileged = command;
        return true;
    };
    EXPECT_EQ(DesktopApps::remove(hello, DesktopApps::removal(hello, f.env), actions).kind, Outcome::removed);
    EXPECT_EQ(privileged, (std::vector<std::string>{(f.bin / "dpkg").string(), "--remove", "hello"}));

    const App tool = f.find(apps, (f.home / "Applications/Tool-1.0-x86_64.AppImage").string());
    const auto toolPlan = DesktopApps::removal(tool, f.env);
    std::vector<fs::path> trashed;
    actions.trash = [](const fs::path&) { return false; };
    auto outcome = DesktopApps::remove(tool, toolPlan, actions);
    EXPECT_EQ(outcome.kind, Outcome::failed);
    EXPECT_EQ(outcome.notTrashed, toolPlan.trash);
    actions.trash = [&](const fs::path& p) {
        trashed.push_back(p);
        return true;
    };
    outcome = DesktopApps::remove(tool, toolPlan, actions);
    EXPECT_EQ(outcome.kind, Outcome::removed);
    EXPECT_EQ(trashed, toolPlan.trash);
    ASSERT_EQ(trashed.size(), 2u);
}

TEST(DesktopAppsTest, IconsComeFromTheHicolorThemeBetween64And256Pixels) {
    Fixture f("icons");
    const std::vector<App> apps = DesktopApps::installedApps(f.env, f.options);
    const fs::path exports = f.home / ".local/share/flatpak/exports/share/icons/hicolor";
    for (const char* size : {"32x32", "64x64", "128x128", "512x512", "scalable"}) {
        write(exports / size / "apps" / (std::string("org.example.Paint") + (size[0] == 's' ? ".svg" : ".png")), "i");
    }
    EXPECT_EQ(DesktopApps::iconFiles(f.find(apps, "org.example.Paint"), f.options.dataDirs),
              (std::vector<fs::path>{exports / "128x128/apps/org.example.Paint.png",
                                     exports / "64x64/apps/org.example.Paint.png",
                                     exports / "scalable/apps/org.example.Paint.svg"}));
    App traversal;
    traversal.icon = "../../secret";
    EXPECT_TRUE(DesktopApps::iconFiles(traversal, f.options.dataDirs).empty());
}

TEST(DesktopAppsTest, RunningAppsPerKind) {
    Fixture f("running");
    const std::vector<App> apps = DesktopApps::installedApps(f.env, f.options);
    const std::set<std::string> flatpaks = DesktopApps::runningFlatpaks(f.env);
    EXPECT_EQ(flatpaks, (std::set<std::string>{"org.example.Term"}));
    const fs::path proc = f.base / "proc";
    const fs::path image = f.home / "Downloads/Viewer_2.3.AppImage";
    write(proc / "100/environ", std::string("HOME=/x\0APPIMAGE=", 17) + image.string() + std::string("\0", 1));
    fs::create_symlink("/tmp/.mount_Viewer/AppRun", proc / "100/exe");
    fs::create_directories(proc / "200");
    fs::create_symlink("/snap/editor/42/usr/bin/editor", proc / "200/exe");
    write(proc / "self/environ", "");

    EXPECT_TRUE(DesktopApps::isRunning(f.find(apps, "org.example.Term"), flatpaks, proc));
    EXPECT_FALSE(DesktopApps::isRunning(f.find(apps, "org.example.Paint"), flatpaks, proc));
    EXPECT_TRUE(DesktopApps::isRunning(f.find(apps, image.string()), flatpaks, proc));
    EXPECT_TRUE(DesktopApps::isRunning(f.find(apps, "editor"), flatpaks, proc));
    EXPECT_FALSE(DesktopApps::isRunning(f.find(apps, (f.home / "Applications/Tool-1.0-x86_64.AppImage").string()),
                                        flatpaks, proc));
}

}  // namespace DesktopAppsTest
}  // namespace tessary
