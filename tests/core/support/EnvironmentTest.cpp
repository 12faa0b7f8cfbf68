#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/support/Environment.h"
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
            Environment env;
            env.home = home;
            env.systemRoot = root;
            env.cacheHome = home / ".cache";
            env.stateHome = home / ".local/state";
            env.configHome = home / ".config";
            env.dataHome = home / ".local/share";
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
