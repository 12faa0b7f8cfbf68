#include "platform/TreeRemoval.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>

#include <fstream>

#include "platform/UniqueFd.h"
#include "support/DeepChain.h"
#include "support/MountNamespace.h"
#include "support/TempDir.h"

namespace tessary {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

struct OpenParent {
    UniqueFd fd;
    MountKey mount;
};

OpenParent openParent(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const MountKey mount = MountKey::ofOpen(fd.get()).value_or(MountKey{});
    return {std::move(fd), mount};
}

constexpr std::size_t kDeep = 20000;

TEST(TreeRemoval, ADeepChainIsRemovedAndWalkedWithFewDescriptors) {
    TempDir t;
    ASSERT_TRUE(test::buildDeepChain(t.path(), kDeep));
    // The removal keeps its own descriptors bounded: well below the depth,
    // and a crash (a recursion overflowing the stack) ends the child.
    const int walked = test::withFewDescriptors(TreeRemoval::kOpenFolders + 16, [&] {
        auto parent = openParent(t.path());
        std::size_t folders = 0, files = 0, deepest = 0;
        TreeRemoval::walk(parent.fd.get(), "d", parent.mount, [&](const TreeRemoval::Visited& v) {
            (S_ISDIR(v.values.stx_mode) ? folders : files) += 1;
            deepest = std::max(deepest, v.depth);
            return TreeRemoval::Visit::proceed;
        });
        if (folders != kDeep || files != 1 || deepest != kDeep) return 3;
        return TreeRemoval::removeAt(parent.fd.get(), "d", parent.mount, t / "d") ? 0 : 1;
    });
    EXPECT_EQ(walked, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(t / "d")));
}

TEST(TreeRemoval, LinksAreRemovedAsLinksAndTheirTargetsStay) {
    TempDir t;
    t.write("outside/keep", "precious");
    t.write("tree/a/b/file", "x");
    fs::create_directory_symlink(t / "outside", t / "tree/a/folder-link");
    fs::create_symlink(t / "outside/keep", t / "tree/a/b/file-link");
    auto parent = openParent(t.path());
    ASSERT_TRUE(TreeRemoval::removeAt(parent.fd.get(), "tree", parent.mount, t / "tree"));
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
        if (r || r.error().code != EBUSY || r.error().path != (t / "tree/mnt").string()) return 2;
        return fs::exists(t / "tree/mnt/other-disk") ? 0 : 3;
    });
    if (rc == test::kNoMountNamespace) GTEST_SKIP() << "cannot mount in a namespace of its own";
    EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace tessary
