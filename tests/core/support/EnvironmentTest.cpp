#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/support/Environment.h"
#include "support/FixtureEnvironment.h"
#include "support/TempDir.h"

namespace tessary {
namespace EnvironmentTest {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(EnvironmentTest, FoldersFollowTheXdgVariablesAndFallBackBelowHome) {
    {
        ScopedEnv home("HOME", "/fixture/home");
        ScopedEnv data("XDG_DATA_HOME", "/xdg/data");
        ScopedEnv cache("XDG_CACHE_HOME", "relative/ignored");
        ScopedEnv state("XDG_STATE_HOME", nullptr);
        auto env = Environment::fromMachine();
        EXPECT_EQ(env.home, "/fixture/home");
        EXPECT_EQ(env.systemRoot, "/");
        EXPECT_EQ(env.dataHome, "/xdg/data");
        // The XDG rules ignore a relative path.
        EXPECT_EQ(env.cacheHome, "/fixture/home/.cache");
        EXPECT_EQ(env.stateHome, "/fixture/home/.local/state");
    }
    {
        ScopedEnv resources("TESSARY_RESOURCES", "/fixture/resources");
        EXPECT_EQ(Environment::fromMachine().resources, "/fixture/resources");
    }
}

TEST(EnvironmentTest, ToolsAndRootedPaths) {
    test::TempDir dir;
    Environment env;
    env.systemRoot = dir.path();
    auto fake = dir.write("bin/fake-tool", "#!/bin/sh\n");
    ::chmod(fake.c_str(), 0755);
    env.tools["fake"] = fake;
    EXPECT_EQ(env.tool("fake"), fake);
    EXPECT_EQ(env.tool("sh"), "/usr/bin/sh");
    EXPECT_TRUE(env.tool("tessary-surely-absent-tool").empty());

    EXPECT_EQ(env.underRoot("/Library/Caches"), dir.path() / "Library/Caches");
    EXPECT_EQ(env.underRoot("Library"), dir.path() / "Library");
    EXPECT_EQ(env.underRoot("/"), dir.path() / "");
}

// Each folder variable set to the home, a folder above it, the system root
// or a folder directly below it (the machine's and the injected one), a user
// folder (by its default name or as user-dirs.dirs names it), a folder
// holding one, or a link to one of these: the default below the home is
// used instead, and said once; a good folder is kept.
using test::fixtureEnvironment;

TEST(EnvironmentTest, AFolderVariableNamingTheHomeASystemOrAUserFolderFallsBackToItsDefault) {
    test::TempDir t;
    const fs::path home = t / "home";
    const fs::path root = t.mkdir("root");
    t.mkdir("root/usr");
    t.mkdir("home/Documents");
    t.mkdir("home/Dokumente");
    t.mkdir("data/Musik");
    t.write("home/.config/user-dirs.dirs",
            "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_MUSIC_DIR=\"" + (t / "data/Musik").string() + "\"\n");
    fs::create_directory_symlink(home, t / "link-to-home");
    fs::create_directory_symlink(root / "usr", t / "link-to-usr");
    fs::create_directory_symlink(home / "Dokumente", t / "link-to-documents");
    const fs::path good = t.mkdir("xdg/folder");

    struct Row {
        fs::path value;
        bool kept;
    };
    const std::vector<Row> rows = {
        {home, false},
        {home.string() + "/", false},
        {t.path(), false},
        {"/", false},
        {"/usr", false},
        {root, false},
        {root / "usr", false},
        {home / "Documents", false},
        {home / "Dokumente", false},
        {t / "data", false},
        {t / "data/Musik", false},
        {t / "link-to-home", false},
        {t / "link-to-usr", false},
        {t / "link-to-documents", false},
        {good, true},
        {home / ".cache", true},
    };
    struct Field {
        fs::path Environment::*field;
        const char* variable;
        const char* underHome;
    };
    const Field fields[] = {{&Environment::cacheHome, "XDG_CACHE_HOME", ".cache"},
                            {&Environment::stateHome, "XDG_STATE_HOME", ".local/state"},
                            {&Environment::configHome, "XDG_CONFIG_HOME", ".config"},
                            {&Environment::dataHome, "XDG_DATA_HOME", ".local/share"}};
    for (const Field& field : fields) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(field.variable) + "=" + row.value.string());
            Environment env = fixtureEnvironment(home, root);
            env.*(field.field) = row.value;
            const auto lines = env.useDefaultsForProtectedFolders();
            if (row.kept) {
                EXPECT_EQ(env.*(field.field), row.value);
                EXPECT_TRUE(lines.empty());
            } else {
                EXPECT_EQ(env.*(field.field), home / field.underHome);
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_TRUE(lines.front().starts_with(field.variable)) << lines.front();
            }
        }
    }

    // The machine's environment goes the same way.
    ScopedEnv homeVariable("HOME", home.c_str());
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv cache("XDG_CACHE_HOME", home.c_str());
    ScopedEnv state("XDG_STATE_HOME", "/");
    ScopedEnv data("XDG_DATA_HOME", (home / "Dokumente").c_str());
    const Environment machine = Environment::fromMachine();
    EXPECT_EQ(machine.cacheHome, home / ".cache");
    EXPECT_EQ(machine.stateHome, home / ".local/state");
    EXPECT_EQ(machine.dataHome, home / ".local/share");
}

