/*
 * Tests the removal of root-owned app bundles and launchd plists from the check of the targets to
 * the files on disk. Steps first pass a guard on path, identifier and identity; the admitted ones
 * become one shell script, and the lines it prints are parsed back into a status for each step.
 * The guard, prompt, script text and parser are tested alone, then the whole run with recorded
 * runners, and last with a real shell in a temporary root. A step's position in the input ties its
 * script call, its output line and its status together.
 */
#include "core/uninstall/AdminUninstaller.h"

#include <gtest/gtest.h>

#include <fstream>

#include "UninstallFixture.h"
#include "core/i18n/LocalizationManager.h"
#include "support/TempDir.h"

namespace tessary {
namespace AdminUninstallerTest {

namespace fs = std::filesystem;
using Kind = AdminUninstaller::Status::Kind;
using AdminUninstaller::BundleTarget;
using AdminUninstaller::LaunchTarget;
using AdminUninstaller::Status;
using AdminUninstaller::Step;

// The two identities are well formed but made up, which is enough for the guard tests. The first
// belongs to the folder that holds the bundle, the second to the bundle itself, in the order the
// script checks them.
BundleTarget bundle(std::string path, std::string id = "com.acme.tool") {
    return BundleTarget{std::move(path), std::move(id), "2049:100", "2049:200"};
}

TEST(AdminUninstallerGuard, BundleTargetsFollowTheTable) {
    const auto& roots = AdminUninstaller::Roots::system();
    struct Case {
        BundleTarget target;
        bool allowed;
    };
    const std::string own(AdminUninstaller::ownBundleID);
    // A bundle may lie in a sub-folder, but not inside another bundle, and its name needs more
    // than the extension. The extension and the Apple prefix are matched in either case, so
    // "Tool.APP" passes and "COM.APPLE.safari" does not. An identifier may have up to 255
    // characters, and the app's own is refused. Both identities must be well formed, so "2049"
    // without an inode fails.
    const Case cases[] = {
        {bundle("/Applications/Tool.app"), true},
        {bundle("/Applications/Acme/Tool.app"), true},  // sub-folders of suites
        {bundle("/Applications/Outer.app/Contents/Inner.app"), false},
        {bundle("/Applications/.app"), false},
        {bundle("/Applications"), false},
        {bundle("/Applications/"), false},
        {bundle("/ApplicationsX/Tool.app"), false},
        {bundle("/Applications/Tool"), false},
        {bundle("/Applications/../etc/Tool.app"), false},
        {bundle("/Applications//Tool.app"), false},
        {bundle("/Applications/To\nol.app"), false},
        {bundle("Applications/Tool.app"), false},
        {bundle("/Applications/Tool.APP"), true},
        {bundle("/Applications/Tool.app", "com.apple.Safari"), false},
        {bundle("/Applications/Tool.app", "COM.APPLE.safari"), false},
        {bundle("/Applications/Tool.app", own), false},
        {bundle("/Applications/Tool.app", ""), false},
        {bundle("/Applications/Tool.app", std::string(256, 'a')), false},
        {bundle("/Applications/Tool.app", std::string(255, 'a')), true},
        {bundle("/Applications/Tool.app", "com.acme tool"), false},
        {bundle("/Applications/Tool.app", "com.acmé.tool"), false},
        {{"/Applications/Tool.app", "com.acme.tool", "2049", "2049:200"}, false},
        {{"/Applications/Tool.app", "com.acme.tool", "2049:100", "-1:200"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AdminUninstaller::isAllowed(Step(c.target), roots), c.allowed)
            << c.target.path << " " << c.target.bundleID;
    }
}

TEST(AdminUninstallerGuard, LaunchTargetsFollowTheTable) {
    const auto& roots = AdminUninstaller::Roots::system();
    struct Case {
        LaunchTarget target;
        bool allowed;
    };
    // These rules are stricter than those for bundles: the plist must lie directly in the launch
    // folder, and its extension must be lower case. A label may be absent, in which case no job is
    // booted out, but an empty one is refused. A slash is refused as well, since the label becomes
    // the last part of a target such as system/com.acme.helper.
    const Case cases[] = {
        {{"/Library/LaunchAgents/com.acme.agent.plist", "com.acme.agent"}, true},
        {{"/Library/LaunchDaemons/com.acme.helper.plist", "com.acme.helper"}, true},
        {{"/Library/LaunchDaemons/com.acme.helper.plist", std::nullopt}, true},
        {{"/Library/LaunchDaemons/sub/com.acme.helper.plist", "x"}, false},
        {{"/Library/LaunchDaemons/.plist", "x"}, false},
        {{"/Library/LaunchDaemons/a.plist", "x"}, true},
        {{"/Library/LaunchDaemons/com.acme.PLIST", "x"}, false},
        {{"/Library/LaunchDaemons/com.acme.plist", "com/acme"}, false},
        {{"/Library/LaunchDaemons/com.acme.plist", ""}, false},
        {{"/etc/com.acme.plist", "x"}, false},
        {{"/Library/LaunchDaemons/../x.plist", "x"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AdminUninstaller::isAllowed(Step(c.target), roots), c.allowed) << c.target.path;
    }
}

TEST(AdminUninstallerGuard, IdentifiersIdentitiesAndDisplayNames) {
    // An identity is two runs of digits around a single colon. The last example holds the largest
    // unsigned 64-bit number, so an inode must not be forced into a signed type.
    for (const char* good : {"1:2", "0:0", "2049:18446744073709551615"})
        EXPECT_TRUE(AdminUninstaller::isIdentity(good));
    for (const char* bad : {"", ":", "1:", ":2", "12", "1:2:3", "+1:2", "1:a", "-1:2", " 1:2"}) {
        EXPECT_FALSE(AdminUninstaller::isIdentity(bad)) << bad;
    }
    for (const char* good : {"a", "com.acme-tool_2", "A.B"}) EXPECT_TRUE(AdminUninstaller::isSafeIdentifier(good));
    // The trailing newline matters: a check that stops at the end of a line would let "a\n"
    // through.
    for (const char* bad : {"", "a b", "a/b", "ä", "a;b", "a\n"}) EXPECT_FALSE(AdminUninstaller::isSafeIdentifier(bad));

    EXPECT_EQ(AdminUninstaller::displayName(std::string(60, 'x')), std::string(60, 'x'));
    // The limit is 60 characters, and the ellipsis comes on top of it: 61 letters become 60 plus
    // the mark.
    EXPECT_EQ(AdminUninstaller::displayName(std::string(61, 'x')), std::string(60, 'x') + "\u2026");
    // Control characters and the zero-width space are dropped, not replaced by blanks, so the
    // words close up.
    EXPECT_EQ(AdminUninstaller::displayName("Tab\tLine\nZero\u200Bwidth"), "TabLineZerowidth");
    // Characters, not bytes: 60 letters with accents stay whole.
    std::string accented;
    // Each round adds a letter and a combining accent, 3 bytes in UTF-8. The text ends up with 180
    // bytes and 120 code points, yet it counts as 60 characters and is not cut.
    for (int i = 0; i < 60; ++i) accented += "e\u0301";
    EXPECT_EQ(AdminUninstaller::displayName(accented), accented);
}

TEST(AdminUninstallerGuard, IdentityOfAPathIsDeviceAndInode) {
    test::TempDir t;
    const auto file = t.write("f", "x");
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    // This is the same form that the script gets from stat with %d:%i. The two must agree, or the
    // script would report untouched bundles as changed.
    EXPECT_EQ(AdminUninstaller::identity(file), std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
    EXPECT_FALSE(AdminUninstaller::identity((t / "missing").string()).has_value());
}

TEST(AdminUninstallerPrompt, KeyFollowsTheKindsOfSteps) {
    // Fixes the language, so the texts compared do not depend on the machine's settings.
    LocalizationManager::setCurrentCode("en");
    const Step app = bundle("/Applications/Tool.app");
    const Step launch = LaunchTarget{"/Library/LaunchDaemons/a.plist", "a"};
    const auto p1 = AdminUninstaller::prompt({app}, "Tool");
    const auto p2 = AdminUninstaller::prompt({launch}, "Tool");
    const auto p3 = AdminUninstaller::prompt({app, launch}, "Tool");
    EXPECT_NE(p1, p2);
    EXPECT_NE(p2, p3);
    EXPECT_NE(p1, p3);
    for (const auto& p : {p1, p2, p3}) EXPECT_NE(p.find("Tool"), std::string::npos) << p;
}

TEST(AdminUninstallerScript, GoldenTextWithGnuToolsAndQuotedFields) {
    AdminUninstaller::Roots roots;
    roots.launchctl = "/bin/launchctl";
    // The numbers are positions in the caller's list, and 1 is left out as if that step had been
    // refused. The script must print these numbers and not count anew. The apostrophe in the first
    // name tests the quoting.
    const std::vector<std::pair<std::size_t, Step>> admitted = {
        {0, BundleTarget{"/Applications/Bob's Tool.app", "com.bob.tool", "2049:10", "2049:11"}},
        {2, LaunchTarget{"/Library/LaunchDaemons/com.bob.helper.plist", "com.bob.helper"}},
        {3, LaunchTarget{"/Library/LaunchAgents/com.bob.agent.plist", "com.bob.agent"}},
        {4, LaunchTarget{"/Library/LaunchAgents/com.bob.nolabel.plist", std::nullopt}},
    };
    // The bundle function enters the parent folder, compares identities and works on relative
    // names from then on, so a later swap of the parent's path does not redirect it. It moves the
    // bundle into a new staging folder on the same device (${4%%:*} turns 2049:10 into 2049) and
    // compares the identity again, because the bundle could be swapped between check and move. On
    // a mismatch or a failed deletion, back returns it to its old name, or reports it stranded if
    // that name is taken. Launch steps run only while ok is 1, which a removed or missing bundle
    // sets.
    const std::string expected =
        "PATH=/usr/bin:/bin:/usr/sbin:/sbin; export PATH\n"
        "exec 2>/dev/null\n"
        "kb() { /usr/bin/du -sk \"$1\" | /usr/bin/cut -f1; }\n"
        "present() { [ -e \"$1\" ] || [ -L \"$1\" ]; }\n"
        "realdir() { [ -d \"$1\" ] && [ ! -L \"$1\" ]; }\n"
        "ok=1\n"
        "S='/var/tmp/morvanta-uninstall-X'\n"
        "back() {\n"
        "  if ! present \"./$2\" && /bin/mv -n -- \"$S/b\" \"./$2\" && ! present \"$S/b\"; then\n"
        "    /bin/rmdir -- \"$S\"; echo \"$3 $1\"\n"
        "  else echo \"stranded $1\"; fi\n"
        "}\n"
        "bundle() {\n"
        "  i=$1; n=$3; ok=0\n"
        "  cd -P -- \"$2\" || { echo \"missing $i\"; ok=1; return; }\n"
        "  [ \"$(/usr/bin/stat -c %d:%i .)\" = \"$4\" ] || { echo \"changed $i\"; return; }\n"
        "  present \"./$n\" || { echo \"missing $i\"; ok=1; return; }\n"
        "  realdir \"./$n\" && [ \"$(/usr/bin/stat -c %d:%i \"./$n\")\" = \"$5\" ] || { echo \"changed $i\"; return; "
        "}\n"
        "  /bin/mkdir -m 700 -- \"$S\" || { echo \"failed $i\"; return; }\n"
        "  [ \"$(/usr/bin/stat -c %d \"$S\")\" = \"${4%%:*}\" ] || { /bin/rmdir -- \"$S\"; echo \"failed $i\"; return; "
        "}\n"
        "  k=$(kb \"./$n\")\n"
        "  /bin/mv -- \"./$n\" \"$S/b\" || { /bin/rmdir -- \"$S\"; echo \"blocked $i\"; return; }\n"
        "  if [ -L \"$S/b\" ] || [ \"$(/usr/bin/stat -c %d:%i \"$S/b\")\" != \"$5\" ]; then\n"
        "    back \"$i\" \"$n\" changed; return\n"
        "  fi\n"
        "  if /bin/rm -rf --one-file-system -- \"$S/b\" && ! present \"$S/b\"; then\n"
        "    /bin/rmdir -- \"$S\"; echo \"done $i ${k:--}\"; ok=1\n"
        "  else back \"$i\" \"$n\" blocked; fi\n"
        "}\n"
        "launch() {\n"
        "  i=$1\n"
        "  [ \"$ok\" = 1 ] || { echo \"skipped $i\"; return; }\n"
        "  present \"$2\" || { echo \"missing $i\"; return; }\n"
        "  realdir \"$2\" && { echo \"changed $i\"; return; }\n"
        "  [ -n \"$3\" ] && '/bin/launchctl' bootout \"$3\"\n"
        "  k=$(kb \"$2\")\n"
        "  if /bin/rm -f -- \"$2\" && ! present \"$2\"; then echo \"done $i ${k:--}\"; else echo \"failed $i\"; fi\n"
        "}\n"
        "bundle 0 '/Applications' 'Bob'\\''s Tool.app' '2049:10' '2049:11'\n"
        "launch 2 '/Library/LaunchDaemons/com.bob.helper.plist' 'system/com.bob.helper'\n"
        "launch 3 '/Library/LaunchAgents/com.bob.agent.plist' 'gui/501/com.bob.agent'\n"
        "launch 4 '/Library/LaunchAgents/com.bob.nolabel.plist' ''\n"
        "exit 0";
    // The user id appears only in the agent's target, gui/501; daemons belong to the system
    // domain. A plist without a label gets an empty target, which makes the script skip bootout.
    EXPECT_EQ(AdminUninstaller::script(admitted, "/var/tmp/morvanta-uninstall-X", 501, roots), expected);

    // Without launchctl the jobs are not booted out; nothing else changes.
    roots.launchctl.clear();
    const std::string without = AdminUninstaller::script(admitted, "/var/tmp/morvanta-uninstall-X", 501, roots);
    EXPECT_EQ(without.find("bootout"), std::string::npos);
    // The search leaves out the last argument, so it holds whether or not a target is still
    // passed.
    EXPECT_NE(without.find("launch 2 '/Library/LaunchDaemons/com.bob.helper.plist'"), std::string::npos);
}

TEST(AdminUninstallerParse, LinesAnyEndingLastWinsAndSizes) {
    // A dash or no third word means that the size is unknown. Lines with a word the script never
    // prints are ignored, and that includes refused and notAuthorized, which are decided outside
    // the script. A line without a numeric index is ignored too, while extra blanks and a plus
    // sign are accepted, so the last line counts for step 13.
    const auto parsed = AdminUninstaller::parse(
        "done 0 120\r"
        "missing 1\r\n"
        "changed 2\n"
        "done 3 -\n"
        "done 4\n"
        "blocked 5\nstranded 6\nskipped 7\nfailed 8\n"
        "done 9 12\nfailed 9\n"  // repeated: the last wins
        "refused 10\nnotAuthorized 11\nhello 12\n"
        "done x 5\ndone\n  done   +13   7  \n");
    const std::map<std::int64_t, Status> expected = {
        {0, Status::done(120)},
        {1, Status::of(Kind::missing)},
        {2, Status::of(Kind::changed)},
        {3, Status::done()},
        {4, Status::done()},
        {5, Status::of(Kind::blocked)},
        {6, Status::of(Kind::stranded)},
        {7, Status::of(Kind::skipped)},
        {8, Status::of(Kind::failed)},
        {9, Status::of(Kind::failed)},
        {13, Status::done(7)},
    };
    // Comparing whole maps also proves that indexes 10, 11 and 12 left no entry.
    EXPECT_EQ(parsed, expected);
}

TEST(AdminUninstallerRun, RunnerOutcomesMapToAdmittedStepsOnly) {
    const auto& roots = AdminUninstaller::Roots::system();
    const Step good = bundle("/Applications/Tool.app");
    const Step refused = bundle("/Applications/Tool.app", "com.apple.x");
    const Step launch = LaunchTarget{"/Library/LaunchDaemons/a.plist", "a"};

    // With no steps, or none admitted, the runner must not be called, so the user is not asked for
    // rights that nothing needs.
    test::RecordingRunner never(AdminRunResult::output(""));
    EXPECT_TRUE(AdminUninstaller::run({}, "p", roots, 0, never).empty());
    EXPECT_EQ(AdminUninstaller::run({refused}, "p", roots, 0, never), (std::vector<Status>{Status::of(Kind::refused)}));
    EXPECT_TRUE(never.scripts.empty());

    test::RecordingRunner failing(AdminRunResult::failed("boom"));
    // The result keeps the order and length of the input. The runner's failure falls on the two
    // admitted steps, while the one between them keeps its own verdict.
    EXPECT_EQ(AdminUninstaller::run({good, refused, launch}, "p", roots, 0, failing),
              (std::vector<Status>{Status::of(Kind::failed), Status::of(Kind::refused), Status::of(Kind::failed)}));
    ASSERT_EQ(failing.scripts.size(), 1u);
    EXPECT_EQ(failing.prompts.front(), "p");
    // The refused step never reaches the script, and indexes are positions.
    EXPECT_NE(failing.scripts.front().find("\nbundle 0 "), std::string::npos);
    // The newline in front makes the search match a call at the start of a line.
    EXPECT_NE(failing.scripts.front().find("\nlaunch 2 "), std::string::npos);
    EXPECT_EQ(failing.scripts.front().find("\nbundle 1 "), std::string::npos);

    test::RecordingRunner refusing(AdminRunResult::notAuthorized());
    EXPECT_EQ(AdminUninstaller::run({good, refused}, "p", roots, 0, refusing),
              (std::vector<Status>{Status::of(Kind::notAuthorized), Status::of(Kind::refused)}));

    // A step without a line has failed; a stranded bundle says where it is.
    test::RecordingRunner partial(AdminRunResult::output("stranded 0\n"));
    const auto statuses = AdminUninstaller::run({good, launch}, "p", roots, 0, partial);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].kind, Kind::stranded);
    ASSERT_TRUE(statuses[0].strandedAt.has_value());
    EXPECT_TRUE(statuses[0].strandedAt->starts_with("/var/tmp/morvanta-uninstall-")) << *statuses[0].strandedAt;
    EXPECT_TRUE(statuses[0].strandedAt->ends_with("/b"));
    // Cuts off the two characters of "/b" to get the staging folder. The output says no more than
    // "stranded 0", so the reported path has to come from the folder name that run put into the
    // script.
    const std::string staging = statuses[0].strandedAt->substr(0, statuses[0].strandedAt->size() - 2);
    EXPECT_NE(partial.scripts.front().find("S='" + staging + "'"), std::string::npos);
    EXPECT_EQ(statuses[1], Status::of(Kind::failed));
}

// The script itself, run in the caller's rights over fixture roots.
class AdminUninstallerScriptRun : public ::testing::Test {
protected:
    // The system root must be set before the roots are derived from it. The staging folder is made
    // below var/tmp of that root, so this folder has to exist as well.
    void SetUp() override {
        env.systemRoot = t.mkdir("root");
        t.mkdir("root/Applications");
        t.mkdir("root/Library/LaunchDaemons");
        t.mkdir("root/Library/LaunchAgents");
        t.mkdir("root/var/tmp");
        roots = AdminUninstaller::Roots::of(env);
        // The fake launchctl logs its arguments and writes noise to stderr, which the script
        // discards. The log file appears with the first call, so its absence proves that there was
        // none.
        roots.launchctl = test::writeScript(t / "bin/launchctl",
                                            "echo \"$@\" >> '" + (t / "launchctl.log").string() + "'; echo noise >&2")
                              .string();
    }

    // Takes both identities after the files are written, as a scan would. A test that then swaps
    // or removes the bundle leaves the returned target out of date on purpose.
    BundleTarget makeBundle(const std::string& name, int files) {
        const fs::path app = env.systemRoot / "Applications" / name;
        for (int i = 0; i < files; ++i) {
            t.write("root/Applications/" + name + "/Contents/Resources/f" + std::to_string(i), "data");
        }
        t.write("root/Applications/" + name + "/Contents/Info.plist", "x");
        return BundleTarget{app.string(), "com.acme.tool", *AdminUninstaller::identity(app.parent_path().string()),
                            *AdminUninstaller::identity(app.string())};
    }

    // Runs the real script in a shell without extra rights. The user id is a fixed number, not
    // that of the user running the test; it only ends up in the arguments of the fake launchctl.
    std::vector<Status> run(const std::vector<Step>& steps) {
        UnprivilegedShellRunner runner;
        runner.timeout = std::chrono::seconds(120);
        return AdminUninstaller::run(steps, "p", roots, 501, runner);
    }

    test::TempDir t;
    Environment env;
    AdminUninstaller::Roots roots;
};

TEST_F(AdminUninstallerScriptRun, RemovesABundleAndItsDaemonAndLeavesNoStagingFolder) {
    const BundleTarget app = makeBundle("Tool.app", 1000);
    const fs::path daemon = t.write("root/Library/LaunchDaemons/com.acme.tool.helper.plist", "<plist/>");
    const fs::path agent = t.write("root/Library/LaunchAgents/com.acme.tool.agent.plist", "<plist/>");
    const auto statuses =
        run({app, LaunchTarget{daemon.string(), "com.acme.tool.helper"}, LaunchTarget{agent.string(), std::nullopt}});
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(statuses[0].kind, Kind::done);
    ASSERT_TRUE(statuses[0].kilobytes.has_value());
    EXPECT_GT(*statuses[0].kilobytes, 0);
    EXPECT_EQ(statuses[1].kind, Kind::done);
    EXPECT_EQ(statuses[2].kind, Kind::done);
    EXPECT_FALSE(fs::exists(app.path));
    EXPECT_FALSE(fs::exists(daemon));
    EXPECT_FALSE(fs::exists(agent));
    // The staging folder is removed after the deletion, so nothing may be left here.
    EXPECT_TRUE(test::listTree(env.systemRoot / "var/tmp").empty());
    EXPECT_TRUE(fs::exists(env.systemRoot / "Applications"));
    // Only the labelled daemon was booted out, of the system domain.
    EXPECT_EQ(test::readFile(t / "launchctl.log"), "bootout system/com.acme.tool.helper\n");
}

TEST_F(AdminUninstallerScriptRun, ASwappedBundleIsChangedAndNothingIsRemoved) {
    BundleTarget app = makeBundle("Tool.app", 3);
    // Another folder now sits at the scanned name.
    fs::rename(app.path, env.systemRoot / "Applications/Old.app");
    t.write("root/Applications/Tool.app/Contents/Info.plist", "other");
    const fs::path daemon = t.write("root/Library/LaunchDaemons/com.acme.tool.helper.plist", "<plist/>");
    const auto statuses = run({app, LaunchTarget{daemon.string(), "com.acme.tool.helper"}});
    // A changed bundle leaves ok at 0, so the daemon's step is skipped and its plist stays with
    // the app that may still need it.
    EXPECT_EQ(statuses, (std::vector<Status>{Status::of(Kind::changed), Status::of(Kind::skipped)}));
    EXPECT_TRUE(fs::exists(env.systemRoot / "Applications/Tool.app/Contents/Info.plist"));
    EXPECT_TRUE(fs::exists(env.systemRoot / "Applications/Old.app"));
    EXPECT_TRUE(fs::exists(daemon));
    EXPECT_TRUE(test::listTree(env.systemRoot / "var/tmp").empty());
    EXPECT_FALSE(fs::exists(t / "launchctl.log"));
}

TEST_F(AdminUninstallerScriptRun, AMissingBundleLetsTheLaunchStepsRun) {
    BundleTarget app = makeBundle("Tool.app", 1);
    // A bundle that is already gone counts as success for the steps after it, so its leftover
    // launch files can still be cleared.
    fs::remove_all(app.path);
    const fs::path daemon = t.write("root/Library/LaunchDaemons/com.acme.tool.helper.plist", "<plist/>");
    // A folder with a plist's name passes the guard, which looks at the path alone. The script
    // finds the folder and reports it as changed before it gets to bootout or rm.
    const fs::path folder = t.mkdir("root/Library/LaunchDaemons/dir.plist");
    const auto statuses =
        run({app, LaunchTarget{daemon.string(), std::nullopt}, LaunchTarget{folder.string(), std::nullopt},
             LaunchTarget{(env.systemRoot / "Library/LaunchDaemons/none.plist").string(), "x"}});
    // Only the kinds are compared, because the removed plist also carries a size that depends on
    // the file system.
    std::vector<Kind> kinds;
    for (const auto& s : statuses) kinds.push_back(s.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::missing, Kind::done, Kind::changed, Kind::missing}));
    EXPECT_FALSE(fs::exists(daemon));
    EXPECT_TRUE(fs::exists(folder));
}

}  // namespace AdminUninstallerTest
}  // namespace tessary
