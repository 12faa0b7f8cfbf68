#include "platform/ProcessRunner.h"

#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tessary::ProcessRunner {
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

std::expected<void, Error> makePipe(Pipe& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(Error::fromErrno(errno, "cannot create pipe"));
    p.read.reset(fds[0]);
    p.write.reset(fds[1]);
    return {};
}

void setNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

bool isExecutableFile(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::expected<std::string, Error> resolve(const std::filesystem::path& executable) {
    std::string exe = executable.string();
    if (exe.empty()) return std::unexpected(Error::fromErrno(ENOENT, "no program given"));
    if (exe.find('/') != std::string::npos) return exe;
    const char* env = std::getenv("PATH");
    std::string_view path = (env != nullptr && *env != '\0') ? env : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = path.find(':');
        std::string_view dir = path.substr(0, colon);
        // An empty PATH element would mean the current directory: never.
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate(dir);
            candidate += '/';
            candidate += exe;
            if (isExecutableFile(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    return std::unexpected(Error::fromErrno(ENOENT, "program not found", exe));
}

bool stripped(std::string_view entry, const std::vector<std::string>& unset) {
    if (entry.starts_with("LD_") || entry.starts_with("DYLD_")) return true;
    auto eq = entry.find('=');
    std::string_view name = entry.substr(0, eq);
    return std::find(unset.begin(), unset.end(), name) != unset.end();
}

std::vector<std::string> childEnvironment(const Request& r) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        if (stripped(entry, r.unsetEnvironment)) continue;
        bool replaced = false;
        for (const auto& [name, value] : r.setEnvironment) {
            if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') replaced = true;
        }
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [name, value] : r.setEnvironment) env.push_back(name + "=" + value);
    return env;
}

// Blocks SIGPIPE on this thread while we write to the child's input, so a
// child that exits early gives EPIPE instead of killing the whole process.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
    }
    ~SigpipeGuard() {
        if (!wasPending_) {
            timespec zero{0, 0};
            while (sigtimedwait(&set_, nullptr, &zero) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t set_{};
    sigset_t old_{};
    bool wasPending_ = false;
};

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attr{};
};

// Reads what is available; false at end of stream.
bool drain(int fd, std::string& into, std::size_t cap, bool& truncated) {
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), cap - std::min(cap, into.size()));
            into.append(buf, take);
            if (take < static_cast<std::size_t>(n)) truncated = true;
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        return false;
    }
}

int millisUntil(Clock::time_point t, Clock::time_point now) {
    if (t <= now) return 0;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count() + 1;
    return static_cast<int>(std::min<long long>(ms, 1000 * 60 * 60));
}

// The three pipes of the child's standard streams; `in` only when the
// request has input.
struct ChildPipes {
    Pipe out, err, in;
};

// Starts the child in its own process group with the pipes as its standard
// streams, the request's environment and working folder, default signal
// dispositions and no blocked signal; closes the child's ends here and makes
// ours non-blocking.
std::expected<pid_t, Error> spawnChild(const Request& request, const std::string& exe, ChildPipes& pipes) {
    std::vector<std::string> argStore;
    argStore.reserve(request.arguments.size() + 1);
    argStore.push_back(request.executable.string());
    for (const auto& a : request.arguments) argStore.push_back(a);
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore = childEnvironment(request);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    auto& [out, err, in] = pipes;
    SpawnSetup setup;
    if (request.input) {
        posix_spawn_file_actions_adddup2(&setup.actions, in.read.get(), STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), STDERR_FILENO);
    // Descriptors other threads opened without O_CLOEXEC must not leak into
    // the child (a leaked pipe end would keep someone else's reader waiting).
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    std::string cwd = request.workingDirectory.string();
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, cwd.c_str());

    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    // glibc's posix_spawn reports a failed exec (missing program, bad
    // interpreter, chdir failure) as its return value.
    int rc = ::posix_spawn(&pid, exe.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    if (rc != 0) {
        const char* what = rc == ENOENT ? "program not found" : "cannot start program";
        return std::unexpected(Error::fromErrno(rc, what, exe));
    }
    out.write.reset();
    err.write.reset();
    in.read.reset();
    setNonBlocking(out.read.get());
    setNonBlocking(err.read.get());
    if (in.write.valid()) setNonBlocking(in.write.get());
    return pid;
}

// Where each stream sits in one poll's descriptor array; -1: not polled.
struct PollSlots {
    int out = -1, err = -1, in = -1;
};

// The descriptors to wait on: the open pipe ends and, until the child has
// exited, its pidfd. Returns how many of `fds` are in use.
nfds_t pollSet(pollfd (&fds)[4], PollSlots& slots, const ChildPipes& pipes, const UniqueFd& pidfd, bool exited) {
    const auto& [out, err, in] = pipes;
    nfds_t n = 0;
    if (out.read.valid()) fds[slots.out = static_cast<int>(n++)] = {out.read.get(), POLLIN, 0};
    if (err.read.valid()) fds[slots.err = static_cast<int>(n++)] = {err.read.get(), POLLIN, 0};
    if (in.write.valid()) fds[slots.in = static_cast<int>(n++)] = {in.write.get(), POLLOUT, 0};
    if (!exited && pidfd.valid()) fds[n++] = {pidfd.get(), POLLIN, 0};
    return n;
}

