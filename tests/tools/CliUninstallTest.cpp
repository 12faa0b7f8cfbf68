/*
 * Runs the tool's uninstall commands over made-up homes and roots, and checks both the JSON answer
 * and what is left on disk. System programs are replaced by small shell scripts, handed over by
 * path on the command line; some append their arguments to a log, so a test can tell exactly what
 * was asked of them. The first test builds an app bundle with a daemon by hand. The others share
 * FlatpakFixture, whose constructor lays out the files and scripts, and whose run method must come
 * after a test's own changes to the id or the scripts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
    // The folder carries the app's bundle identifier, not its name "Cli Tool", so it is found only
    // if the identifier is read from Info.plist.
    tmp.write("home/Library/Caches/org.fixture.clitool/cache.db", "cache");
    // Made beforehand because fs::is_empty at the end throws on a path that does not exist.
    tmp.mkdir("root/var/tmp");
    const fs::path log = tmp / "launchctl.log";
    // Stands in for launchctl: it adds its arguments to the log as one line per call and changes
    // nothing on the system.
    const fs::path stub = tmp.write("bin/launchctl", "#!/bin/sh\necho \"$@\" >> '" + log.string() + "'\n");
    // The tool starts the stub as a program, so it needs the execute bit.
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
    // The privileged step may leave no working files behind in the root's temporary folder.
    EXPECT_TRUE(fs::is_empty(tmp / "root/var/tmp"));
    // Comparing the whole log proves one single call, which names the daemon by its Label in the
    // system domain.
    EXPECT_EQ(test::readFile(log), "bootout system/org.fixture.clitool.helper\n");
}

// A user's Flatpak app with its data in ~/.var/app, over a fixture home with
// fake flatpak, snap and dpkg-query tools; the flatpak tool logs its removals
// and removes the deployment as the real one does.
struct FlatpakFixture {
    // Declared first because the paths below are built from it.
    test::TempDir tmp;
    fs::path home = tmp / "home";
    fs::path log = tmp / "flatpak.log";
    fs::path deployment = home / ".local/share/flatpak/app/org.example.Paint";
    // Ready-made arguments in pairs, "--tool" and then "name=path", which run appends to the
    // command.
    std::vector<std::string> tools;
    // The app that run asks for; a test may set another before calling it.
    std::string id = "org.example.Paint";

    FlatpakFixture() {
        tmp.write("home/.local/share/flatpak/exports/share/applications/org.example.Paint.desktop",
                  "[Desktop Entry]\nType=Application\nName=Paint\nExec=/usr/bin/flatpak run org.example.Paint\n"
                  "X-Flatpak=org.example.Paint\nIcon=org.example.Paint\n");
        tmp.write("home/.local/share/flatpak/app/org.example.Paint/current/active/files/bin/paint", "binary");
        tmp.write("home/.var/app/org.example.Paint/config/settings", "paint settings");
        tmp.mkdir("root");
        // Answers "list" with one tab-separated row: the app's id, its installation and its
        // version. "uninstall" logs its words and deletes the deployment, and other subcommands do
        // nothing and succeed. The doubled backslashes leave \t and \n for the shell's printf to
        // turn into a tab and a line break.
        tool("flatpak",
             "case \"$1\" in\n"
             "  list) printf 'org.example.Paint\\tuser\\t1.2\\n' ;;\n"
             "  uninstall) echo \"$*\" >> '" +
                 log.string() + "'; rm -rf '" + deployment.string() +
                 "' ;;\n"
                 "esac\n");
        // These answer with success and no output, so no snap or Debian package of the real
        // machine gets into the result.
        tool("snap", "exit 0\n");
        tool("dpkg-query", "exit 0\n");
        tool("apt-get", "exit 0\n");
    }

    // Writes the script and adds its pair of arguments. Called again for the same name, it writes
    // to the same path and adds a second pair that names that path too, so both pairs lead to one
    // script.
    void tool(const std::string& name, const std::string& body) {
        const fs::path script = tmp.write("bin/" + name, "#!/bin/sh\n" + body);
        fs::permissions(script, fs::perms::owner_all);
        tools.push_back("--tool");
        tools.push_back(name + "=" + script.string());
    }

    // The command's JSON answer; a null value, with the failure noted, when
    // the tool failed or printed no JSON.
    Json::Value run(const std::string& command) const {
        std::vector<std::string> arguments = {command,
                                              "--desktop",
                                              id,
                                              "--home",
                                              home.string(),
                                              "--root",
                                              (tmp / "root").string(),
                                              "--resources",
                                              TESSARY_SOURCE_RESOURCES};
        arguments.insert(arguments.end(), tools.begin(), tools.end());
        const auto cli = test::runCli(arguments);
        EXPECT_EQ(cli.exitCode, 0) << cli.err;
        auto out = Json::parseText(cli.out);
        if (!out) ADD_FAILURE() << cli.out << cli.err;
        // A null value is not an object, so the ASSERT_TRUE on is_object in each test stops it
        // there.
        return out ? *out : Json::Value();
    }
};

TEST(CliUninstall, ScansADesktopAppByItsIdentity) {
    FlatpakFixture f;
    const auto out = f.run("uninstall-scan");
    ASSERT_TRUE(out.is_object()) << out;
    EXPECT_EQ(out["app"]["kind"], "flatpak") << out;
    EXPECT_EQ(out["app"]["id"], "org.example.Paint") << out;
    EXPECT_EQ(out["app"]["installation"], "user") << out;
    // Without this flag the loop would pass just as well if the item were absent from the list.
    bool leftover = false;
    for (const auto& item : out["items"]) {
        // Searches for the end of the path only, since the temporary folder before it differs from
        // run to run.
        if (item["url"].get<std::string>().find("/home/.var/app/org.example.Paint") != std::string::npos) {
            leftover = true;
            EXPECT_EQ(item["selectionPolicy"], "recommended") << item;
        }
    }
    EXPECT_TRUE(leftover) << out;
    // Scanning touches nothing.
    EXPECT_TRUE(fs::exists(f.deployment));
    EXPECT_TRUE(fs::exists(f.home / ".var/app/org.example.Paint/config/settings"));
    // The script creates the log only on "uninstall", so a missing file means the scan never asked
    // for a removal.
    EXPECT_FALSE(fs::exists(f.log));
}

TEST(CliUninstall, RemovesADesktopAppThroughItsToolAndItsDataToTheTrash) {
    FlatpakFixture f;
    const auto out = f.run("uninstall");
    ASSERT_TRUE(out.is_object()) << out;
    EXPECT_TRUE(out["failed"].empty()) << out;
    EXPECT_TRUE(out["notices"].empty()) << out;
    // The app is installed for the user alone, so removing it needs no administrator step.
    EXPECT_EQ(out["adminResult"], "none") << out;
    // The --user option has to match the installation column that the script's "list" printed.
    EXPECT_EQ(test::readFile(f.log), "uninstall --user --noninteractive org.example.Paint\n");
    EXPECT_FALSE(fs::exists(f.deployment));
    EXPECT_FALSE(fs::exists(f.home / ".var/app/org.example.Paint"));
    // The leftover lies in the fixture home's Trash, never deleted for good.
    EXPECT_EQ(test::readFile(f.home / ".local/share/Trash/files/org.example.Paint/config/settings"), "paint settings");
    std::vector<std::string> methods;
    for (const auto& item : out["items"]) methods.push_back(item["method"].get<std::string>());
    // At least one item must report the trash as its method, so the answer agrees with where the
    // data was found.
    EXPECT_NE(std::ranges::find(methods, "trash"), methods.end()) << out;
}

// A Debian package whose removal would take another package with it: the
// uninstall says the app was kept instead of picking nothing, and none of
// its leftovers goes without it.
TEST(CliUninstall, APackageThatWouldTakeOthersIsKeptWithANoticeAndItsDataStays) {
    FlatpakFixture f;
    // Set before run, which passes it as the --desktop value.
    f.id = "calc";
    f.tmp.write("root/usr/share/applications/calc.desktop",
                "[Desktop Entry]\nType=Application\nName=Calc\nExec=calc\n");
    f.tmp.write("home/.config/calc/calc.conf", "calc settings");
    // Replaces the silent script from the constructor. With -S it names calc as the owner of the
    // desktop file; any other call prints one tab-separated row for the package.
    f.tool("dpkg-query",
           "if [ \"$1\" = -S ]; then echo 'calc: /usr/share/applications/calc.desktop'; exit 0; fi\n"
           "printf 'calc\\t1.0\\t20\\n'\n");
    // Plays apt-get's list of what a removal would take, one "Remv" line per package. The second
    // line, calc-plugins, is the package nobody asked to remove.
    f.tool("apt-get", "echo 'Remv calc [1.0]'; echo 'Remv calc-plugins [1.0]'\n");
    const fs::path dpkgLog = f.tmp / "dpkg.log";
    // Only logs its call, so the missing log further down proves that dpkg was not run.
    f.tool("dpkg", "echo \"$*\" >> '" + dpkgLog.string() + "'\n");
    const auto out = f.run("uninstall");
    ASSERT_TRUE(out.is_object()) << out;
    // An assertion that stops the test, because the next line reads the first notice.
    ASSERT_EQ(out["notices"].size(), 1u) << out;
    EXPECT_EQ(out["notices"][0], "appKept") << out;
    EXPECT_TRUE(out["items"].empty()) << out;
    EXPECT_FALSE(fs::exists(dpkgLog));
    EXPECT_EQ(test::readFile(f.home / ".config/calc/calc.conf"), "calc settings");
}

}  // namespace CliUninstallTest
}  // namespace tessary
