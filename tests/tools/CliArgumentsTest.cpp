/*
 * Runs the built command-line tool as a child process and checks how it answers good and bad calls
 * by its exit status and its two output streams. Each test gets a temporary folder of its own with
 * an empty home, an empty root, a plain file and a path that does not exist, and builds its
 * arguments from these. Most refusals sit in one table that a single loop runs through; the other
 * tests cover help, version, folder permissions and the checking of rule packs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace tessary {
namespace CliArgumentsTest {

namespace fs = std::filesystem;

using CliRun = test::CliRun;

CliRun cli(std::vector<std::string> arguments) { return test::runCli(std::move(arguments)); }

// The number of lines of a text (a last line without its break counts).
std::size_t lines(const std::string& text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A line ends at its break or at the end of the text, and the two conditions together
        // count a final break once: "a\n" gives 1, "a\nb" gives 2. Empty text gives 0, so a silent
        // failure does not pass for a one-line error.
        if (text[i] == '\n' || i + 1 == text.size()) ++n;
    }
    return n;
}

class CliArguments : public ::testing::Test {
protected:
    // Must stay the first member: the initializers below create their paths in it, and members are
    // initialized in the order they are declared.
    test::TempDir tmp;
    std::string home = tmp.mkdir("home").string();
    std::string root = tmp.mkdir("root").string();
    std::string file = tmp.write("plain-file", "x").string();
    // Only named, not created; the refusal test also checks that no call brings it into being.
    std::string missing = (tmp / "missing").string();
    std::string resources = TESSARY_SOURCE_RESOURCES;
};

TEST_F(CliArguments, WrongInputIsAOneLineErrorWithANonZeroExit) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* error;  // expected in the one line on standard error
    };
    // Each case breaks one rule of the call and keeps the rest valid, so the expected text can
    // only come from that rule. A flag's value may not look like another option: in "--root --data
    // X" the word --data is not taken as the root. Some texts are cut short on purpose, such as
    // "(valid: en, ", so that adding a language does not break the case. The unknown desktop app
    // gets /bin/true for its package tools, which prints nothing, so the result does not depend on
    // the packages installed on the machine.
    const std::vector<Case> cases = {
        {"missing home", {"scan", "--quick", "--home", missing, "--root", root}, "--home"},
        {"home is a file", {"scan", "--quick", "--home", file, "--root", root}, "not a folder"},
        {"missing root", {"apps", "--root", missing}, "No such file or directory"},
        {"root is a file", {"leftovers", "--home", home, "--root", file}, "not a folder"},
        {"missing resources", {"rules", "validate", "--resources", missing}, "--resources"},
        {"value swallowing a flag",
         {"scan", "--quick", "--root", "--data", "X", "--home", home},
         "--root needs a value"},
        {"trailing flag without value", {"scan", "--quick", "--home", home, "--root"}, "--root needs a value"},
        {"empty value", {"scan", "--quick", "--home=", "--root", root}, "--home needs a value"},
        {"single-dash value", {"apps", "--root", "-x"}, "--root needs a value"},
        {"value for a switch", {"scan", "--quick=yes", "--home", home, "--root", root}, "--quick takes no value"},
        {"unknown word", {"scan", "--quick", "--home", home, "--root", root, "extra"}, "extra"},
        {"unknown word of apps", {"apps", "--root", root, "more"}, "more"},
        {"unknown short option", {"history", "-v"}, "unknown option -v"},
        {"unknown option", {"version", "--verbose", "1"}, "unknown option --verbose"},
        {"unknown stage", {"scan", "--stages", "nothing", "--home", home, "--root", root}, "valid: "},
        {"missing measure root", {"measure", missing, "--no-count"}, "No such file or directory"},
        {"inspect a file", {"inspect", file}, "not a folder"},
        {"unknown command", {"scna"}, "unknown command"},
        {"folder scan of a missing folder", {"folder", "scan", missing}, "No such file or directory"},
        {"folder scan of a file", {"folder", "scan", file}, "not a folder"},
        {"negative minimum", {"measure", home, "--minimum", "-5"}, "--minimum needs a whole number of at least 0"},
        {"negative leftover size",
         {"leftovers", "--home", home, "--root", root, "--min-size", "-10"},
         "--min-size needs a whole number of at least 0"},
        {"no threads",
         {"folder", "scan", home, "--concurrency", "0"},
         "--concurrency needs a whole number of at least 1"},
        {"threads not a number", {"folder", "scan", home, "--concurrency", "4x"}, "--concurrency needs"},
        {"no entries", {"inspect", home, "--entry-limit", "0"}, "--entry-limit needs a whole number of at least 1"},
        {"unknown language", {"folder", "scan", home, "--lang", "xx"}, "unknown language xx (valid: en, "},
        {"bundle and desktop app at once",
         {"uninstall", file, "--desktop", "org.example.App", "--home", home, "--root", root},
         "APP_PATH or --desktop ID, not both"},
        {"kind without desktop app",
         {"uninstall-scan", file, "--kind", "snap", "--home", home, "--root", root},
         "--kind goes with --desktop"},
        {"unknown desktop app",
         {"uninstall-scan", "--desktop", "org.example.App", "--home", home, "--root", root, "--tool",
          "flatpak=/bin/true", "--tool", "snap=/bin/true", "--tool", "dpkg-query=/bin/true"},
         "no desktop app org.example.App (see apps)"},
        {"missing data folder", {"scan", "--quick", "--home", home, "--root", root, "--data", missing}, "--data"},
        {"missing cache folder", {"history", "--cache", missing}, "--cache"},
        {"state folder is a file", {"history", "--state", file}, "not a folder"},
        {"flag given twice",
         {"scan", "--quick", "--home", home, "--home", home, "--root", root},
         "--home is given twice"},
        {"switch given twice",
         {"scan", "--quick", "--quick", "--home", home, "--root", root},
         "--quick is given twice"},
        {"unknown flag at the end",
         {"scan", "--quick", "--home", home, "--root", root, "--bogus"},
         "unknown option --bogus"},
    };
    for (const auto& c : cases) {
        // Puts the case's name into each failure message below, since all cases share the same
        // lines.
        SCOPED_TRACE(c.name);
        const CliRun run = cli(c.arguments);
        // Wrong input exits with 1. A tool that could not be run at all shows as -1 from runCli
        // and fails here too.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(lines(run.err), 1u) << run.err;
        EXPECT_TRUE(run.err.starts_with("tessary-cli: ")) << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        // Standard output stays empty on a refusal, so a script reading it does not take an error
        // for a result.
        EXPECT_EQ(run.out, "");
    }
    // The refused calls created nothing: not the missing home, nor data files.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_TRUE(fs::is_empty(home));
}

TEST_F(CliArguments, UnknownStageNamesTheValidOnes) {
    // The table above only looks for "valid: "; this checks that stage names really follow, by two
    // of them.
    const CliRun run = cli({"scan", "--stages", "nothing", "--home", home, "--root", root});
    EXPECT_NE(run.err.find("systemCache"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("unknownLarge"), std::string::npos) << run.err;
}

TEST_F(CliArguments, VersionAndSoundCallsWork) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"--version"}, {"version"}}) {
        const CliRun run = cli(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("\"version\""), std::string::npos) << run.out;
    }
    // Mixes both ways to give a value, "--stages=trash" and "--home" followed by its path. The
    // home is empty, so the answer is an empty JSON array, not empty output.
    const CliRun scan = cli({"scan", "--stages=trash", "--home", home, "--root=" + root, "--resources", resources});
    EXPECT_EQ(scan.exitCode, 0) << scan.err;
    EXPECT_EQ(scan.out, "[]\n");
    const CliRun counted = cli({"l10n", "sidebar.version", "2.0", "--lang", "ru", "--resources", resources});
    EXPECT_EQ(counted.exitCode, 0) << counted.err;
}

// The disk tool hands the commands it does not hold to the media tool beside
// it: the call's words, output and exit status pass through unchanged.
TEST_F(CliArguments, EveryCommandAnswersThroughTheOneTool) {
    const CliRun help = cli({"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    for (const char* command : {"scan", "measure", "media", "photos", "crop", "repair", "folder", "flow"}) {
        // The line break, two spaces and the space after the name match a command only at the
        // start of its own line in the list, not where another line mentions the word.
        EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command << "\n" << help.out;
    }
    const CliRun usage = cli({"media", "--help"});
    EXPECT_EQ(usage.exitCode, 0) << usage.err;
    EXPECT_TRUE(usage.out.starts_with("Usage: tessary-cli media ")) << usage.out;
    const CliRun empty = cli({});
    // A call without words exits with 2, unlike the 1 of wrong input, and still prints the command
    // list on standard output.
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_NE(empty.out.find("photos"), std::string::npos) << empty.out;
}

TEST_F(CliArguments, AnUnreadableRootIsRefused) {
    const fs::path locked = tmp.mkdir("locked");
    // Root passes over permission bits and could read the folder even with mode 0, so both the
    // chmod and the call run without those rights. Only the exit status comes back from there,
    // which is why the message is not checked.
    const int code = test::runUnprivileged(tmp.path(), [&] {
        ::chmod(locked.c_str(), 0);
        return cli({"apps", "--root", locked.string()}).exitCode;
    });
    EXPECT_EQ(code, 1);
}

TEST_F(CliArguments, RulesValidateWarnsOfAPatternThatBacktracksWithoutEnd) {
    // The pattern (a+)+ can split a run of letters in many ways: "aaa" falls into groups as 3,
    // 2+1, 1+2 or 1+1+1, and each further letter doubles the count. A backtracking matcher may try
    // them all before it gives up on a name.
    const auto pack = tmp.write("pack.json", R"({"version":"1","minAppVersion":"1.0","excludes":[],"groups":[)"
                                             R"({"kind":"trash","entries":[{"id":"slow","path":"~/x","level":-1,)"
                                             R"("filename":"(a+)+"}]}]})");
    const CliRun run = cli({"rules", "validate", pack.string()});
    // Such a pattern is a warning, not an error, so the pack still passes; the text names the
    // entry by its group's kind and its id.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("warning"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("groups.trash.slow"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("\"warnings\":[\"groups.trash.slow"), std::string::npos) << run.out;

    const CliRun shipped = cli({"rules", "validate", "--resources", resources});
    EXPECT_EQ(shipped.exitCode, 0) << shipped.err;
    // The shipped rules must not even warn, so a slow pattern added to them fails here.
    EXPECT_EQ(shipped.err, "");
}

}  // namespace CliArgumentsTest
}  // namespace tessary
