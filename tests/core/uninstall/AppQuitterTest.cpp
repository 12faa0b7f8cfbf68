#include "core/uninstall/AppQuitter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "UninstallFixture.h"
#include "core/uninstall/ProcessAppHandle.h"
#include "support/TempDir.h"

namespace tessary {
namespace AppQuitterTest {

namespace fs = std::filesystem;
using Outcome = AppQuitter::Outcome;

// A handle that ends after a given number of looks.
struct FakeHandle final : RunningAppHandle {
    int endsAtLook = -1;  // -1: never
    bool delivers = true;
    mutable int looks = 0;
    int terminates = 0;
    int forces = 0;
    bool isTerminated() const override { return ++looks == endsAtLook || (endsAtLook >= 0 && looks > endsAtLook); }
    bool terminate() override {
        ++terminates;
        return delivers;
    }
    bool forceTerminate() override {
        ++forces;
        return delivers;
    }
};

AppQuitter recording(std::vector<double>& pauses, double graceful = 5, double force = 2) {
    AppQuitter q;
    q.gracefulTimeout = graceful;
    q.forceTimeout = force;
    q.sleep = [&pauses](double s) { pauses.push_back(s); };
    return q;
}

TEST(AppQuitter, LooksFollowTheSchedule) {
    struct Case {
        double timeout;
        int endsAtLook;
        Outcome outcome;
        int looks;
        std::size_t pauses;
    };
    const Case cases[] = {
        {5, -1, Outcome::timedOut, 21, 20},  // the default schedule
        {5, 1, Outcome::quit, 1, 0},         // ended at once: no pause
        {5, 21, Outcome::quit, 21, 20},      // ended during the last pause
        {0, -1, Outcome::timedOut, 1, 0},    // no time: one look
        {-1, 1, Outcome::quit, 1, 0},
        {0.25, -1, Outcome::timedOut, 2, 1},  // one interval: before and after one pause
    };
    for (const auto& c : cases) {
        std::vector<double> pauses;
        FakeHandle h;
        h.endsAtLook = c.endsAtLook;
        EXPECT_EQ(recording(pauses, c.timeout).gracefulQuit(h), c.outcome) << c.timeout;
        EXPECT_EQ(h.looks, c.looks) << c.timeout;
        EXPECT_EQ(pauses.size(), c.pauses) << c.timeout;
        EXPECT_EQ(h.terminates, 1);
        EXPECT_EQ(h.forces, 0);
    }
    std::vector<double> pauses;
    FakeHandle h;
    EXPECT_EQ(recording(pauses).forceQuit(h), Outcome::timedOut);
    EXPECT_EQ(h.looks, 9);
    EXPECT_EQ(h.forces, 1);
}

TEST(AppQuitter, ARefusedRequestIsNotWatched) {
    std::vector<double> pauses;
    FakeHandle h;
    h.delivers = false;
    EXPECT_EQ(recording(pauses).gracefulQuit(h), Outcome::signalRefused);
    EXPECT_EQ(recording(pauses).forceQuit(h), Outcome::signalRefused);
    EXPECT_EQ(h.looks, 0);
    EXPECT_TRUE(pauses.empty());
}

// A child running `argv`, SIGTERM ignored when asked (the setting survives
// exec), in a process group of its own.
pid_t spawn(const std::vector<std::string>& argv, bool ignoreTerm) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (ignoreTerm) ::signal(SIGTERM, SIG_IGN);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// Waits until the child runs `program`: it has passed its exec, and with it
// the signal setting made before. False at the hang guard.
bool reachedExec(pid_t pid, const fs::path& program) {
    const fs::path target = fs::canonical(program);
    for (int i = 0; i < 6000; ++i) {
        std::error_code ec;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == target) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Reaps the child; true when it was ended by the signal.
bool reapedBy(pid_t pid, int sig) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

// A short graceful wait, for children that ignore the request and are meant
// to outlast it; the forced quit returns as soon as the child has gone, so its
// bound only guards against a hang.
AppQuitter quick() {
    AppQuitter q;
    q.pollInterval = 0.02;
    q.gracefulTimeout = 0.5;
    q.forceTimeout = 60;
    return q;
}

// A bundle whose executable is a copy of sleep, so that /proc shows it as the
// app's process.
fs::path sleeperApp(const test::TempDir& t, const std::string& id) {
    t.write("Applications/Sleeper.app/Contents/Info.plist", test::infoPlist({{"CFBundleIdentifier", id}}));
    const fs::path exe = t / "Applications/Sleeper.app/Contents/MacOS/sleeper";
    fs::create_directories(exe.parent_path());
    fs::copy_file("/bin/sleep", exe);
    fs::permissions(exe, fs::perms::owner_all);
    return exe;
}

TEST(AppQuitterProcesses, ANormalChildQuits) {
    test::TempDir t;
    const fs::path exe = sleeperApp(t, "com.acme.sleeper");
    const pid_t pid = spawn({exe.string(), "30"}, false);
    ASSERT_GT(pid, 0);
    std::shared_ptr<RunningAppHandle> handle;
    // The child appears in /proc once it has exec'ed, however late a loaded
    // machine gets it there; the bound is a hang guard.
    for (int i = 0; i < 6000 && !handle; ++i) {
        handle = ProcessAppHandle::find("com.acme.sleeper");
        if (!handle) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(handle) << "the sleeper was not found";
    EXPECT_EQ(ProcessAppHandle::find("com.acme.other"), nullptr);
    AppQuitter patient = quick();
    patient.gracefulTimeout = 60;  // a bound for a loaded machine; it returns at the quit
    EXPECT_EQ(patient.gracefulQuit(*handle), Outcome::quit);
    EXPECT_TRUE(reapedBy(pid, SIGTERM));
}

TEST(AppQuitterProcesses, AChildIgnoringTheRequestTimesOutThenForceQuitEndsIt) {
    const pid_t pid = spawn({"/bin/sleep", "30"}, true);
    ASSERT_GT(pid, 0);
    auto held = ProcessHandle::open(pid);
    ASSERT_TRUE(held.has_value());
    std::vector<ProcessHandle> processes;
    processes.push_back(std::move(*held));
    ProcessAppHandle handle(std::move(processes));
    ASSERT_TRUE(reachedExec(pid, "/bin/sleep"));
    EXPECT_EQ(quick().gracefulQuit(handle), Outcome::timedOut);
    EXPECT_FALSE(handle.isTerminated());
    EXPECT_EQ(quick().forceQuit(handle), Outcome::quit);
    EXPECT_TRUE(reapedBy(pid, SIGKILL));
    // An app that has already ended counts as quit, not as refused.
    EXPECT_EQ(quick().gracefulQuit(handle), Outcome::quit);
}

TEST(AppQuitterProcesses, AProcessNumberThatNoLongerRunsTheListedProgramIsRefused) {
    const pid_t pid = spawn({"/bin/sleep", "30"}, false);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(reachedExec(pid, "/bin/sleep"));
    EXPECT_FALSE(ProcessHandle::open(pid, "/Applications/Other.app/Contents/MacOS/other").has_value());
    EXPECT_TRUE(ProcessHandle::open(pid, fs::read_symlink("/proc/" + std::to_string(pid) + "/exe")).has_value());
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(reapedBy(pid, SIGKILL));
}

}  // namespace AppQuitterTest
}  // namespace tessary
