/*
 * Runs AtomicFile::write and AtomicFile::read against real files, each test in a temporary
 * directory of its own. The write tests check the content that ends up under the name, its mode
 * bits, and the directory listing, which would show a temporary file left behind. The read tests
 * pass a byte limit with each call and compare the errno carried by the error. The last test also
 * puts a FIFO, a device and a socket in the file's place and bounds the time each read may take.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "support/BoundedRun.h"
#include "support/TempDir.h"

namespace tessary {
namespace AtomicFileTest {
namespace fs = std::filesystem;

// Hidden names are listed too, so a leftover temporary file shows up whatever it is called.
// Sorting is needed because directory iteration has no defined order.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Uses lstat, so a link would report its own mode and not its target's. The mask drops the file
// type and keeps the permission, set-id and sticky bits.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(AtomicFileTest, WritesAndReplacesWithoutLeftovers) {
    test::TempDir dir;
    auto p = dir / "state.json";
    ASSERT_TRUE(AtomicFile::write(p, "first").has_value());
    EXPECT_EQ(AtomicFile::read(p, 1 << 20).value(), "first");
    // The length is given because a string built from the literal alone would stop at the NUL and
    // hold only "sec"; all 7 bytes must survive the round trip.
    ASSERT_TRUE(AtomicFile::write(p, std::string("sec\0ond", 7)).has_value());
    EXPECT_EQ(AtomicFile::read(p, 1 << 20).value(), std::string("sec\0ond", 7));
    ASSERT_TRUE(AtomicFile::write(p, "").has_value());
    EXPECT_EQ(AtomicFile::read(p, 1 << 20).value(), "");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(AtomicFileTest, ModesPrivateKeptAndDefault) {
    test::TempDir dir;
    AtomicFile::WriteOptions priv;
    priv.privateMode = true;
    auto secret = dir / "secret";
    ASSERT_TRUE(AtomicFile::write(secret, "s", priv).has_value());
    EXPECT_EQ(modeOf(secret), 0600u);
    // A later ordinary write keeps the file private.
    ASSERT_TRUE(AtomicFile::write(secret, "t").has_value());
    EXPECT_EQ(modeOf(secret), 0600u);

    auto shared = dir.write("shared", "x");
    ::chmod(shared.c_str(), 0640);
    ASSERT_TRUE(AtomicFile::write(shared, "y").has_value());
    EXPECT_EQ(modeOf(shared), 0640u);

    // The umask can only be read by setting it, so it is changed and put back at once. With a mask
    // of 022 the new file must come out as 0666 & ~022 = 0644.
    mode_t mask = ::umask(022);
    ::umask(mask);
    auto fresh = dir / "fresh";
    ASSERT_TRUE(AtomicFile::write(fresh, "z").has_value());
    EXPECT_EQ(modeOf(fresh), 0666u & ~mask);
}

TEST(AtomicFileTest, FailureLeavesOldContentAndNoTemporaryFile) {
    test::TempDir dir;
    dir.write("folder/inner", "keep");
    // Renaming a file over a non-empty folder fails after the temporary file exists.
    auto r = AtomicFile::write(dir / "folder", "data");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(test::readFile(dir / "folder/inner"), "keep");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"folder"});

    // Without createParents a missing directory is an error and is not made silently.
    auto missingParent = AtomicFile::write(dir / "no/such/file", "x");
    ASSERT_FALSE(missingParent.has_value());
    EXPECT_EQ(missingParent.error().code, ENOENT);

    AtomicFile::WriteOptions create;
    create.createParents = true;
    ASSERT_TRUE(AtomicFile::write(dir / "made/deep/file", "x", create).has_value());
    EXPECT_EQ(test::readFile(dir / "made/deep/file"), "x");
}

TEST(AtomicFileTest, ReplacesASymlinkInsteadOfWritingThroughIt) {
    test::TempDir dir;
    auto target = dir.write("target", "original");
    fs::create_symlink(target, dir / "link");
    ASSERT_TRUE(AtomicFile::write(dir / "link", "new").has_value());
    EXPECT_EQ(test::readFile(target), "original");
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(test::readFile(dir / "link"), "new");
}

TEST(AtomicFileTest, LongNamesStillGetATemporaryFile) {
    test::TempDir dir;
    // Linux file systems commonly allow 255 bytes in a name, so 250 leaves room for only five
    // more. A temporary name made by adding a longer suffix to the target's would fail with
    // ENAMETOOLONG.
    std::string name(250, 'n');
    ASSERT_TRUE(AtomicFile::write(dir / name, "x").has_value());
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{name});
}

TEST(AtomicFileTest, ReadFailures) {
    test::TempDir dir;
    EXPECT_EQ(AtomicFile::read(dir / "missing", 1 << 20).error().code, ENOENT);
    EXPECT_EQ(AtomicFile::read(dir.path(), 1 << 20).error().code, EISDIR);
    auto p = dir.write("big", std::string(100, 'b'));
    // The limit is inclusive: 100 bytes are refused at 99 and read whole at 100, never cut short.
    EXPECT_EQ(AtomicFile::read(p, 99).error().code, EFBIG);
    EXPECT_EQ(AtomicFile::read(p, 100).value().size(), 100u);
}

// A FIFO, a device or a socket where a store is expected (or behind a link
// there) is refused at once: the read neither waits for a writer nor drains
// a device. A link to a file is still read through.
TEST(AtomicFileTest, ReadRefusesSpecialFilesAtOnceAndFollowsLinksToFiles) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "fifo", dir / "to-fifo");
    fs::create_symlink("/dev/zero", dir / "to-device");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir / "socket").string();
    // Strictly less, so that the zeroed address keeps a NUL after the copied path.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    for (const char* name : {"fifo", "to-fifo", "to-device", "socket"}) {
        // A read that blocks on the FIFO or never reaches the end of /dev/zero must fail the test,
        // not hang it. All four names have to give EINVAL, also the socket, for which a plain open
        // reports ENXIO.
        const auto outcome = test::boundedRun(
            [&] {
                const auto text = AtomicFile::read(dir / name, 1 << 20);
                return !text && text.error().code == EINVAL ? 0 : 1;
            },
            10);
        EXPECT_TRUE(outcome.finished) << name << " was waited on";
        EXPECT_EQ(outcome.result, 0) << name;
    }
    ::close(sock);
    fs::create_symlink(dir.write("store.json", "[]"), dir / "linked.json");
    EXPECT_EQ(AtomicFile::read(dir / "linked.json", 1 << 20).value(), "[]");
}

}  // namespace AtomicFileTest
}  // namespace tessary
