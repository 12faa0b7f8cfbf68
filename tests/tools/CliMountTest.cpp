#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <string>

#include "CliSupport.h"
#include "nlohmann/json.hpp"
#include "support/MountNamespace.h"
#include "support/TempDir.h"

namespace tessary {
namespace CliMountTest {

namespace fs = std::filesystem;

// A share mounted at the top of a home, as a tmpfs and as a bind mount of a
// folder elsewhere on the same disk: the deep scan leaves it out and says
// so, and the measurer's byte total stops at it like its walk.
TEST(CliMounts, AShareAtTheTopOfTheHomeIsNeitherDeepScannedNorCounted) {
    test::TempDir tmp;
    const fs::path home = tmp / "home";
    for (const char* rel : {"home/nas", "home/share", "home/Documents", "outside", "root"}) tmp.mkdir(rel);
    tmp.write("home/Documents/notes.txt", std::string(8192, 'n'));
    tmp.write("outside/disk-image.iso", std::string(1 << 20, 'x'));
    const int rc = test::inOwnMountNamespace([&] {
        if (::mount("tessary-test", (home / "nas").c_str(), "tmpfs", 0, nullptr) != 0) return 77;
        if (::mount((tmp / "outside").c_str(), (home / "share").c_str(), nullptr, MS_BIND, nullptr) != 0) return 77;
        tmp.write("home/nas/backup.iso", std::string(1 << 20, 'x'));
        const std::string resources = TESSARY_SOURCE_RESOURCES;

        const auto deep = test::runCli({"scan", "--deep", "--verbose", "--home", home.string(), "--root",
                                        (tmp / "root").string(), "--resources", resources});
        if (deep.exitCode != 0 || deep.out != "[]\n") return 1;
        for (const char* shown : {"~/nas", "~/share"})
            if (deep.err.find(std::string("Skipped ") + shown + ": it is on another file system") == std::string::npos)
                return 2;

        const auto roots = test::runCli(
            {"measure", "--deep-roots", "--home", home.string(), "--root", (tmp / "root").string(), "--minimum", "1"});
        if (roots.exitCode != 0) return 3;
        const auto measured = nlohmann::json::parse(roots.out, nullptr, false);
        if (!measured.is_object() || !measured.contains("roots") || !measured.contains("bytes")) return 4;
        for (const auto& root : measured["roots"]) {
            const std::string path = root.get<std::string>();
            if (path.ends_with("/nas") || path.ends_with("/share")) return 5;
        }
        if (measured["bytes"].get<std::int64_t>() >= (1 << 20)) return 6;

        // Given the home itself, the walk and the total stop at both mounts.
        const auto whole = test::runCli({"measure", home.string()});
        const auto total = nlohmann::json::parse(whole.out, nullptr, false);
        if (whole.exitCode != 0 || !total.is_object() || total["bytes"].get<std::int64_t>() >= (1 << 20)) return 7;
        return 0;
    });
    if (rc == test::kNoMountNamespace) GTEST_SKIP() << "cannot mount in a namespace of its own";
    EXPECT_EQ(rc, 0);
}

}  // namespace CliMountTest
}  // namespace tessary
