#include "support/DeepChain.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessary::test {

bool buildDeepChain(const std::filesystem::path& root, std::size_t depth) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    for (std::size_t i = 0; i < depth; ++i) {
        const int next = ::mkdirat(fd, "d", 0755) == 0 ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        if (next < 0) return false;
        fd = next;
    }
    const int leaf = ::openat(fd, "leaf", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::close(fd);
    if (leaf < 0) return false;
    ::close(leaf);
    return true;
}

int withFewDescriptors(std::size_t maxOpen, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The highest descriptor the child starts with, plus the allowance.
        int highest = 2;
        for (int fd = 3; fd < 1024; ++fd) {
            if (::fcntl(fd, F_GETFD) != -1) highest = fd;
        }
        const rlimit limit{static_cast<rlim_t>(highest + 1) + maxOpen, static_cast<rlim_t>(highest + 1) + maxOpen};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(99);
        ::_exit(body() & 0xff);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace tessary::test
