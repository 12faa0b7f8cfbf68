/*
 * Runs real programs and checks what comes back: output, exit code or signal, and whether the run
 * timed out, was cancelled or had its output cut. A program that ran and failed is still a result,
 * whereas one that could not be started is an error value with an errno code. Most tests go
 * through a small helper that wraps a shell script. Tests that need a script to have reached a
 * certain point let it create a marker file and stop it only then.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/ProcessRunner.h"
#include "support/TempDir.h"

namespace tessary {
namespace ProcessRunnerTest {
using namespace std::chrono_literals;

// The 20 second limit makes a stuck script fail its test instead of hanging the whole run.
ProcessRunner::Request shell(std::string script) {
    ProcessRunner::Request r;
    r.executable = "/bin/sh";
    r.arguments = {"-c", std::move(script)};
    r.timeout = 20s;
    return r;
}

TEST(ProcessRunnerTest, ArgumentsReachTheProgramVerbatim) {
    ProcessRunner::Request r;
    r.executable = "printf";  // looked up on PATH
    // printf repeats its format for each argument, so every argument ends in "|" and the empty one
    // shows as "||". Had a shell been involved, the variable and the backquotes would have been
    // expanded.
    r.arguments = {"%s|", "a b", "$HOME;rm -rf x", "`id`", "", "new\nline"};
    auto res = ProcessRunner::run(r);
    ASSERT_TRUE(res.has_value()) << res.error().describe();
    EXPECT_TRUE(res->succeeded());
    EXPECT_EQ(res->standardOutput, "a b|$HOME;rm -rf x|`id`||new\nline|");
}

TEST(ProcessRunnerTest, ExitStatusSignalAndBothStreams) {
    auto exit3 = ProcessRunner::run(shell("echo out; echo err >&2; exit 3")).value();
    EXPECT_EQ(exit3.exitCode, 3);
    EXPECT_EQ(exit3.signal, 0);
    EXPECT_FALSE(exit3.succeeded());
    EXPECT_EQ(exit3.standardOutput, "out\n");
    EXPECT_EQ(exit3.standardError, "err\n");

    // $$ is the shell's own process id. A child ended by a signal has no exit code, which is
    // reported as -1.
    auto killed = ProcessRunner::run(shell("kill -9 $$")).value();
    EXPECT_EQ(killed.exitCode, -1);
    EXPECT_EQ(killed.signal, SIGKILL);

    // Megabytes on both pipes at once: neither side may block the other.
    auto big = ProcessRunner::run(shell("head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2")).value();
    EXPECT_EQ(big.standardOutput.size(), 3000000u);
    EXPECT_EQ(big.standardError.size(), 2000000u);
    EXPECT_FALSE(big.outputTruncated);

    // Output beyond the limit is dropped, but the child still runs to a normal end, so a cut is
    // reported separately and is not a failure.
    auto capped = shell("head -c 100000 /dev/zero");
    capped.maxOutputBytes = 10;
    auto cut = ProcessRunner::run(capped).value();
    EXPECT_TRUE(cut.succeeded());
    EXPECT_EQ(cut.standardOutput.size(), 10u);
    EXPECT_TRUE(cut.outputTruncated);
}

TEST(ProcessRunnerTest, InputIsWrittenAndAnEarlyExitDoesNotKillUs) {
    // Three megabytes are far more than a pipe holds. cat stops reading once its own output pipe
    // is full, so the runner has to write and read in turn; writing all the input first would
    // deadlock.
    std::string input(3 * 1024 * 1024, 'i');
    input += "end";
    ProcessRunner::Request cat;
    cat.executable = "/bin/cat";
    cat.input = input;
    auto echoed = ProcessRunner::run(cat).value();
    EXPECT_EQ(echoed.standardOutput, input);

    // The child exits without reading: writing gives EPIPE, not SIGPIPE.
    auto early = shell("exit 0");
    early.input = input;
    auto res = ProcessRunner::run(early);
    ASSERT_TRUE(res.has_value());
    EXPECT_TRUE(res->succeeded());

    // With no input set, cat must meet the end of file at once, or this run would never end.
    // Adding the maximum duration to the current time would overflow, so such limits need handling
    // of their own.
    auto unbounded = shell("cat; echo done");
    unbounded.timeout = std::chrono::milliseconds::max();
    unbounded.killGrace = std::chrono::milliseconds::max();
    auto noInput = ProcessRunner::run(unbounded).value();
    EXPECT_FALSE(noInput.timedOut);
    EXPECT_EQ(noInput.standardOutput, "done\n");
}

// Runs the script and requests a stop once it has made `marker`: a deadline
// counts from the start and could meet a script that a loaded machine has not
// yet got going, whereas the stop meets it where the test needs it. A stop
// ends the child the way the deadline does.
ProcessRunner::Result stopOnceReady(const ProcessRunner::Request& request, const std::filesystem::path& marker) {
    std::stop_source source;
    // Lets the stopper leave its loop when the run ends without ever making the marker; otherwise
    // joining it would wait forever.
    std::atomic<bool> returned{false};
    std::jthread stopper([&] {
        while (!returned && !std::filesystem::exists(marker)) std::this_thread::sleep_for(10ms);
        source.request_stop();
    });
    auto r = ProcessRunner::run(request, source.get_token()).value();
    // Has to be set before the function returns, because the jthread joins in its destructor.
    returned = true;
    return r;
}

TEST(ProcessRunnerTest, DeadlineTerminatesThenKills) {
    // Whenever the signal arrives, before or after the shell has started, it
    // ends the child.
    auto slow = shell("sleep 30");
    slow.timeout = 100ms;
    auto r = ProcessRunner::run(slow).value();
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.cancelled);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.signal, SIGTERM);

    test::TempDir dir;
    const auto ignoring = dir / "ignoring";
    // The trap and the output come before the marker, so once the file exists SIGTERM is already
    // ignored and "ready" is written. An ignored signal stays ignored in the sleep that the shell
    // starts.
    auto stubborn = shell("trap '' TERM; echo ready; : > '" + ignoring.string() + "'; sleep 30");
    stubborn.killGrace = 100ms;
    auto k = stopOnceReady(stubborn, ignoring);
    EXPECT_TRUE(k.cancelled);
    EXPECT_FALSE(k.timedOut);
    // SIGTERM had no effect, so after the 100 ms of grace the child was killed.
    EXPECT_EQ(k.signal, SIGKILL);
    EXPECT_EQ(k.standardOutput, "ready\n");

    // A grandchild holding the pipes open goes with the group.
    const auto spawned = dir / "spawned";
    // The shell ends right after making the marker, but the background sleep has inherited its
    // output pipe, so the run is still waiting when the stop arrives.
    auto o = stopOnceReady(shell("sleep 30 & echo started; : > '" + spawned.string() + "'"), spawned);
    EXPECT_EQ(o.standardOutput, "started\n");
    EXPECT_TRUE(o.cancelled);
    EXPECT_FALSE(o.timedOut);
}

TEST(ProcessRunnerTest, CancellationEndsTheChild) {
    std::stop_source source;
    // The stop is requested before the run begins, and the outcome is still a result marked as
    // cancelled, not an error.
    source.request_stop();
    auto r = ProcessRunner::run(shell("sleep 30"), source.get_token()).value();
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.succeeded());
}

TEST(ProcessRunnerTest, EnvironmentIsScrubbed) {
    ::setenv("LD_TESSARY_PROBE", "1", 1);
    ::setenv("DYLD_TESSARY_PROBE", "1", 1);
    ::setenv("TESSARY_REMOVE_ME", "1", 1);
    ::setenv("TESSARY_REPLACE_ME", "old", 1);
    ProcessRunner::Request r;
    r.executable = "/usr/bin/env";
    r.unsetEnvironment = {"TESSARY_REMOVE_ME"};
    r.setEnvironment = {{"TESSARY_REPLACE_ME", "new"}, {"TESSARY_ADDED", "a=b"}};
    // The output is taken before the variables are removed from this process again, and the checks
    // come after that.
    auto out = ProcessRunner::run(r).value().standardOutput;
    ::unsetenv("LD_TESSARY_PROBE");
    ::unsetenv("DYLD_TESSARY_PROBE");
    ::unsetenv("TESSARY_REMOVE_ME");
    ::unsetenv("TESSARY_REPLACE_ME");
    // The two loader variables were not listed in the request, so they are removed by default.
    EXPECT_EQ(out.find("LD_TESSARY_PROBE"), std::string::npos);
    EXPECT_EQ(out.find("DYLD_TESSARY_PROBE"), std::string::npos);
    EXPECT_EQ(out.find("TESSARY_REMOVE_ME"), std::string::npos);
    EXPECT_EQ(out.find("TESSARY_REPLACE_ME=old"), std::string::npos);
    // The newlines on both sides make this match a whole line, not the tail of a longer name. In
    // the next check the value itself holds an equals sign, which must survive.
    EXPECT_NE(out.find("\nTESSARY_REPLACE_ME=new\n"), std::string::npos);
    EXPECT_NE(out.find("\nTESSARY_ADDED=a=b\n"), std::string::npos);
}

TEST(ProcessRunnerTest, WorkingDirectory) {
    test::TempDir dir;
    ProcessRunner::Request r;
    r.executable = "/bin/pwd";
    r.workingDirectory = dir.path();
    EXPECT_EQ(ProcessRunner::run(r).value().standardOutput, dir.path().string() + "\n");

    r.workingDirectory = dir / "absent";
    auto bad = ProcessRunner::run(r);
    ASSERT_FALSE(bad.has_value());
    // A missing working folder stops the program from starting, so it is reported as an error of
    // the run and not as an exit code.
    EXPECT_EQ(bad.error().code, ENOENT);
}

TEST(ProcessRunnerTest, ProgramsThatCannotStartAreErrorValues) {
    test::TempDir dir;
    ProcessRunner::Request r;
    r.executable = dir / "no-such-tool";
    auto missing = ProcessRunner::run(r);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, ENOENT);

    // A bare name is searched on PATH, and finding nothing gives the same code as a missing full
    // path.
    r.executable = "tessary-no-such-tool-on-path";
    EXPECT_EQ(ProcessRunner::run(r).error().code, ENOENT);

    r.executable = dir.write("not-executable", "#!/bin/sh\necho hi\n");
    // The file exists but may not be executed, which must be distinguishable from a missing one.
    EXPECT_EQ(ProcessRunner::run(r).error().code, EACCES);

    r.executable = std::filesystem::path();
    EXPECT_FALSE(ProcessRunner::run(r).has_value());
}

}  // namespace ProcessRunnerTest
}  // namespace tessary
