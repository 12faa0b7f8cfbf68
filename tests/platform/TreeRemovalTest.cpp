/*
 * Runs TreeRemoval::walk and removeAt on real folders: a very deep chain, symbolic links, a
 * missing name and a tree with a foreign mount inside. Each test opens the parent folder first,
 * then names the tree relative to that descriptor and passes the parent's mount key along. The
 * deep chain and mount tests work inside a callback that reports through an integer, 0 for success
 * and a different code for each failed check.
 */
#include "platform/TreeRemoval.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "platform/UniqueFd.h"
#include "support/DeepChain.h"
#include "support/MountNamespace.h"
#include "support/TempDir.h"

namespace tessary {
namespace TreeRemovalTest {
namespace fs = std::filesystem;
using test::TempDir;

struct OpenParent {
    UniqueFd fd;
    MountKey mount;
};

// The key is read from the open descriptor, not from the path, so both describe the same folder,
// and before the descriptor is moved out. An unreadable key becomes a default one instead of an
// error.
OpenParent openParent(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const MountKey mount = MountKey::ofOpen(fd.get()).value_or(MountKey{});
    return {std::move(fd), mount};
}

// Runs `body` in a forked child whose open-file limit is `allowance` above
// the descriptors it starts with. Gives what `body` returned, or -1 when the
// child did not exit normally (a crash such as a stack overflow).
int withFewDescriptors(int allowance, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // RLIMIT_NOFILE bounds descriptor numbers, not how many are open, so the limit must lie
        // above the highest one inherited. With 5 as the highest and an allowance of 16, the limit
        // is 22 and numbers 6 to 21 remain.
        int highest = 2;
        for (int fd = 3; fd < 1024; ++fd) {
            if (::fcntl(fd, F_GETFD) != -1) highest = fd;
        }
        const auto limit = static_cast<rlim_t>(highest + 1 + allowance);
        const rlimit both{limit, limit};
        if (::setrlimit(RLIMIT_NOFILE, &both) != 0) ::_exit(99);
        ::_exit(body() & 0xff);
    }
    int status = 0;
    // A child killed by a signal has no exit status; -1 cannot be mistaken for a real one, which
    // lies between 0 and 255.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

constexpr int kDeep = 20000;

TEST(TreeRemoval, ADeepChainIsRemovedAndWalkedWithFewDescriptors) {
    TempDir t(test::DeepChain::scratchFolder());
    const test::DeepChain chain(t.path(), kDeep);
    // The removal keeps its own descriptors bounded, well below the depth;
    // a crash (a recursion overflowing the stack) ends the child.
    const int walked = withFewDescriptors(static_cast<int>(TreeRemoval::kOpenFolders) + 16, [&] {
        auto parent = openParent(t.path());
        int folders = 0, files = 0;
        std::size_t deepest = 0;
        TreeRemoval::walk(parent.fd.get(), "d", parent.mount, [&](const TreeRemoval::Visited& v) {
            (S_ISDIR(v.values.stx_mode) ? folders : files) += 1;
            deepest = std::max(deepest, v.depth);
            return TreeRemoval::Visit::proceed;
        });
        if (folders != kDeep || files != chain.files() || deepest != static_cast<std::size_t>(kDeep)) return 3;
        return TreeRemoval::removeAt(parent.fd.get(), "d", parent.mount, t / "d") ? 0 : 1;
    });
    EXPECT_EQ(walked, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(t / "d")));
}

TEST(TreeRemoval, LinksAreRemovedAsLinksAndTheirTargetsStay) {
    TempDir t;
    t.write("outside/keep", "precious");
    t.write("tree/a/b/file", "x");
    // Following this link during removal would delete outside/keep, which the last check would
    // notice.
    fs::create_directory_symlink(t / "outside", t / "tree/a/folder-link");
    fs::create_symlink(t / "outside/keep", t / "tree/a/b/file-link");
    auto parent = openParent(t.path());
    ASSERT_TRUE(TreeRemoval::removeAt(parent.fd.get(), "tree", parent.mount, t / "tree"));
    // symlink_status does not follow links, so even a dangling link left at this name would count
    // as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(t / "tree")));
    EXPECT_EQ(test::readFile(t / "outside/keep"), "precious");
}

TEST(TreeRemoval, AFailureNamesTheEntryThatStayed) {
    TempDir t;
    t.write("tree/sub/file", "x");
    auto parent = openParent(t.path());
    auto r = TreeRemoval::removeAt(parent.fd.get(), "missing", parent.mount, t / "missing");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ENOENT);
    EXPECT_EQ(r.error().path, (t / "missing").string());
}

TEST(TreeRemoval, AnotherMountIsNeverEnteredNorWalked) {
    TempDir t;
    t.write("tree/own", "x");
    t.mkdir("tree/mnt");
    const int rc = test::inOwnMountNamespace([&] {
        if (::mount("tessary-test", (t / "tree/mnt").c_str(), "tmpfs", 0, nullptr) != 0) {
            // A refused mount skips the test instead of failing it.
            return test::kNoMountNamespace;
        }
        std::ofstream(t / "tree/mnt/other-disk") << "keep";
        auto parent = openParent(t.path());
        bool sawOther = false;
        TreeRemoval::walk(parent.fd.get(), "tree", parent.mount, [&](const TreeRemoval::Visited& v) {
            if (v.name == "mnt" || v.name == "other-disk") sawOther = true;
            return TreeRemoval::Visit::proceed;
        });
        if (sawOther) return 1;
        auto r = TreeRemoval::removeAt(parent.fd.get(), "tree", parent.mount, t / "tree");
        // Removal must fail at the mount point itself, and the error names that entry, not the
        // root of the tree.
        if (r || r.error().code != EBUSY || r.error().path != (t / "tree/mnt").string()) return 2;
        return fs::exists(t / "tree/mnt/other-disk") ? 0 : 3;
    });
    if (rc == test::kNoMountNamespace) GTEST_SKIP() << "cannot mount in a namespace of its own";
    EXPECT_EQ(rc, 0);
}

}  // namespace TreeRemovalTest
}  // namespace tessary
