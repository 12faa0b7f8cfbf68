/*
 * Opens folders below a root descriptor with BeneathRoot::openFolder and checks which folder was
 * reached or which errno came back. Each case runs with both listed methods, which must agree on
 * every result: links give ELOOP, paths with dots or an absolute path EINVAL, and mounts on the
 * way EXDEV.
 */
#include "platform/BeneathRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "support/MountNamespace.h"
#include "support/TempDir.h"

namespace tessary {
namespace BeneathRootTest {
namespace fs = std::filesystem;
using Method = BeneathRoot::Method;
using test::TempDir;

constexpr Method kMethods[] = {Method::automatic, Method::componentWalk};

// The errno of opening `relative` below `root`, 0 when it opened the very
// folder `expected` names.
int openError(const fs::path& root, const fs::path& relative, Method method, const fs::path& expected = {}) {
    UniqueFd rootFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    auto opened = BeneathRoot::openFolder(rootFd.get(), relative, method);
    if (!opened) return opened.error();
    // Device and inode together identify a folder, so a successful open of the wrong one gives -2.
    // With no expected path the stat fails and gives -1; neither value can match an errno, so an
    // open that should have been refused is noticed.
    struct stat got {
    }, want{};
    if (::fstat(opened->get(), &got) != 0 || ::stat(expected.c_str(), &want) != 0) return -1;
    return got.st_ino == want.st_ino && got.st_dev == want.st_dev ? 0 : -2;
}

TEST(BeneathRoot, OpensPlainFoldersAndRefusesLinksAndDots) {
    TempDir t;
    t.mkdir("root/a/b");
    t.mkdir("outside/b");
    fs::create_directory_symlink(t / "outside", t / "root/link");
    fs::create_directory_symlink(t / "root/a", t / "root/inner-link");
    for (Method method : kMethods) {
        const auto m = static_cast<int>(method);
        EXPECT_EQ(openError(t / "root", "a/b", method, t / "root/a/b"), 0) << m;
        EXPECT_EQ(openError(t / "root", "", method, t / "root"), 0) << m;
        // A link is refused wherever it points, inside the root too.
        EXPECT_EQ(openError(t / "root", "link/b", method), ELOOP) << m;
        EXPECT_EQ(openError(t / "root", "link", method), ELOOP) << m;
        EXPECT_EQ(openError(t / "root", "inner-link/b", method), ELOOP) << m;
        EXPECT_EQ(openError(t / "root", "a/../../outside", method), EINVAL) << m;
        EXPECT_EQ(openError(t / "root", t / "outside", method), EINVAL) << m;
        EXPECT_EQ(openError(t / "root", "a/missing", method), ENOENT) << m;
    }
}

TEST(BeneathRoot, AMountOnTheWayIsRefusedEvenABindMountOfTheSameDisk) {
    TempDir t;
    t.mkdir("root/tmpfs/in");
    t.mkdir("root/bind");
    t.mkdir("elsewhere/in");
    // The mounts are made in a separate mount namespace. The codes 1 and 2 tell which mount was
    // let through, and a machine that does not permit mounting skips the test.
    const int rc = test::inOwnMountNamespace([&] {
        if (::mount("tessary-test", (t / "root/tmpfs").c_str(), "tmpfs", 0, nullptr) != 0 ||
            ::mount((t / "elsewhere").c_str(), (t / "root/bind").c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return test::kNoMountNamespace;
        }
        // The new tmpfs hides the folder made earlier under the same name, so it is made again;
        // otherwise the path would be missing as well as mounted over.
        fs::create_directory(t / "root/tmpfs/in");
        for (Method method : kMethods) {
            if (openError(t / "root", "tmpfs/in", method) != EXDEV) return 1;
            // A bind mount of the same file system keeps its device number, so comparing st_dev
            // alone would not reveal it.
            if (openError(t / "root", "bind/in", method) != EXDEV) return 2;
        }
        return 0;
    });
    if (rc == test::kNoMountNamespace) GTEST_SKIP() << "cannot mount in a namespace of its own";
    EXPECT_EQ(rc, 0);
}

}  // namespace BeneathRootTest
}  // namespace tessary
