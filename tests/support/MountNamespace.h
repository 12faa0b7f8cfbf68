#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace tessary::test {

// What inOwnMountNamespace gives when the namespace cannot be had.
inline constexpr int kNoMountNamespace = 77;

// Runs `body` in a child process with a mount namespace of its own, so that
// the mounts it makes vanish with it. Gives what `body` returned, or 77 when
// the namespace cannot be had (no root). The child has no other threads:
// `body` must not wait on the shared work pool.
inline int inOwnMountNamespace(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ::_exit(kNoMountNamespace);
        }
        ::_exit(body() & 0xff);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace tessary::test
