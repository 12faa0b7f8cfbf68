/*
 * Checks Sha256 both as an incremental hasher and as a reader of files. Known digests anchor the
 * in-memory results, which then serve as the reference for whole files, prefixes and inner ranges.
 * Failures come back as errno codes, covering missing files, folders, cancellation, FIFOs and
 * links.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <stop_token>
#include <string>

#include "platform/Sha256.h"
#include "support/BoundedRun.h"
#include "support/TempDir.h"

namespace tessary {
namespace Sha256Test {

TEST(Sha256Test, KnownVectorsAndStreaming) {
    EXPECT_EQ(Sha256::hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256::hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    Sha256 h;
    std::string chunk(1000, 'a');
    // A thousand updates of 1000 bytes make one million letters. Since 1000 is not a multiple of
    // the 64-byte block, blocks straddle the updates and the carried-over remainder is tested too.
    for (int i = 0; i < 1000; ++i) h.update(chunk);
    EXPECT_EQ(h.finishHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // After finish the value starts over.
    h.update("abc");
    EXPECT_EQ(h.finishHex(), Sha256::hex("abc"));

    Sha256 moved = std::move(h);
    moved.update(std::string_view("a\0b", 3));
    EXPECT_EQ(moved.finishHex(), Sha256::hex(std::string_view("a\0b", 3)));
}

TEST(Sha256Test, HashFileWholeOrPrefix) {
    test::TempDir dir;
    // The 17 extra bytes leave a partial block at the end of the file.
    std::string content(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
    auto p = dir.write("f.bin", content);

    EXPECT_EQ(Sha256::hashFile(p).value(), Sha256::hex(content));
    EXPECT_EQ(Sha256::hashFile(p, {}, 4096).value(), Sha256::hex(content.substr(0, 4096)));
    // A limit of 0 means no bytes at all, not "no limit"; a limit beyond the end simply hashes the
    // whole file.
    EXPECT_EQ(Sha256::hashFile(p, {}, 0).value(), Sha256::hex(""));
    EXPECT_EQ(Sha256::hashFile(p, {}, content.size() * 2).value(), Sha256::hex(content));
    EXPECT_EQ(Sha256::hashFile(dir.write("empty")).value(), Sha256::hex(""));
}

TEST(Sha256Test, HashFileFailures) {
    test::TempDir dir;
    auto missing = Sha256::hashFile(dir / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, ENOENT);

    auto folder = Sha256::hashFile(dir.path());
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().code, EISDIR);

    std::stop_source stop;
    // The stop is requested before hashing starts, so even a four-byte file must report the
    // cancellation.
    stop.request_stop();
    auto cancelled = Sha256::hashFile(dir.write("f", "data"), stop.get_token());
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().code, ECANCELED);
}

// A duplicate candidate may be swapped for a FIFO or a link after the walk
// found it: hashing refuses either at once instead of blocking in the open
// (no stop request could end that), and follows a link only when asked.
TEST(Sha256Test, HashingRefusesAFifoAtOnceAndALinkUnlessAsked) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, so the calls run under a
    // bound and a regression fails the test instead of hanging it.
    const auto outcome = test::boundedRun(
        [&] {
            const auto whole = Sha256::hashFile(dir / "fifo");
            const auto part = Sha256::hashFilePart(dir / "fifo", 4096, 4096);
            return !whole && whole.error().code == EINVAL && !part && part.error().code == EINVAL ? 0 : 1;
        },
        10);
    EXPECT_TRUE(outcome.finished) << "hashing waited on a FIFO";
    EXPECT_EQ(outcome.result, 0);

    std::filesystem::create_symlink(dir.write("f", "data"), dir / "link");
    const auto refused = Sha256::hashFilePart(dir / "link", 0, 4);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, ELOOP);
    EXPECT_EQ(Sha256::hashFile(dir / "link", {}, {}, RegularFile::Links::follow).value(), Sha256::hex("data"));
    // The arguments are offset, then length: 2 bytes from offset 1 of "data" are "at".
    EXPECT_EQ(Sha256::hashFilePart(dir / "f", 1, 2).value(), Sha256::hex("at"));
}

}  // namespace Sha256Test
}  // namespace tessary
