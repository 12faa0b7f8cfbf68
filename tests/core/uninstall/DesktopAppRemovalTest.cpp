#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "UninstallFixture.h"
#include "core/apps/DesktopApps.h"
#include "core/apps/UninstallScanner.h"
#include "core/uninstall/AppQuitter.h"
#include "core/uninstall/ProcessAppHandle.h"
#include "core/uninstall/UninstallExecution.h"
#include "support/TempDir.h"

extern char** environ;

namespace tessary {
namespace DesktopAppRemovalTest {

namespace fs = std::filesystem;
using Outcome = DesktopAppRemoval::Outcome::Kind;

std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What lies in the user's Trash now, by name.
std::vector<std::string> trashedNames() {
    std::vector<std::string> out;
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data == nullptr) return out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(data) / "Trash/files", ec)) {
        out.push_back(e.path().filename().string());
    }
    return out;
}

bool inTrash(const fs::path& p) {
    const auto names = trashedNames();
    return std::ranges::find(names, p.filename().string()) != names.end();
}

// A home folder and a system root with one app of each kind, their data,
// and fake flatpak, snap, dpkg-query, apt-get and dpkg tools that print what
// the real ones print and log how they were called. The Flatpak app runs
// while the file "running" names a live process.
struct Fixture {
    test::TempDir t;
    fs::path home = t / "home";
    fs::path root = t / "root";
    fs::path log = t / "calls.log";
    Environment env;

