#include "platform/ProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>

namespace tessary::ProcessTable {
namespace {

bool isPid(const char* name) {
    if (*name == '\0') return false;
    for (const char* p = name; *p != '\0'; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    }
    return true;
}

std::string readSmallFile(int dirFd, const char* name) {
    int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > 64 * 1024) break;
    }
    ::close(fd);
    return out;
}

std::string baseName(std::string_view path) {
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::optional<std::vector<Process>> list(const std::filesystem::path& procRoot) {
    DIR* dir = ::opendir(procRoot.c_str());
    if (dir == nullptr) return std::nullopt;
    int rootFd = ::dirfd(dir);
    std::vector<Process> out;
    while (dirent* e = ::readdir(dir)) {
        if (!isPid(e->d_name)) continue;
        int pfd = ::openat(rootFd, e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (pfd < 0) continue;  // the process ended meanwhile
        Process p;
        p.pid = static_cast<pid_t>(std::stol(e->d_name));
        char link[4096];
        ssize_t n = ::readlinkat(pfd, "exe", link, sizeof link - 1);
        if (n > 0) {
            std::string exe(link, static_cast<size_t>(n));
            // The kernel marks a replaced executable this way.
            if (exe.ends_with(" (deleted)")) exe.resize(exe.size() - 10);
            p.executable = exe;
            p.name = baseName(exe);
        }
        if (p.name.empty()) {
            std::string cmdline = readSmallFile(pfd, "cmdline");
            if (auto nul = cmdline.find('\0'); nul != std::string::npos) cmdline.resize(nul);
            p.name = baseName(cmdline);
        }
        if (p.name.empty()) {
            std::string comm = readSmallFile(pfd, "comm");
            while (!comm.empty() && comm.back() == '\n') comm.pop_back();
            p.name = comm;
        }
        ::close(pfd);
        if (!p.name.empty()) out.push_back(std::move(p));
    }
    ::closedir(dir);
    return out;
}

}  // namespace tessary::ProcessTable
