/*
 * Runs a callback without root's rights, so that permission checks apply to it. As root it hands
 * over the tree, opens the way to it, and forks a child that changes account; the parent itself
 * stays root and waits for the exit status.
 */
#include "support/Unprivileged.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessary::test {
namespace fs = std::filesystem;

namespace {
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

void giveAway(const fs::path& tree) {
    ::lchown(tree.c_str(), kNobody, kNogroup);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(tree, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        ::lchown(it->path().c_str(), kNobody, kNogroup);
    }
}
}  // namespace

int runUnprivileged(const fs::path& tree, const std::function<int()>& body) {
    if (::geteuid() != 0) return body();
    giveAway(tree);
    // The folders above the tree must let the account through.
    for (fs::path p = tree.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
        struct stat st {};
        // Search permission is enough to pass through a folder; listing it stays as it was.
        if (::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) ::chmod(p.c_str(), st.st_mode | S_IXOTH);
    }
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The user goes last: once it is changed, the process may no longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) ::_exit(250);
        ::_exit(body() & 0xff);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace tessary::test
