#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ScanFixture.h"
#include "core/apps/RemovedDesktopApps.h"
#include "core/clean/FileCleaner.h"
#include "core/rules/RuleLoader.h"
#include "core/scan/ScanStages.h"
#include "support/TempDir.h"

namespace tessary::ScanEngine {
namespace FolderVariablesTest {

namespace fs = std::filesystem;
using test::TempDir;

// A home with documents, photos and a folder the desktop names for
// documents, beside a system root with its own folders; what must stay
// whatever the folder variables say.
struct Tree {
    TempDir t;
    fs::path home = t / "home";
    fs::path root = t / "root";
    std::vector<fs::path> precious;

    Tree() {
        for (const char* rel :
             {"home/Documents/backup.tar.gz", "home/Documents/thesis.tex.1", "home/Documents/logs/run.log.1",
              "home/Pictures/holiday.jpg.1", "home/Dokumente/brief.odt.2", "home/Dokumente/gimp/notes.txt",
              "root/etc/passwd.1", "root/usr/lib/libx.so.1", "root/srv/site.tar.gz", "root/media/disk/photo.jpg.gz"})
            precious.push_back(test::allocate(t, rel, 128 * test::kKiB));
        t.write("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
        fs::create_directory_symlink(home, t / "link-to-home");
        fs::create_directory_symlink(root, t / "link-to-root");
    }

    // The folders no item may be, hold or lie in.
    std::vector<fs::path> untouchable() const {
        return {home,         root,         t.path(),     home / "Documents", home / "Pictures", home / "Dokumente",
                root / "etc", root / "usr", root / "srv", root / "media"};
    }
};

bool touches(const fs::path& item, const fs::path& folder) {
    const std::string i = item.lexically_normal().string(), f = folder.lexically_normal().string();
    return i == f || f.starts_with(i + "/") || i.starts_with(f + "/");
}

struct Value {
    const char* what;
    std::function<fs::path(const Tree&)> folder;
    // Whether the scan may take the value as it stands: the machine's own
    // folders are only taken as the program takes them, since the scan
    // writes its records into the data folder.
    bool asItStands = true;
};

const std::vector<Value>& badValues() {
    static const std::vector<Value> values = {
        {"the home", [](const Tree& x) { return x.home; }},
        {"a folder above the home", [](const Tree& x) { return x.t.path(); }},
        {"the system root", [](const Tree& x) { return x.root; }},
        {"a folder directly below the system root", [](const Tree& x) { return x.root / "usr"; }},
        {"a user folder", [](const Tree& x) { return x.home / "Documents"; }},
        {"a user folder the desktop names", [](const Tree& x) { return x.home / "Dokumente"; }},
        {"a link to the home", [](const Tree& x) { return x.t / "link-to-home"; }},
        {"a link to the system root", [](const Tree& x) { return x.t / "link-to-root"; }},
        {"the machine's root", [](const Tree&) { return fs::path("/"); }, false},
        {"a folder directly below the machine's root", [](const Tree&) { return fs::path("/usr"); }, false},
    };
    return values;
}

struct Variable {
    const char* name;
    fs::path Environment::*field;
};

const Variable kVariables[] = {{"cache", &Environment::cacheHome},
                               {"state", &Environment::stateHome},
                               {"config", &Environment::configHome},
                               {"data", &Environment::dataHome}};

ScanContext contextFor(const Tree& x, const Environment& env) {
    ScanContext c = test::ruleContext(x.t, RuleLoader::shared());
    c.env = env;
    for (const char* tool : {"git", "codesign", "simctl", "journalctl", "flatpak", "snap"})
        c.env.tools[tool] = x.t / "none";
    return c;
}

Environment fixtureEnvironment(const Tree& x) {
    Environment env;
    env.home = x.home;
    env.systemRoot = x.root;
    env.cacheHome = x.home / ".cache";
    env.stateHome = x.home / ".local/state";
    env.configHome = x.home / ".config";
    env.dataHome = x.home / ".local/share";
    return env;
}

// Each folder variable set to the home, a folder above it, the system root
// (the fixture's or the machine's) or a folder below it, a user folder or a
// link to one: the program takes the default below the home in its place,
// and even taken as it stands (as an engine handed such an environment
// would; the fixture's folders only) the scan offers nothing of the home's
// or the system's own folders, cleaning what it offered leaves every file
// there, the cleaner refuses those folders, and removed apps named like
// them ("etc", "Documents", an AppImage "Media") leave no leftover there.
TEST(FolderVariables, NoneLeadsTheScanTheRemovedAppsOrTheCleanerToTheUsersOrTheSystemsFolders) {
    for (const Variable& variable : kVariables) {
        for (const Value& value : badValues()) {
            SCOPED_TRACE(std::string(variable.name) + " set to " + value.what);
            Tree x;
            Environment env = fixtureEnvironment(x);
            env.*(variable.field) = value.folder(x);
            // The program takes the default in its place, which is the
            // fixture's own; the scan below takes the value as it stands.
            Environment replaced = env;
            EXPECT_EQ(replaced.useDefaultsForProtectedFolders().size(), 1u);
            EXPECT_EQ(replaced.*(variable.field), fixtureEnvironment(x).*(variable.field));

            if (!value.asItStands) env = replaced;

            std::vector<ScanItem> offered;
            for (const auto& g : scan(contextFor(x, env), {}))
                offered.insert(offered.end(), g.items.begin(), g.items.end());

            std::vector<DesktopApp> record;
            for (const char* name : {"etc", "srv", "usr", "root", "home", "Documents", "Dokumente", "gimp"}) {
                DesktopApp app;
                app.kind = DesktopAppKind::debianPackage;
                app.id = name;
                app.name = name;
                app.desktopFile = x.root / "usr/share/applications" / (std::string(name) + ".desktop");
                record.push_back(app);
            }
            DesktopApp media;
            media.kind = DesktopAppKind::appImage;
            media.id = (x.home / "Applications/Media-1.0.AppImage").string();
            media.deployment = x.home / "Applications/Media-1.0.AppImage";
            record.push_back(media);
            const fs::path file = x.t / "record.json";
            ASSERT_TRUE(RemovedDesktopApps::save(record, file));
            for (const auto& leftover : RemovedDesktopApps::leftovers(env, {}, file)) {
                offered.push_back(ScanItem{.url = FileUrl::directory(leftover.item.url()), .name = "leftover"});
            }

            for (const ScanItem& item : offered) {
                for (const fs::path& folder : x.untouchable())
                    EXPECT_FALSE(touches(item.url.path, folder)) << item.url.path << " offered, near " << folder;
            }
            const auto roots = FileCleaner::Roots::of(env);
            for (const ScanItem& item : offered) (void)FileCleaner::clean(item, roots);
            // What such a scan offered before, the folders themselves as
            // caches, is refused by the cleaner too.
            for (const fs::path& folder : x.untouchable()) {
                ScanItem item{.url = FileUrl::directory(folder), .name = "cache"};
                item.keepRoot = true;
                EXPECT_FALSE(FileCleaner::clean(item, roots)) << folder;
            }
            for (const fs::path& p : x.precious) EXPECT_TRUE(fs::exists(p)) << p;
        }
    }
}

// A good folder is followed: the caches, rotated logs and leftovers found
// there are offered.
TEST(FolderVariables, AGoodFolderIsFollowed) {
    Tree x;
    Environment env = fixtureEnvironment(x);
    env.cacheHome = x.t / "xdg/cache";
    env.stateHome = x.t / "xdg/state";
    test::allocateInPieces(x.t, "xdg/cache/fontmaker/data", 20 * test::kMiB);
    test::allocate(x.t, "xdg/state/syncer/syncer.log.1", 128 * test::kKiB);
    test::allocate(x.t, "xdg/state/syncer/logs/syncer.2.gz", 128 * test::kKiB);
    test::allocate(x.t, "xdg/state/syncer/backup.tar.gz", 128 * test::kKiB);
    x.t.write("xdg/cache/gimp/cache.bin", "x");
    EXPECT_TRUE(env.useDefaultsForProtectedFolders().empty());

    std::vector<std::string> offered;
    for (const auto& g : scan(contextFor(x, env), {}))
        for (const auto& item : g.items) offered.push_back(item.url.path.lexically_relative(x.t.path()).string());
    for (const char* expected :
         {"xdg/cache/fontmaker", "xdg/state/syncer/syncer.log.1", "xdg/state/syncer/logs/syncer.2.gz"})
        EXPECT_NE(std::ranges::find(offered, expected), offered.end()) << expected;
    // A compressed file is no log for its name alone.
    EXPECT_EQ(std::ranges::find(offered, "xdg/state/syncer/backup.tar.gz"), offered.end());

    DesktopApp gimp;
    gimp.kind = DesktopAppKind::debianPackage;
    gimp.id = gimp.name = "gimp";
    gimp.desktopFile = x.root / "usr/share/applications/gimp.desktop";
    ASSERT_TRUE(RemovedDesktopApps::save({gimp}, x.t / "record.json"));
    const auto leftovers = RemovedDesktopApps::leftovers(env, {}, x.t / "record.json");
    ASSERT_EQ(leftovers.size(), 1u);
    EXPECT_EQ(leftovers.front().item.url(), x.t / "xdg/cache/gimp");
}

}  // namespace FolderVariablesTest
}  // namespace tessary::ScanEngine
