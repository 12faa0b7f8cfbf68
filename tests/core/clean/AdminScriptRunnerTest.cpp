#include "core/clean/AdminScriptRunner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/TempDir.h"

namespace tessary {
namespace AdminScriptRunnerTest {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in for pkexec: a shell script that receives "/bin/sh -s" and the
// privileged script on its standard input.
fs::path fakePkexec(const test::TempDir& t, std::string_view body) {
    auto p = t.write("pkexec", "#!/bin/sh\n" + std::string(body) + "\n");
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

TEST(AdminScriptRunner, TheScriptArrivesUnchangedOnStandardInput) {
    test::TempDir t;
    PkexecAdminRunner runner;
    runner.pkexec = fakePkexec(t, "exec \"$@\"");
    const std::string script = "printf '%s\\n' \"quote\\\" back\\\\slash\" 'single'\\''s'\necho line2\nexit 0";
    EXPECT_EQ(runner.run(script, "prompt"), AdminRunResult::output("quote\" back\\slash\nsingle's\nline2\n"));
    EXPECT_EQ(runner.run("exit 0", ""), AdminRunResult::output(""));
    UnprivilegedShellRunner shell;
    EXPECT_EQ(shell.run(script, "prompt"), AdminRunResult::output("quote\" back\\slash\nsingle's\nline2\n"));
}

TEST(AdminScriptRunner, ExitCodesOfPkexecMapToTheThreeResults) {
    test::TempDir t;
    PkexecAdminRunner runner;
    for (int refusal : {126, 127}) {
        runner.pkexec = fakePkexec(t, "exit " + std::to_string(refusal));
        EXPECT_EQ(runner.run("exit 0", ""), AdminRunResult::notAuthorized()) << refusal;
    }
    runner.pkexec = fakePkexec(t, "echo 'pkexec: broken' >&2; exit 1");
    EXPECT_EQ(runner.run("exit 0", ""), AdminRunResult::failed("pkexec: broken\n"));
    runner.pkexec = t / "no-such-pkexec";
    EXPECT_EQ(runner.run("exit 0", ""), AdminRunResult::failed("pkexec did not start"));
}

TEST(AdminScriptRunner, TheTimeoutEndsAWaitingRunButNotOneItCannotStop) {
    test::TempDir t;
    PkexecAdminRunner runner;
    runner.timeout = 100ms;
    // Still waiting for the authorization: ended, failed.
    runner.pkexec = fakePkexec(t, "exec sleep 5");
    EXPECT_EQ(runner.run("exit 0", "").kind, AdminRunResult::Kind::failed);
    // A shell that outlives the termination stands for the root shell this
    // process may not signal: its output still counts when it ends cleanly.
    // It goes on only once the termination has arrived, and says when its
    // trap is set: a loaded machine may reach the deadline before the shell
    // got going, and such a run is repeated with a longer limit.
    const auto ready = t / "ready";
    runner.pkexec = fakePkexec(t, "trap 'stopped=1' TERM; : > '" + ready.string() +
                                      "'; while [ -z \"${stopped-}\" ]; do sleep 0.05; done; exec \"$@\"");
    AdminRunResult outlived = AdminRunResult::failed("not run");
    for (auto limit = 100ms; limit <= 12800ms; limit *= 2) {
        fs::remove(ready);
        runner.timeout = limit;
        outlived = runner.run("echo done 0 0 1 0", "");
        if (fs::exists(ready)) break;
    }
    EXPECT_EQ(outlived, AdminRunResult::output("done 0 0 1 0\n"));
}

}  // namespace AdminScriptRunnerTest
}  // namespace tessary
