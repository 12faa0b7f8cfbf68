/*
 * Feeds generated Mach-O images to the signature parser and checks three outcomes: signed with
 * groups, well formed without a usable signature or groups, and an error. Most cases are built in
 * memory from the fixture, by switching off one part or by damaging the finished bytes. The last
 * test goes through a file on disk instead.
 */
#include "core/apps/MachOSignature.h"

#include <gtest/gtest.h>

#include <random>

#include "MachOFixture.h"
#include "support/TempDir.h"

namespace tessary {
namespace MachOSignatureTest {

using test::MachOImage;

// Copies by iterator range, so zero bytes inside the image survive the move into a string.
std::string asText(const std::vector<unsigned char>& b) { return std::string(b.begin(), b.end()); }

TEST(MachOSignature, ReadsPresenceAndGroupsAcrossLayouts) {
    const auto ent = test::entitlementsWithGroups({"group.com.example.shared", "ABCDE12345.com.example"});
    MachOImage thin64{.entitlements = ent};
    MachOImage thin32{.is64 = false, .entitlements = ent};
    MachOImage bigEndian{.bigEndian = true, .entitlements = ent};
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    // The same two groups go into each layout, so one set of expectations fits all the cases. The
    // fat case also mixes a 64-bit and a 32-bit slice.
    const std::vector<Case> cases = {
        {"thin 64", thin64.build()},
        {"thin 32", thin32.build()},
        {"big-endian", bigEndian.build()},
        {"fat", test::buildFat({thin64.build(), thin32.build()})},
        {"fat 64", test::buildFat({thin64.build()}, true)},
    };
    for (const auto& c : cases) {
        auto sig = MachOSignature::parse(c.bytes);
        // The message is evaluated only when the assertion fails, which is what makes calling
        // error() here valid.
        ASSERT_TRUE(sig.has_value()) << c.name << ": " << sig.error().describe();
        EXPECT_TRUE(sig->hasCodeDirectory) << c.name;
        EXPECT_EQ(sig->applicationGroups.front(), "group.com.example.shared") << c.name;
        EXPECT_EQ(sig->applicationGroups.at(1), "ABCDE12345.com.example") << c.name;
    }
}

TEST(MachOSignature, UnsignedImagesAreWellFormedButUnsigned) {
    const auto ent = test::entitlementsWithGroups({"group.x"});
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    // In the fat case the first slice is signed and names a group, but the unsigned second slice
    // makes the whole file count as unsigned and its groups are dropped.
    const std::vector<Case> cases = {
        {"no signature command", MachOImage{.codeSignatureCommand = false, .entitlements = {}}.build()},
        // Entitlements alone do not make a signature, and their groups do not count.
        {"no code directory", MachOImage{.codeDirectory = false, .entitlements = ent}.build()},
        {"fat with one unsigned slice",
         test::buildFat({MachOImage{.entitlements = ent}.build(),
                         MachOImage{.codeSignatureCommand = false, .entitlements = {}}.build()})},
    };
    for (const auto& c : cases) {
        auto sig = MachOSignature::parse(c.bytes);
        ASSERT_TRUE(sig.has_value()) << c.name;
        EXPECT_FALSE(sig->hasCodeDirectory) << c.name;
        EXPECT_TRUE(sig->applicationGroups.empty()) << c.name;
    }
}

TEST(MachOSignature, SignedWithoutUsableGroupEntitlement) {
    // In turn: no groups key, a string where an array is needed, an array with a number in it, a
    // top-level array, and text that is no plist. The mixed array yields nothing at all, not just
    // its valid "group.a". None of these turns the image into an error or hides its code
    // directory.
    const std::vector<std::string> entitlements = {
        "<plist version=\"1.0\"><dict><key>com.apple.security.app-sandbox</key><true/></dict></plist>",
        "<plist version=\"1.0\"><dict><key>com.apple.security.application-groups</key>"
        "<string>group.a</string></dict></plist>",
        "<plist version=\"1.0\"><dict><key>com.apple.security.application-groups</key>"
        "<array><string>group.a</string><integer>3</integer></array></dict></plist>",
        "<plist version=\"1.0\"><array><string>group.a</string></array></plist>",
        "not a property list",
    };
    for (const auto& e : entitlements) {
        auto sig = MachOSignature::parse(MachOImage{.entitlements = e}.build());
        ASSERT_TRUE(sig.has_value()) << e;
        EXPECT_TRUE(sig->hasCodeDirectory) << e;
        EXPECT_TRUE(sig->applicationGroups.empty()) << e;
    }
}

TEST(MachOSignature, EveryTruncationIsAnErrorAndNoMutationCrashes) {
    const auto full = test::buildFat({MachOImage{.entitlements = test::entitlementsWithGroups({"group.a"})}.build(),
                                      MachOImage{.entitlements = {}}.build()});
    // Cuts at each byte up to 512, which covers the 48-byte universal header with its two entries,
    // then at every 97th to save time. The last slice ends where the file ends, so even the
    // longest prefix lacks part of it.
    for (std::size_t n = 0; n < full.size(); n += (n < 512 ? 1 : 97)) {
        std::vector<unsigned char> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(MachOSignature::parse(cut).has_value()) << "prefix " << n;
    }
    // The fixed seed repeats the same mutations on each run, so a failure can be reproduced. A
    // changed byte may fall in padding or filler code and leave the file valid, which is why the
    // result is not checked.
    std::mt19937 rng(12345);
    for (int round = 0; round < 2000; ++round) {
        auto bytes = full;
        for (int k = 0; k < 4; ++k) bytes[rng() % bytes.size()] = static_cast<unsigned char>(rng());
        (void)MachOSignature::parse(bytes);  // must neither crash nor read out of bounds
    }
}

TEST(MachOSignature, RejectsOtherFiles) {
    // Read as a universal header, the class file's version field would announce 0x34 = 52 slices,
    // far more than its 12 bytes can hold. The empty input must be refused too.
    const std::vector<std::vector<unsigned char>> others = {
        {},
        {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'},
        // A Java class file shares the universal magic.
        {0xca, 0xfe, 0xba, 0xbe, 0x00, 0x00, 0x00, 0x34, 0, 0, 0, 0},
    };
    for (const auto& o : others) EXPECT_FALSE(MachOSignature::parse(o).has_value());
}

TEST(MachOSignature, ReadsFromDisk) {
    test::TempDir dir;
    auto exe = dir.write("Foo.app/Contents/MacOS/Foo",
                         asText(MachOImage{.entitlements = test::entitlementsWithGroups({"group.a"})}.build()));
    auto sig = MachOSignature::read(exe);
    ASSERT_TRUE(sig.has_value());
    EXPECT_EQ(sig->applicationGroups, std::vector<std::string>{"group.a"});

    // A missing path and a folder both come back as an error value, not as an unsigned image.
    EXPECT_FALSE(MachOSignature::read(dir / "missing").has_value());
    EXPECT_FALSE(MachOSignature::read(dir.path()).has_value());
}

}  // namespace MachOSignatureTest
}  // namespace tessary
