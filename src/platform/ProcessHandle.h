#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>

#include "platform/Error.h"
#include "platform/UniqueFd.h"

namespace tessary {

// One running process held by a pidfd, so that a signal can never reach
// another process that reused its number. Movable, not copyable; any thread
// (the kernel serializes the calls).
class ProcessHandle {
public:
    // Opens the process `pid` and checks, after it is held, that its
    // executable is still `executable` (empty: no check), so that a number
    // reused between listing and opening is refused.
    [[nodiscard]] static std::expected<ProcessHandle, Error> open(pid_t pid,
                                                                  const std::filesystem::path& executable = {});

    pid_t pid() const { return pid_; }
    // True once the process has ended (also while it waits to be reaped).
    bool hasExited() const;
    // Sends the signal through the pidfd; false when it could not be sent
    // (a process that has ended counts as not sent).
    bool signal(int signal) const;

private:
    ProcessHandle(UniqueFd fd, pid_t pid) : fd_(std::move(fd)), pid_(pid) {}
    UniqueFd fd_;
    pid_t pid_ = 0;
};

}  // namespace tessary
