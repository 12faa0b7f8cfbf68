#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

// The mounts the walkers' tests put inside a tree `dir`/root: another file
// system at root/wide/5/tm and at root/tm1 (where the parallel walks split),
// each holding a file "in-mount", and `dir`/outside bound at
// root/wide/6/bound. `prepareWalkMounts` makes the mount points and what
// the bind shows before the namespace is entered; `mountWalkMounts`, run
// inside it, gives false when a mount is refused.
inline void prepareWalkMounts(const std::filesystem::path& dir) {
    for (const char* rel : {"root/wide/5/tm", "root/wide/6/bound", "root/tm1", "outside/big"})
        std::filesystem::create_directories(dir / rel);
    std::ofstream(dir / "outside/big/f") << "f";
}

inline bool mountWalkMounts(const std::filesystem::path& dir) {
    if (::mount("tessary-test", (dir / "root/wide/5/tm").c_str(), "tmpfs", 0, nullptr) != 0) return false;
    if (::mount("tessary-test", (dir / "root/tm1").c_str(), "tmpfs", 0, nullptr) != 0) return false;
    if (::mount((dir / "outside").c_str(), (dir / "root/wide/6/bound").c_str(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    std::ofstream(dir / "root/tm1/in-mount") << "x";
    std::ofstream(dir / "root/wide/5/tm/in-mount") << "x";
    return true;
}

}  // namespace tessary::test
