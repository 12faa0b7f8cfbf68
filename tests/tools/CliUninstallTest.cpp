#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "CliSupport.h"
#include "core/support/Json.h"
#include "support/TempDir.h"

namespace tessary {
namespace CliUninstallTest {

namespace fs = std::filesystem;

// The headless road: an app with a leftover and a system daemon over fixture
// roots, the privileged step run in the tool's own rights with a stub
// launchctl.
TEST(CliUninstall, RemovesTheAppItsLeftoversAndItsDaemon) {
    test::TempDir tmp;
    const std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
        "<string>org.fixture.clitool</string><key>CFBundleName</key><string>Cli Tool</string></dict></plist>\n";
    tmp.write("root/Applications/Cli Tool.app/Contents/Info.plist", plist);
    tmp.writeSized("root/Applications/Cli Tool.app/Contents/Resources/blob", 50'000);
    tmp.write("root/Library/LaunchDaemons/org.fixture.clitool.helper.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Label</key>"
              "<string>org.fixture.clitool.helper</string></dict></plist>\n");
    tmp.write("home/Library/Caches/org.fixture.clitool/cache.db", "cache");
    tmp.mkdir("root/var/tmp");
    const fs::path log = tmp / "launchctl.log";
    const fs::path stub = tmp.write("bin/launchctl", "#!/bin/sh\necho \"$@\" >> '" + log.string() + "'\n");
    fs::permissions(stub, fs::perms::owner_all);

    const auto run = test::runCli({"uninstall", (tmp / "root/Applications/Cli Tool.app").string(), "--home",
                                   (tmp / "home").string(), "--root", (tmp / "root").string(), "--resources",
                                   TESSARY_SOURCE_RESOURCES, "--launchctl", stub.string(), "--shell-admin"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    auto out = Json::parseText(run.out);
    ASSERT_TRUE(out.has_value()) << run.out << run.err;
    EXPECT_TRUE((*out)["failed"].empty()) << run.out;
    EXPECT_EQ((*out)["adminResult"], "granted") << run.out;
    EXPECT_FALSE(fs::exists(tmp / "root/Applications/Cli Tool.app"));
    EXPECT_FALSE(fs::exists(tmp / "root/Library/LaunchDaemons/org.fixture.clitool.helper.plist"));
    EXPECT_FALSE(fs::exists(tmp / "home/Library/Caches/org.fixture.clitool"));
    EXPECT_TRUE(fs::is_empty(tmp / "root/var/tmp"));
    EXPECT_EQ(test::readFile(log), "bootout system/org.fixture.clitool.helper\n");
}

}  // namespace CliUninstallTest
}  // namespace tessary