    Fixture() {
        env.home = home;
        env.systemRoot = root;
        env.dataHome = home / ".local/share";
        env.cacheHome = home / ".cache";
        env.stateHome = home / ".local/state";
        const std::string logged = "echo \"$(basename \"$0\") $*\" >> '" + log.string() + "'\n";
        const std::string deployments = (home / ".local/share/flatpak/app").string();
        const std::string running = (t / "running").string();
        env.tools["flatpak"] =
            test::writeScript(t / "bin/flatpak",
                              "case \"$1\" in\n"
                              "  list) printf 'org.example.Paint\\tuser\\t1.2\\n' ;;\n"
                              "  ps) p=$(cat '" +
                                  running +
                                  "' 2>/dev/null)\n"
                                  "      s=$(sed 's/^.*) //' /proc/\"$p\"/stat 2>/dev/null | cut -c1)\n"
                                  "      if [ -n \"$p\" ] && [ -n \"$s\" ] && [ \"$s\" != Z ]; then\n"
                                  "        if [ \"$2\" = --columns=application ]; then echo org.example.Paint;\n"
                                  "        else printf '%s\\t%s\\torg.example.Paint\\n' \"$p\" \"$p\"; fi\n"
                                  "      fi ;;\n"
                                  "  uninstall) " +
                                  logged + "    rm -rf '" + deployments +
                                  "'/\"$4\" ;;\n"
                                  "esac");
        env.tools["snap"] = test::writeScript(t / "bin/snap",
                                              "case \"$1\" in\n"
                                              "  list) printf 'Name Version Rev Tracking Publisher Notes\\n"
                                              "editor 3.1 42 latest/stable someone -\\n' ;;\n"
                                              "  remove) " +
                                                  logged + "    rm -rf '" + (root / "snap").string() +
                                                  "'/\"$2\" ;;\n"
                                                  "esac");
        env.tools["dpkg-query"] = test::writeScript(t / "bin/dpkg-query",
                                                    "if [ \"$1\" = -S ]; then\n"
                                                    "  echo 'hello: /usr/share/applications/hello.desktop'\n"
                                                    "  echo 'calc: /usr/share/applications/calc.desktop'\n"
                                                    "  exit 0\n"
                                                    "fi\n"
                                                    "printf 'hello\\t2.10-3\\t100\\ncalc\\t1.0\\t20\\n'");
        env.tools["apt-get"] =
            test::writeScript(t / "bin/apt-get", logged +
                                                     "[ \"$3\" = hello ] && echo 'Remv hello [2.10-3]'\n"
                                                     "[ \"$3\" = calc ] && echo 'Remv calc [1.0]' && "
                                                     "echo 'Remv calc-plugins [1.0]'\n"
                                                     "exit 0");
        // dpkg refuses while the file "depended" exists, as it does when an
        // installed package depends on the one to remove.
        env.tools["dpkg"] =
            test::writeScript(t / "bin/dpkg", logged + "if [ -e '" + (t / "depended").string() +
                                                  "' ]; then echo 'dpkg: dependency problems prevent removal of "
                                                  "hello' >&2; exit 1; fi\nexit 0");

        const auto entry = [&](const fs::path& file, const std::string& name, const std::string& exec,
                               const std::string& extra = "") {
            t.write(fs::relative(file, t.path()).string(),
                    "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra);
        };
        const fs::path flatpakApps = home / ".local/share/flatpak/exports/share/applications";
        entry(flatpakApps / "org.example.Paint.desktop", "Paint", "/usr/bin/flatpak run org.example.Paint",
              "X-Flatpak=org.example.Paint\nIcon=org.example.Paint\n");
        t.write("home/.local/share/flatpak/app/org.example.Paint/current/active/files/bin/paint", "binary");
        entry(root / "var/lib/snapd/desktop/applications/editor_editor.desktop", "Editor", "/snap/bin/editor %F",
              "X-SnapInstanceName=editor\n");
        t.write("root/snap/editor/42/meta/snap.yaml", "name: editor");
        t.write("home/Applications/Tool-1.0-x86_64.AppImage", std::string("\x7f") + "ELF\1\1\1\0AI\2 image body");
        entry(home / ".local/share/applications/appimagekit-tool.desktop", "Tool",
              (home / "Applications/Tool-1.0-x86_64.AppImage").string() + " %U", "Icon=appimagekit-tool\n");
        t.write("home/.local/share/icons/hicolor/128x128/apps/appimagekit-tool.png", "png");
        entry(root / "usr/share/applications/hello.desktop", "Hello", "/usr/bin/hello");
        entry(root / "usr/share/applications/calc.desktop", "Calc", "/usr/bin/calc");

        // Their data.
        t.write("home/.var/app/org.example.Paint/config/settings", "paint settings");
        t.write("home/.config/org.example.Paint/prefs", "prefs");
        t.write("home/snap/editor/42/state", "editor state");
        t.write("home/.config/Tool/tool.conf", "tool");
        t.write("home/.cache/hello/cache.bin", "cache");
        t.write("home/.config/autostart/tool.desktop", "shared folder");
    }

    std::vector<LocalApp> apps() const { return UninstallScanner::desktopApps(env); }

    LocalApp app(const std::string& name) const {
        for (const LocalApp& a : apps()) {
            if (a.name == name) return a;
        }
        ADD_FAILURE() << "no app " << name;
        return {};
    }

    std::string calls() const { return readAll(log); }

    // `atHandOver` runs right before each file goes to the Trash, with its path.
    UninstallExecution::Dependencies deps(const std::function<void(const fs::path&)>& atHandOver = {}) const {
        UninstallExecution::Dependencies d;
        d.home = home;
        d.desktopRemover = [this, atHandOver](const DesktopApp& app) {
            return UninstallExecution::removeDesktopApp(
                app, env,
                [](const std::vector<std::string>& command) {
                    return UninstallExecution::runPrivileged(command, UnprivilegedShellRunner());
                },
                atHandOver);
        };
        d.itemTrasher = [this, atHandOver](const ResidueItem& item) {
            return UninstallExecution::trashItem(item, home, [&] {
                if (atHandOver) atHandOver(item.url());
            });
        };
        // A bundle's ways never serve a desktop app.
        d.bundleRemover = [](const fs::path&) {
            ADD_FAILURE() << "bundle removal";
            return UninstallExecution::BundleRemoval{};
        };
        d.itemDeleter = [](const fs::path&) {
            ADD_FAILURE() << "permanent deletion";
            return false;
        };
        return d;
    }

    // Scans the app and uninstalls everything that may be picked.
    UninstallExecution::Report uninstall(const LocalApp& app,
                                         const std::function<void(const fs::path&)>& atHandOver = {}) const {
        std::vector<ResidueItem> picked;
        for (auto& r : UninstallScanner::scanResidues(app, env)) {
            if (r.canDelete()) picked.push_back(std::move(r));
        }
        return UninstallExecution::run(picked, app, deps(atHandOver));
    }
};

std::vector<std::string> paths(const UninstallExecution::Report& r, const std::string& method) {
    std::vector<std::string> out;
    for (const auto& i : r.items) {
        if (i.method == method) out.push_back(i.path);
    }
    std::ranges::sort(out);
    return out;
}

// Regular files below `folder`, the folder itself when it is one.
std::int64_t filesIn(const fs::path& folder) {
    if (fs::is_regular_file(fs::symlink_status(folder))) return 1;
    std::int64_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

// The totals of an uninstall tell what went, not what was picked: an
// AppImage's entry and icon go to the Trash with the image and its data
// folders, and each counts.
TEST(DesktopAppRemoval, TheUninstallerCountsWhatItMoved) {
    Fixture f;
    f.t.write("home/.config/Tool/more/state.json", "{}");
    f.t.write("home/.local/share/Tool/library.db", "db");
    f.t.write("home/.cache/Tool/blob", "b");
    const LocalApp tool = f.app("Tool");
    std::vector<ResidueItem> picked;
    for (auto& r : UninstallScanner::scanResidues(tool, f.env)) {
        if (r.canDelete()) picked.push_back(std::move(r));
    }
    const std::vector<fs::path> along = {f.home / ".local/share/applications/appimagekit-tool.desktop",
                                         f.home / ".local/share/icons/hicolor/128x128/apps/appimagekit-tool.png"};
    std::int64_t files = 0;
    std::vector<fs::path> going = along;
    for (const auto& r : picked) going.push_back(r.url());
    for (const auto& p : going) files += filesIn(p);
    ASSERT_GE(files, 7);

    const auto report = UninstallExecution::run(picked, tool, f.deps());
    EXPECT_TRUE(report.failed.empty());
    for (const auto& p : going) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    EXPECT_EQ(report.items.size(), going.size());
    EXPECT_EQ(report.fileCount, files);
}

TEST(DesktopAppRemoval, EachKindGoesThroughItsToolAndItsDataToTheTrash) {
    Fixture f;
    ASSERT_EQ(f.apps().size(), 5u);

    // Flatpak: the tool with the installation's switch; the deployment is
    // gone, the data in the Trash.
    const LocalApp paint = f.app("Paint");
    auto report = f.uninstall(paint);
    EXPECT_NE(f.calls().find("flatpak uninstall --user --noninteractive org.example.Paint"), std::string::npos);
    EXPECT_FALSE(fs::exists(paint.url));
    // Told as the package its tool removed, never as a file deleted.
    EXPECT_EQ(paths(report, "uninstall"), (std::vector<std::string>{paint.url.string()}));
    EXPECT_EQ(report.items.front().name, "org.example.Paint");
    EXPECT_TRUE(paths(report, "delete").empty());
    EXPECT_EQ(paths(report, "trash"), (std::vector<std::string>{(f.home / ".config/org.example.Paint").string(),
                                                                (f.home / ".var/app/org.example.Paint").string()}));
    EXPECT_FALSE(fs::exists(f.home / ".var/app/org.example.Paint"));
    EXPECT_TRUE(inTrash(f.home / ".var/app/org.example.Paint"));
    EXPECT_TRUE(report.failed.empty());

    // Snap: "snap remove NAME"; ~/snap/<name> to the Trash.
    report = f.uninstall(f.app("Editor"));
    EXPECT_NE(f.calls().find("snap remove editor"), std::string::npos);
    EXPECT_FALSE(fs::exists(f.root / "snap/editor"));
    EXPECT_FALSE(fs::exists(f.home / "snap/editor"));
    EXPECT_EQ(paths(report, "trash"), (std::vector<std::string>{(f.home / "snap/editor").string()}));

    // AppImage: the image, its entry and its icon, then its data, all to
    // the Trash; the desktop's shared autostart folder stays.
    const fs::path image = f.home / "Applications/Tool-1.0-x86_64.AppImage";
    const LocalApp tool = f.app("Tool");
    report = f.uninstall(tool);
    for (const fs::path& p :
         {image, f.home / ".local/share/applications/appimagekit-tool.desktop",
          f.home / ".local/share/icons/hicolor/128x128/apps/appimagekit-tool.png", f.home / ".config/Tool"}) {
        EXPECT_FALSE(fs::exists(p)) << p;
        EXPECT_TRUE(inTrash(p)) << p;
    }
    EXPECT_EQ(paths(report, "trash").size(), 4u);
    EXPECT_GE(report.freed, tool.size);
    EXPECT_TRUE(fs::exists(f.home / ".config/autostart/tool.desktop"));
    EXPECT_EQ(report.adminResult, "none");
}

// An AppImage whose user entry names the user's documents, an SSH key and
// the keyrings as its icon and program: the uninstall takes the image, its
// entry and nothing else.
TEST(DesktopAppRemoval, AHostileEntryTakesNothingOfTheUsersWithTheApp) {
    Fixture f;
    const fs::path data = f.home / ".local/share";
    f.t.write("home/Documents/report.odt", "the user's work");
    f.t.write("home/.ssh/id_rsa", "private key");
    f.t.write("home/.local/share/keyrings/login.keyring", "secrets");
    const fs::path image = f.home / "Applications/Tool-1.0-x86_64.AppImage";
    for (const std::string& icon : {(data / "../../Documents").string(), (data / "icons/../../../.ssh/id_rsa").string(),
                                    (data / "keyrings").string()}) {
        SCOPED_TRACE(icon);
        f.t.write("home/Applications/Tool-1.0-x86_64.AppImage", std::string("\x7f") + "ELF\1\1\1\0AI\2 image");
        f.t.write("home/.local/share/applications/appimagekit-tool.desktop",
                  "[Desktop Entry]\nType=Application\nName=Tool\nExec=" + image.string() +
                      " %U\nTryExec=" + (f.home / ".ssh/id_rsa").string() + "\nIcon=" + icon + "\n");
        const auto report = f.uninstall(f.app("Tool"));
        EXPECT_FALSE(fs::exists(image));
        EXPECT_EQ(paths(report, "trash").size(), 3u);  // the image, its entry and ~/.config/Tool
        for (const char* kept : {"Documents/report.odt", ".ssh/id_rsa", ".local/share/keyrings/login.keyring"}) {
            EXPECT_TRUE(fs::exists(f.home / kept)) << kept;
        }
        for (const char* name : {"Documents", "id_rsa", "keyrings"}) EXPECT_FALSE(inTrash(name)) << name;
        f.t.write("home/.config/Tool/tool.conf", "tool");
    }
}

TEST(DesktopAppRemoval, ADebianPackageGoesWithDpkgAloneAndOnlyWhenTheSimulationTakesNothingElse) {
    Fixture f;
    // calc would take its plugins with it: shown, never offered.
    const LocalApp calc = f.app("Calc");
    const auto found = UninstallScanner::scanResidues(calc, f.env);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().url(), calc.url);
    EXPECT_FALSE(found.front().canDelete());

    // Something came to depend on hello after the simulation: dpkg removes
    // nothing, and so nothing else goes either.
    const LocalApp hello = f.app("Hello");
    f.t.write("depended", "");
    auto report = f.uninstall(hello);
    EXPECT_EQ(report.notices, (std::vector<UninstallNotice>{UninstallNotice::appKept}));
    EXPECT_EQ(report.adminResult, "failed");
    EXPECT_TRUE(report.items.empty());
    EXPECT_TRUE(fs::exists(f.home / ".cache/hello"));

    fs::remove(f.t / "depended");
    report = f.uninstall(hello);
    EXPECT_EQ(report.adminResult, "granted");
    EXPECT_EQ(paths(report, "uninstall"), (std::vector<std::string>{hello.url.string()}));
    EXPECT_EQ(report.items.front().name, "hello");
    EXPECT_TRUE(paths(report, "delete").empty());
    EXPECT_TRUE(inTrash(f.home / ".cache/hello"));
    // Simulated as it was scanned and as it is removed; the removal itself
    // is dpkg's, never apt-get's.
    const std::string calls = f.calls();
    EXPECT_NE(calls.find("dpkg --remove hello"), std::string::npos);
    EXPECT_EQ(calls.find("apt-get remove"), std::string::npos);
    EXPECT_EQ(calls.find("dpkg --remove calc"), std::string::npos);
}

TEST(DesktopAppRemoval, ThePrivilegedScriptQuotesEveryWordAndReportsTheStatus) {
    test::TempDir t;
    const fs::path args = t / "args";
    const fs::path tool = test::writeScript(
        t / "tool", "for a in \"$@\"; do echo \"[$a]\"; done > '" + args.string() + "'\nexit \"${EXIT:-0}\"");
    const std::vector<std::string> command = {tool.string(), "--remove", "it's $(x) `y`"};
    EXPECT_EQ(UninstallExecution::runPrivileged(command, UnprivilegedShellRunner()), std::optional<bool>(true));
    EXPECT_EQ(readAll(args), "[--remove]\n[it's $(x) `y`]\n");
    EXPECT_FALSE(DesktopAppRemoval::adminScriptSucceeded("removal-status 1\n"));
    EXPECT_FALSE(DesktopAppRemoval::adminScriptSucceeded("nothing\n"));

    test::RecordingRunner refused(AdminRunResult::notAuthorized());
    EXPECT_EQ(UninstallExecution::runPrivileged(command, refused), std::nullopt);
    test::RecordingRunner broken(AdminRunResult::failed("no shell"));
    EXPECT_EQ(UninstallExecution::runPrivileged(command, broken), std::optional<bool>(false));
}

// At the moment a file of the AppImage goes to the Trash, the folder that
// holds it (a leftover's parent, ~/Applications, the applications folder) is
// swapped for a link to a folder of the user's holding a file of the same
// name: the user's file stays, and the outcome reports the app's as left in
// place, never as removed.
TEST(DesktopAppRemoval, AFolderSwappedForALinkAtTheHandOverSendsNothingOutside) {
    struct Row {
        std::string trigger;  // below the home folder: the file whose hand-over swaps
        std::string folder;   // the folder swapped
        std::string outside;  // where the link leads, holding a file of that name
    };
    const std::string image = "Applications/Tool-1.0-x86_64.AppImage";
    const std::string entry = ".local/share/applications/appimagekit-tool.desktop";
    const std::vector<Row> rows = {
        {".config/Tool", ".config", "Documents/config"},
        {image, "Applications", "Documents/apps"},
        {entry, ".local/share/applications", "Documents/entries"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.trigger);
        Fixture f;
        const fs::path name = fs::path(row.trigger).filename();
        const fs::path theirs = f.home / row.outside / name;
        if (row.trigger == ".config/Tool") {
            f.t.write((fs::path("home") / row.outside / "Tool/tool.conf").string(), "the user's");
        } else {
            f.t.write((fs::path("home") / row.outside / name).string(), "the user's");
        }
        const LocalApp tool = f.app("Tool");
        bool swapped = false;
        const auto report = f.uninstall(tool, [&](const fs::path& p) {
            if (p != f.home / row.trigger || swapped) return;
            swapped = true;
            fs::rename(f.home / row.folder, f.home / (row.folder + "-moved"));
            fs::create_symlink(f.home / row.outside, f.home / row.folder);
        });
        ASSERT_TRUE(swapped);
        EXPECT_TRUE(fs::exists(theirs)) << "the user's file went";
        // The app's file stayed in its folder, moved aside by the swap.
        EXPECT_TRUE(fs::exists(f.home / (row.folder + "-moved") / name));
        const auto reported = paths(report, "trash");
        EXPECT_EQ(std::ranges::count(reported, (f.home / row.trigger).string()), 0);
        if (row.trigger == image) {
            // The image stayed: nothing else went either.
            EXPECT_EQ(report.notices, (std::vector<UninstallNotice>{UninstallNotice::appChanged}));
            EXPECT_TRUE(report.items.empty());
            EXPECT_TRUE(fs::exists(f.home / ".config/Tool/tool.conf"));
        } else {
            EXPECT_NE(std::ranges::find(report.failed, (f.home / row.trigger).string()), report.failed.end());
            EXPECT_FALSE(fs::exists(f.home / image));
            EXPECT_NE(std::ranges::find(reported, (f.home / image).string()), reported.end());
        }
    }
}

// A racer swaps the leftovers' folder for a link to a folder of the user's,
// and back, a bounded number of times while leftovers named like the user's
// files go to the Trash: each either went (and is no longer in its folder)
// or is reported left, and every file of the user's stays.
TEST(DesktopAppRemoval, ALeftoversFolderSwappedOverAndOverNeverSendsAnythingOutside) {
    test::TempDir t;
    const fs::path home = t / "home";
    const fs::path config = home / ".config";
    constexpr int kItems = 200;
    constexpr int kMaxSwaps = 200000;
    std::vector<ResidueItem> items;
    for (int i = 0; i < kItems; ++i) {
        const std::string name = "item-" + std::to_string(i);
        t.write("home/.config/" + name + "/data", "the app's");
        t.write("home/Documents/config/" + name + "/data", "the user's");
        ResidueItem::Options options;
        options.identity = UninstallScanner::identity(config / name);
        items.emplace_back(config / name, ResidueKind::preferences, 0, 1, "desktop entry", options);
    }
    std::atomic<bool> done{false};
    std::atomic<int> swaps{0};
    std::thread racer([&] {
        const fs::path aside = home / ".config-real";
        for (int i = 0; i < kMaxSwaps && !done; ++i) {
            ::rename(config.c_str(), aside.c_str());
            ::symlink((home / "Documents/config").c_str(), config.c_str());
            ::unlink(config.c_str());
            ::rename(aside.c_str(), config.c_str());
            swaps.fetch_add(1);
        }
    });
    // Trashing starts once the racer runs, so that a loaded machine cannot
    // finish before the first swap.
    while (swaps.load() == 0) std::this_thread::yield();
    std::vector<bool> went;
    for (const ResidueItem& item : items) went.push_back(UninstallExecution::trashItem(item, home));
    done = true;
    racer.join();

    for (int i = 0; i < kItems; ++i) {
        const std::string name = "item-" + std::to_string(i);
        EXPECT_EQ(test::readFile(home / "Documents/config" / name / "data"), "the user's") << name;
        EXPECT_EQ(fs::exists(config / name), !went[i]) << name;
    }
}

TEST(DesktopAppRemoval, ALeftoverReplacedSinceTheScanStays) {
    Fixture f;
    const LocalApp paint = f.app("Paint");
    std::vector<ResidueItem> picked;
    for (auto& r : UninstallScanner::scanResidues(paint, f.env)) {
        if (r.canDelete()) picked.push_back(std::move(r));
    }
    const fs::path config = f.home / ".config/org.example.Paint";
    // Moved aside and another folder put in its place (the old one keeps
    // its inode, so the new one cannot have it).
    fs::rename(config, f.home / ".config/moved");
    f.t.write("home/.config/org.example.Paint/other", "someone else's");
    const auto report = UninstallExecution::run(picked, paint, f.deps());
    EXPECT_EQ(report.failed, (std::vector<std::string>{config.string()}));
    EXPECT_TRUE(fs::exists(config / "other"));
}

TEST(DesktopAppRemoval, ARunningFlatpakBlocksItsRemovalUntilItQuits) {
    Fixture f;
    const LocalApp paint = f.app("Paint");
    pid_t pid = 0;
    const char* argv[] = {"/bin/sleep", "300", nullptr};
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    f.t.write("running", std::to_string(pid));
    EXPECT_TRUE(f.app("Paint").isRunning);

    const auto handle = ProcessAppHandle::find(*paint.desktopApp, f.env);
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(handle->isTerminated());
    auto report = f.uninstall(paint);
    EXPECT_EQ(report.notices, (std::vector<UninstallNotice>{UninstallNotice::appKept}));
    EXPECT_EQ(f.calls().find("flatpak uninstall"), std::string::npos);
    EXPECT_TRUE(fs::exists(paint.url));
    EXPECT_TRUE(fs::exists(f.home / ".var/app/org.example.Paint"));

    EXPECT_EQ(AppQuitter{}.gracefulQuit(*handle), AppQuitter::Outcome::quit);
    report = f.uninstall(paint);
    EXPECT_NE(f.calls().find("flatpak uninstall --user --noninteractive org.example.Paint"), std::string::npos);
    EXPECT_FALSE(fs::exists(paint.url));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

// What an AppImage's removal reports as freed is what left: a link to an
// image elsewhere is no app of its own (its target is not the user's to
// lose through it), and an image with another name frees nothing.
TEST(DesktopAppRemoval, WhatAnAppImageFreesIsWhatLeftWithIt) {
    const auto allocated = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return static_cast<std::int64_t>(st.st_blocks) * 512;
    };
    for (const bool otherName : {false, true}) {
        SCOPED_TRACE(otherName ? "image with another name" : "image alone");
        Fixture f;
        f.t.writeSized("home/Documents/Big.AppImage", 4u << 20);
        fs::create_symlink(f.home / "Documents/Big.AppImage", f.home / "Applications/Big.AppImage");
        for (const LocalApp& app : f.apps()) EXPECT_NE(app.url, f.home / "Applications/Big.AppImage");

        const fs::path image = f.home / "Applications/Tool-1.0-x86_64.AppImage";
        const fs::path entry = f.home / ".local/share/applications/appimagekit-tool.desktop";
        const fs::path icon = f.home / ".local/share/icons/hicolor/128x128/apps/appimagekit-tool.png";
        if (otherName) fs::create_hard_link(image, f.home / "Documents/Tool.AppImage");
        const std::int64_t imageBytes = otherName ? 0 : allocated(image);
        const std::int64_t entryBytes = allocated(entry);
        const std::int64_t iconBytes = allocated(icon);
        const auto report = f.uninstall(f.app("Tool"));
        std::int64_t listed = 0;
        for (const CleanRecordItem& item : report.items) {
            listed += item.size;
            if (item.path == image.string()) {
                EXPECT_EQ(item.size, imageBytes);
            } else if (item.path == entry.string()) {
                EXPECT_EQ(item.size, entryBytes);
            } else if (item.path == icon.string()) {
                EXPECT_EQ(item.size, iconBytes);
            }
        }
        EXPECT_EQ(report.items.size(), 4u);
        EXPECT_EQ(report.freed, listed);
        EXPECT_TRUE(fs::exists(f.home / "Documents/Big.AppImage"));
    }
}

TEST(DesktopAppRemoval, AnAppImageWasLastUsedWhenItsImageWasLastRead) {
    Fixture f;
    const fs::path image = f.home / "Applications/Tool-1.0-x86_64.AppImage";
    const auto now = std::chrono::system_clock::now();
    const auto at = [](std::chrono::system_clock::time_point t) {
        const auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
        return timespec{static_cast<time_t>(s), 0};
    };
    const timespec times[2] = {at(now - std::chrono::hours(48)), at(now - std::chrono::hours(240))};
    ASSERT_EQ(::utimensat(AT_FDCWD, image.c_str(), times, 0), 0);
    const auto used = f.app("Tool").lastUsed;
    ASSERT_TRUE(used.has_value());
    EXPECT_NEAR(std::chrono::duration_cast<std::chrono::hours>(now - *used).count(), 48, 1);
    // Read before it last changed: no use to trust.
    const timespec stale[2] = {at(now - std::chrono::hours(240)), at(now - std::chrono::hours(48))};
    ASSERT_EQ(::utimensat(AT_FDCWD, image.c_str(), stale, 0), 0);
    EXPECT_FALSE(f.app("Tool").lastUsed.has_value());
    EXPECT_FALSE(f.app("Paint").lastUsed.has_value());
}

}  // namespace DesktopAppRemovalTest
}  // namespace tessary
