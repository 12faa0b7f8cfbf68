#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ScanFixture.h"
#include "core/apps/RemovedDesktopApps.h"
#include "core/clean/FileCleaner.h"
#include "core/rules/RuleLoader.h"
#include "core/scan/ScanStages.h"
#include "support/FixtureEnvironment.h"
#include "support/MountNamespace.h"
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

// A scan over `env` with no outside tool to run.
ScanContext contextAt(const TempDir& t, const Environment& env) {
    ScanContext c = test::ruleContext(t, RuleLoader::shared());
    c.env = env;
    for (const char* tool : {"git", "codesign", "simctl", "journalctl", "flatpak", "snap"})
        c.env.tools[tool] = t / "none";
    return c;
}

ScanContext contextFor(const Tree& x, const Environment& env) { return contextAt(x.t, env); }

using test::fixtureEnvironment;

Environment fixtureEnvironment(const Tree& x) { return fixtureEnvironment(x.home, x.root); }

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

// A home whose user's own files a cache or state folder reached through a
// bind mount would offer: a rotated log among the documents, photos.
struct BoundHome {
    TempDir t;
    fs::path home = t / "home";
    fs::path bind = t / "bind";
    std::vector<fs::path> precious;

    BoundHome() {
        for (const char* rel : {"Documents/server/app.log.1", "Documents/server/app.log.2.gz", "Pictures/holiday.jpg",
                                "Pictures/thumbs/a.jpg", ".cache/fontmaker/data"})
            precious.push_back(test::allocate(t, std::string("home/") + rel, 2 * test::kMiB));
        fs::create_directories(bind);
    }

    Environment environment() const { return fixtureEnvironment(home, t.mkdir("root")); }
};

// What the scan offers at or below `folder`, as paths.
std::vector<fs::path> offeredAt(const ScanContext& context, const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& g : scan(context, {})) {
        for (const auto& item : g.items) {
            if (touches(item.url.path, folder)) out.push_back(item.url.path);
        }
    }
    return out;
}

// The home shown at another path with no link to resolve, as a bind mount
// shows it: the other path is a copy of the home's tree whose folders are,
// on disk, the home's own. Set as the cache or the state folder, it is
// replaced by the default; taken as it stands, the scan still offers nothing
// through it.
TEST(FolderVariables, TheHomeAtAnotherPathIsTheHomeForTheCacheAndStateFolders) {
    for (const Variable& variable : {kVariables[0], kVariables[1]}) {
        SCOPED_TRACE(variable.name);
        BoundHome x;
        fs::copy(x.home, x.bind, fs::copy_options::recursive);
        Environment env = x.environment();
        const fs::path home = x.home, bind = x.bind;
        env.folderIdentity = [home,
                              bind](const fs::path& path) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
            const fs::path rel = path.lexically_normal().lexically_relative(bind);
            const fs::path real = !rel.empty() && *rel.begin() != ".." ? home / rel : path;
            struct stat st {};
            if (::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
            return std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino};
        };
        env.*(variable.field) = x.bind;
        Environment replaced = env;
        const auto lines = replaced.useDefaultsForProtectedFolders();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(replaced.*(variable.field), x.environment().*(variable.field));

        EXPECT_EQ(offeredAt(contextAt(x.t, env), x.bind), std::vector<fs::path>{});
    }
}

// The same with a real bind mount of the home, where the kernel gives one.
TEST(FolderVariables, ABindMountOfTheHomeAsCacheOrStateOffersNothingOfTheHome) {
    BoundHome x;
    const int status = test::inOwnMountNamespace([&] {
        if (::mount(x.home.c_str(), x.bind.c_str(), nullptr, MS_BIND, nullptr) != 0) return test::kNoMountNamespace;
        int failures = 0;
        for (const Variable& variable : {kVariables[0], kVariables[1]}) {
            Environment env = x.environment();
            env.*(variable.field) = x.bind;
            Environment replaced = env;
            if (replaced.useDefaultsForProtectedFolders().size() != 1 ||
                replaced.*(variable.field) != x.environment().*(variable.field)) {
                std::fprintf(stderr, "%s: the bind mount was kept\n", variable.name);
                ++failures;
            }
            for (const fs::path& p : offeredAt(contextAt(x.t, env), x.bind)) {
                std::fprintf(stderr, "%s: offered %s\n", variable.name, p.c_str());
                ++failures;
            }
        }
        return failures == 0 ? 0 : 1;
    });
    if (status == test::kNoMountNamespace) GTEST_SKIP() << "no mount namespace or bind mount here (not root?)";
    EXPECT_EQ(status, 0);
    for (const fs::path& p : x.precious) EXPECT_TRUE(fs::exists(p)) << p;
}

}  // namespace FolderVariablesTest
}  // namespace tessary::ScanEngine
