// The main of every test executable: before any test runs, HOME and the XDG
// folders point into a fresh temporary folder of this process's own, so that
// nothing a test starts (engines, state objects, child processes, Qt itself)
// reads or writes the real home folder, whichever way the executable is run.
// The folder is removed when the tests end.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/TempDir.h"

namespace {

void pointInto(const tessary::test::TempDir& home) {
    namespace fs = std::filesystem;
    const fs::path root = home.path();
    struct Folder {
        const char* variable;
        const char* relative;
    };
    static constexpr Folder kFolders[] = {
        {"XDG_CONFIG_HOME", ".config"}, {"XDG_DATA_HOME", ".local/share"}, {"XDG_STATE_HOME", ".local/state"},
        {"XDG_CACHE_HOME", ".cache"},   {"XDG_RUNTIME_DIR", "runtime"},
    };
    ::setenv("HOME", root.c_str(), 1);
    // Marks the process as a test run for the stores that keep their logs
    // apart then, whether or not the registration said so.
    ::setenv("TESSARY_TEST_RUN", "1", 0);
    for (const auto& f : kFolders) {
        const fs::path p = root / f.relative;
        std::error_code ec;
        fs::create_directories(p, ec);
        ::setenv(f.variable, p.c_str(), 1);
    }
    // Qt refuses a runtime folder that others may read.
    std::error_code ec;
    fs::permissions(root / "runtime", fs::perms::owner_all, ec);
}

}  // namespace

int main(int argc, char** argv) {
    tessary::test::TempDir home;
    pointInto(home);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
