#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace tessary::test {

// How a body run by boundedRun ended.
struct BoundedOutcome {
    bool finished = false;              // returned within the time, without a crash
    int result = -1;                    // what the body returned (0..255)
    std::int64_t peakGrowthBytes = -1;  // resident memory taken beyond what the child started with

    bool within(std::int64_t bytes) const { return finished && peakGrowthBytes >= 0 && peakGrowthBytes <= bytes; }
};

namespace detail {
// A "VmRSS:" or "VmHWM:" value of /proc/self/status, in bytes.
inline std::int64_t statusBytes(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key)) return std::stoll(line.substr(key.size())) * 1024;
    }
    return -1;
}
}  // namespace detail

// Runs `body` in a child process, so that a crash, a hang or a huge
// allocation of the code under test fails the test instead of the test run.
// The child is killed after `seconds` (a safety net for a hang, not a
// measure of speed) and cannot take more than `addressLimitBytes` of address
// space beyond what it starts with; its peak resident memory beyond the
// start is reported. The child has no other threads: `body` must not wait on
// a shared work pool.
inline BoundedOutcome boundedRun(const std::function<int()>& body, unsigned seconds = 60,
                                 std::int64_t addressLimitBytes = std::int64_t{2} << 30) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        ::close(pipeFds[0]);
        const std::int64_t start = detail::statusBytes("VmSize:");
        if (start > 0) {
            const rlimit limit{static_cast<rlim_t>(start + addressLimitBytes),
                               static_cast<rlim_t>(start + addressLimitBytes)};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::alarm(seconds);
        // Resets the peak so that it measures the body alone.
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        const std::int64_t before = detail::statusBytes("VmRSS:");
        const int result = body();
        const std::int64_t growth = detail::statusBytes("VmHWM:") - before;
        (void)!::write(pipeFds[1], &growth, sizeof growth);
        ::_exit(result & 0xff);
    }
    ::close(pipeFds[1]);
    BoundedOutcome out;
    std::int64_t growth = -1;
    if (::read(pipeFds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    ::close(pipeFds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return out;
    out.finished = WIFEXITED(status);
    out.result = out.finished ? WEXITSTATUS(status) : -1;
    out.peakGrowthBytes = growth;
    return out;
}

inline constexpr std::int64_t kHostileMemoryBound = std::int64_t{256} << 20;

}  // namespace tessary::test
