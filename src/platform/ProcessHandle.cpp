/*
 * Holds a process through a Linux pidfd, which serves both to see whether it has ended and to
 * signal it. open takes the descriptor first and compares the executable second; on a mismatch the
 * local handle is destroyed.
 */
#include "platform/ProcessHandle.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace tessary {

std::expected<ProcessHandle, Error> ProcessHandle::open(pid_t pid, const std::filesystem::path& executable) {
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0) return std::unexpected(Error::fromErrno(errno, "pidfd_open", std::to_string(pid)));
    ProcessHandle handle(UniqueFd(static_cast<int>(fd)), pid);
    if (!executable.empty()) {
        std::error_code ec;
        const auto now = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
        // A link that cannot be read counts as a mismatch.
        if (ec || now != executable) {
            return std::unexpected(Error::other("the process is no longer the one listed", std::to_string(pid)));
        }
    }
    return handle;
}

bool ProcessHandle::hasExited() const {
    pollfd p{fd_.get(), POLLIN, 0};
    for (;;) {
        // The zero timeout makes this return at once; a pidfd becomes readable when its process
        // ends.
        const int r = ::poll(&p, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
}

bool ProcessHandle::signal(int sig) const { return ::syscall(SYS_pidfd_send_signal, fd_.get(), sig, nullptr, 0) == 0; }

}  // namespace tessary
