#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "platform/Error.h"

namespace tessary {

// Runs an outside program with an argument vector (never through a shell) and
// collects its output. Blocks the calling thread until the child has ended;
// callable from many threads at once. Cancelled by the stop token, which ends
// the child the same way the deadline does.
namespace ProcessRunner {

struct Request {
    // A path ("/usr/bin/git", "./tool"); a bare name is looked up on PATH.
    std::filesystem::path executable;
    // The arguments after argv[0] (argv[0] is the executable as given).
    std::vector<std::string> arguments;
    // Written to the child's standard input, which is then closed. Without
    // it, standard input is /dev/null.
    std::optional<std::string> input;
    // Ended with SIGTERM at the deadline (zero: no deadline, and then a
    // grandchild that keeps the pipes open keeps the call waiting), then SIGKILL
    // after the grace period. Signals go to the child's process group, so
    // grandchildren that hold the pipes open end too.
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    std::chrono::milliseconds killGrace{std::chrono::seconds(2)};
    // The environment is this process's, minus every LD_* and DYLD_*
    // variable, minus `unsetEnvironment`, plus `setEnvironment` (which may set
    // LD_* deliberately).
    std::vector<std::string> unsetEnvironment;
    std::vector<std::pair<std::string, std::string>> setEnvironment;
    // Empty: the current directory.
    std::filesystem::path workingDirectory;
    // Output beyond this many bytes per stream is read and dropped (the
    // child is never blocked on a full pipe); the result says it was cut.
    std::size_t maxOutputBytes = 64u * 1024u * 1024u;
};

struct Result {
    int exitCode = -1;  // the exit status when the child exited, else -1
    int signal = 0;     // the signal that ended the child, else 0
    bool timedOut = false;
    bool cancelled = false;
    bool outputTruncated = false;
    std::string standardOutput;
    std::string standardError;

    // Exited by itself with status 0.
    bool succeeded() const { return exitCode == 0 && signal == 0 && !timedOut && !cancelled; }
};

// Fails only when the child cannot be started (ENOENT for a missing program,
// EACCES for one that cannot be executed, ...). A child that fails or is
// killed is a Result.
[[nodiscard]] std::expected<Result, Error> run(const Request& request, std::stop_token stop = {});

}  // namespace ProcessRunner
}  // namespace tessary