// A cache or state folder that holds the user's work (a repository at its
// top or in one of its folders, a folder that is on disk the home or a user
// folder) is refused and said so; a folder whose repositories lie deeper,
// as tools clone them into their caches, is kept. The settings folder is
// never looked into: dotfiles live in repositories.
TEST(EnvironmentTest, ACacheOrStateFolderHoldingTheUsersWorkFallsBackToItsDefault) {
    test::TempDir t;
    const fs::path home = t / "home";
    const fs::path root = t.mkdir("root");
    t.mkdir("home/Pictures");
    t.mkdir("projects/app/.git");
    t.mkdir("checkout/.git");
    t.write("worktree/.git", "gitdir: /elsewhere\n");
    t.mkdir("hg/site/.hg");
    t.mkdir("media/pics");
    t.mkdir("cache/pre-commit/repo1a2b/.git");
    struct Row {
        fs::path value;
        fs::path heldInside;  // empty: kept
    };
    const std::vector<Row> rows = {
        {t / "projects", t / "projects/app/.git"}, {t / "checkout", t / "checkout/.git"},
        {t / "worktree", t / "worktree/.git"},     {t / "hg", t / "hg/site/.hg"},
        {t / "media", t / "media/pics"},           {t / "cache", {}},
    };
    // media/pics stands for a bind mount of ~/Pictures.
    const auto identity = [&](const fs::path& path) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
        const fs::path real = path.lexically_normal() == (t / "media/pics") ? home / "Pictures" : path;
        struct stat st {};
        if (::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
        return std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino};
    };
    for (auto field : {&Environment::cacheHome, &Environment::stateHome}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.value);
            Environment env = fixtureEnvironment(home, root);
            env.folderIdentity = identity;
            env.*field = row.value;
            const auto replaced = env.replaceProtectedFolders();
            if (row.heldInside.empty()) {
                EXPECT_TRUE(replaced.empty());
                EXPECT_EQ(env.*field, row.value);
                continue;
            }
            ASSERT_EQ(replaced.size(), 1u);
            EXPECT_EQ(replaced.front().variable,
                      field == &Environment::cacheHome ? "XDG_CACHE_HOME" : "XDG_STATE_HOME");
            EXPECT_EQ(replaced.front().named, row.value);
            EXPECT_EQ(replaced.front().used, fixtureEnvironment(home, root).*field);
            EXPECT_EQ(replaced.front().heldInside, row.heldInside);
            EXPECT_NE(replaced.front().line().find(row.heldInside.string()), std::string::npos);
            EXPECT_EQ(env.*field, fixtureEnvironment(home, root).*field);
        }
    }
    Environment env = fixtureEnvironment(home, root);
    env.configHome = t / "checkout";
    EXPECT_TRUE(env.replaceProtectedFolders().empty());
    EXPECT_EQ(env.configHome, t / "checkout");
}

// The machine's replaced folders are kept for the window, each once
// however often the environment is read.
TEST(EnvironmentTest, TheMachinesReplacedFoldersAreKeptOnce) {
    test::TempDir t;
    const fs::path home = t.mkdir("home");
    t.mkdir("projects/app/.git");
    ScopedEnv homeVariable("HOME", home.c_str());
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv cache("XDG_CACHE_HOME", (t / "projects").c_str());
    ScopedEnv state("XDG_STATE_HOME", home.c_str());
    for (int i = 0; i < 3; ++i) (void)Environment::fromMachine();
    const auto replaced = Environment::replacedOnMachine();
    const auto count = [&](const char* variable, const fs::path& named) {
        return std::ranges::count_if(replaced, [&](const Environment::FolderReplacement& r) {
            return r.variable == variable && r.named == named;
        });
    };
    EXPECT_EQ(count("XDG_CACHE_HOME", t / "projects"), 1);
    EXPECT_EQ(count("XDG_STATE_HOME", home), 1);
    const auto cacheLine = std::ranges::find(replaced, t / "projects", &Environment::FolderReplacement::named);
    ASSERT_NE(cacheLine, replaced.end());
    EXPECT_EQ(cacheLine->used, home / ".cache");
    EXPECT_EQ(cacheLine->heldInside, t / "projects/app/.git");
}

// Without the fallback at hand (an environment built by hand), the places
// of the defaults still never lead into the home's own folders or the
// system's.
TEST(EnvironmentTest, PlacesOfTheDefaultsNeverFollowAVariableToTheHomeOrTheSystem) {
    test::TempDir t;
    const fs::path home = t.mkdir("home");
    Environment env;
    env.home = home;
    env.systemRoot = t.mkdir("root");
    for (const fs::path& bad : {home, t.path(), fs::path("/"), fs::path("/usr"), t / "root", t / "root/etc"}) {
        SCOPED_TRACE(bad);
        env.cacheHome = bad;
        EXPECT_EQ(env.inHome(".cache/pip"), home / ".cache/pip");
    }
    env.cacheHome = t / "xdg-cache";
    EXPECT_EQ(env.inHome(".cache/pip"), t / "xdg-cache/pip");
}

}  // namespace EnvironmentTest
}  // namespace tessary