// Moves what a poll found ready: the child's output into the result (up to
// the request's cap), the pending input into the child. A stream at its end,
// or failing, is closed.
void transferReady(const pollfd* fds, const PollSlots& slots, ChildPipes& pipes, const Request& request,
                   std::string_view& pendingInput, Result& result) {
    auto& [out, err, in] = pipes;
    if (slots.out >= 0 && fds[slots.out].revents != 0 &&
        !drain(out.read.get(), result.standardOutput, request.maxOutputBytes, result.outputTruncated)) {
        out.read.reset();
    }
    if (slots.err >= 0 && fds[slots.err].revents != 0 &&
        !drain(err.read.get(), result.standardError, request.maxOutputBytes, result.outputTruncated)) {
        err.read.reset();
    }
    if (slots.in >= 0 && fds[slots.in].revents != 0) {
        if (fds[slots.in].revents & (POLLERR | POLLHUP)) {
            in.write.reset();
        } else {
            ssize_t w =
                ::write(in.write.get(), pendingInput.data(), std::min<std::size_t>(pendingInput.size(), 64 * 1024));
            if (w > 0) pendingInput.remove_prefix(static_cast<std::size_t>(w));
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || pendingInput.empty()) in.write.reset();
        }
    }
}

// How the child ended, when its status is known.
void recordStatus(bool statusKnown, int status, Result& result) {
    if (!statusKnown) {
        // SIGCHLD ignored by the application: the kernel reaped the child and
        // its status is lost; exitCode stays -1.
    } else if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
}

// Feeds the child its input, drains both of its outputs and waits for it to
// end, terminating it (SIGTERM, then SIGKILL after the grace) on a stop or at
// the deadline; the whole process group is signalled so that its own children
// go too.
Result supervise(const Request& request, pid_t pid, ChildPipes& pipes, std::stop_token stop) {
    auto& [out, err, in] = pipes;
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

    Result result;
    std::string_view pendingInput = request.input ? std::string_view(*request.input) : std::string_view();
    if (in.write.valid() && pendingInput.empty()) in.write.reset();

    // Clamped so that a caller's milliseconds::max() does not overflow the
    // clock's nanoseconds into a deadline in the past.
    constexpr std::chrono::milliseconds kLongest = std::chrono::hours(24 * 365);
    const auto start = Clock::now();
    const bool hasDeadline = request.timeout.count() > 0;
    const auto termAt = start + std::min(request.timeout, kLongest);
    const auto grace = std::clamp(request.killGrace, std::chrono::milliseconds(0), kLongest);
    Clock::time_point killAt{};
    bool terminated = false, killed = false, exited = false, statusKnown = false;
    int status = 0;

    // One signal per process: the child is its group's leader, so the group
    // signal reaches it. Signalling it a second time could find it already
    // past a TERM trap that exec'd another program, which the second signal
    // would then kill. Only a child that left its group is signalled apart.
    auto signalChild = [&](int sig) {
        ::kill(-pid, sig);
        if (!exited && ::getpgid(pid) != pid) ::kill(pid, sig);
    };

    while (!(exited && !out.read.valid() && !err.read.valid())) {
        auto now = Clock::now();
        if (!terminated) {
            bool cancel = stop.stop_requested();
            if (cancel || (hasDeadline && now >= termAt)) {
                (cancel ? result.cancelled : result.timedOut) = true;
                terminated = true;
                killAt = now + grace;
                in.write.reset();
                signalChild(SIGTERM);
            }
        }
        if (terminated && !killed && now >= killAt) {
            killed = true;
            signalChild(SIGKILL);
        }

        pollfd fds[4];
        PollSlots slots;
        const nfds_t n = pollSet(fds, slots, pipes, pidfd, exited);

        int wait = -1;
        auto shorten = [&](int ms) { wait = wait < 0 ? ms : std::min(wait, ms); };
        if (!terminated && hasDeadline) shorten(millisUntil(termAt, now));
        if (terminated && !killed) shorten(millisUntil(killAt, now));
        if (!terminated && stop.stop_possible()) shorten(50);
        if (!exited && !pidfd.valid()) shorten(20);

        int ready = ::poll(fds, n, wait);
        if (ready < 0 && errno != EINTR) {
            signalChild(SIGKILL);
            killed = terminated = true;
        }
        if (ready > 0) transferReady(fds, slots, pipes, request, pendingInput, result);
        if (!exited) {
            pid_t w = ::waitpid(pid, &status, WNOHANG);
            if (w == pid) {
                exited = statusKnown = true;
            } else if (w < 0 && errno == ECHILD) {
                exited = true;
            }
        }
    }
    recordStatus(statusKnown, status, result);
    return result;
}

}  // namespace

std::expected<Result, Error> run(const Request& request, std::stop_token stop) {
    auto exe = resolve(request.executable);
    if (!exe) return std::unexpected(exe.error());

    ChildPipes pipes;
    if (auto r = makePipe(pipes.out); !r) return std::unexpected(r.error());
    if (auto r = makePipe(pipes.err); !r) return std::unexpected(r.error());
    if (request.input) {
        if (auto r = makePipe(pipes.in); !r) return std::unexpected(r.error());
    }

    // Held from before the start until the input is written.
    std::optional<SigpipeGuard> sigpipe;
    if (request.input) sigpipe.emplace();

    auto pid = spawnChild(request, *exe, pipes);
    if (!pid) return std::unexpected(pid.error());
    return supervise(request, *pid, pipes, stop);
}

}  // namespace tessary::ProcessRunner
