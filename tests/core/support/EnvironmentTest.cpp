#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/support/Environment.h"
#include "support/TempDir.h"

namespace tessary {
namespace EnvironmentTest {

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

}  // namespace EnvironmentTest
}  // namespace tessary
