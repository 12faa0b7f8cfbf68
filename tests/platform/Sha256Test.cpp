#include <gtest/gtest.h>

#include <cerrno>
#include <stop_token>
#include <string>

#include "platform/Sha256.h"
#include "support/TempDir.h"

namespace tessary {
namespace Sha256Test {

TEST(Sha256Test, KnownVectorsAndStreaming) {
    EXPECT_EQ(Sha256::hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256::hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    Sha256 h;
    std::string chunk(1000, 'a');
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
    std::string content(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
    auto p = dir.write("f.bin", content);

    EXPECT_EQ(Sha256::hashFile(p).value(), Sha256::hex(content));
    EXPECT_EQ(Sha256::hashFile(p, {}, 4096).value(), Sha256::hex(content.substr(0, 4096)));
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
    stop.request_stop();
    auto cancelled = Sha256::hashFile(dir.write("f", "data"), stop.get_token());
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().code, ECANCELED);
}

}  // namespace Sha256Test
}  // namespace tessary
