/*
 * Checks how a single hev1 sample entry is found in an MP4 file and retagged as hvc1 in a copy.
 * The first tests assemble small files from nested boxes, innermost first, and compare what
 * videoSampleEntry() finds with what probe() accepts. The later ones use real clips: probe() gives
 * the position of the tag, and remuxCopy() takes that result to write the copy. The failure cases
 * also check that nothing is left at the destination.
 */
#include <gtest/gtest.h>

#include "core/media/Hev1Remuxer.h"
#include "core/media/MediaAsset.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace Hev1RemuxerTest {

namespace fs = std::filesystem;
using Bytes = std::string;

// Gives the low 32 bits of `v`, highest byte first; anything above them is dropped, which is why
// largeBox() shifts the upper half down before its first call.
Bytes be32(std::uint64_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The size counts the 8 header bytes too: "ftyp" around the 4 bytes "isom" is a box of 12.
Bytes box(std::string_view type, const Bytes& payload) { return be32(payload.size() + 8) + Bytes(type) + payload; }

// A 32-bit size of 1 says that the real size follows the type as 64 bits. The header is then 16
// bytes, so a payload of 100 gives a size of 116.
Bytes largeBox(std::string_view type, const Bytes& payload) {
    const std::uint64_t size = payload.size() + 16;
    return be32(1) + Bytes(type) + be32(size >> 32) + be32(size & 0xFFFFFFFF) + payload;
}

// An hvcC payload: 22 fixed bytes, then arrays of (type, units).
Bytes hvcC(const std::vector<std::pair<int, std::vector<Bytes>>>& arrays) {
    // The count of arrays is byte 23, so a record of 22 bytes ends just before it; one of the
    // cases below relies on this.
    Bytes p(22, '\0');
    p.push_back(static_cast<char>(arrays.size()));
    for (const auto& [type, units] : arrays) {
        // The type shares its byte with a flag in the top bit: 32 is written as 0xA0.
        p.push_back(static_cast<char>(0x80 | type));
        // substr(2) drops the upper half of the 32-bit number, leaving the 16-bit counts and
        // lengths that the record uses.
        p += be32(units.size()).substr(2);
        for (const Bytes& u : units) p += be32(u.size()).substr(2) + u;
    }
    return p;
}

// The contents are plain letters. Since probe() accepts them, it looks for units that are present
// and does not decode them.
const std::vector<std::pair<int, std::vector<Bytes>>> kAllSets{{32, {"vv"}}, {33, {"sss"}}, {34, {"pp"}}};

// A video sample entry has 78 bytes of fixed fields before its child boxes, so hvcC must start
// right after them to be found.
Bytes entry(std::string_view type, const Bytes& hvcCPayload) {
    return box(type, Bytes(78, '\0') + box("hvcC", hvcCPayload));
}

// The payload starts with 4 bytes of version and flags, then the number of entries.
Bytes stsd(const std::vector<Bytes>& entries) {
    Bytes payload = be32(0) + be32(entries.size());
    for (const Bytes& e : entries) payload += e;
    return box("stsd", payload);
}

Bytes movie(const Bytes& stsdBox) { return box("moov", box("trak", box("mdia", box("minf", box("stbl", stsdBox))))); }

fs::path writeFile(const test::TempDir& dir, std::string_view name, const Bytes& bytes) {
    return dir.write(name, bytes);
}

TEST(Hev1Remuxer, ProbesOnlyASingleHev1EntryWithAllThreeParameterSets) {
    test::TempDir dir;
    const Bytes ftyp = box("ftyp", "isom");
    // `entryType` is what videoSampleEntry() should report and `probes` whether probe() should
    // accept the file. They are kept apart because an entry can be found and still be refused, as
    // with hvc1 or a missing PPS.
    struct Case {
        const char* name;
        Bytes file;
        std::optional<std::string> entryType;
        bool probes;
    };
    // Two HEVC entries, in one table or in two tracks, make the choice ambiguous, so neither
    // function gives a result. An array that is present but holds no unit counts the same as a
    // missing one. In the 64-bit case the closing "mdat" has a size of 0, which means that it runs
    // to the end of the file.
    const Case cases[] = {
        {"hev1", ftyp + movie(stsd({entry("hev1", hvcC(kAllSets))})), "hev1", true},
        {"hvc1", ftyp + movie(stsd({entry("hvc1", hvcC(kAllSets))})), "hvc1", false},
        {"two entries", ftyp + movie(stsd({entry("hev1", hvcC(kAllSets)), entry("hev1", hvcC(kAllSets))})),
         std::nullopt, false},
        {"two tracks",
         ftyp +
             box("moov", box("trak", box("mdia", box("minf", box("stbl", stsd({entry("hev1", hvcC(kAllSets))}))))) +
                             box("trak", box("mdia", box("minf", box("stbl", stsd({entry("hvc1", hvcC(kAllSets))})))))),
         std::nullopt, false},
        {"empty PPS array", movie(stsd({entry("hev1", hvcC({{32, {"vv"}}, {33, {"sss"}}, {34, {}}}))})), "hev1", false},
        {"no PPS array", movie(stsd({entry("hev1", hvcC({{32, {"vv"}}, {33, {"sss"}}}))})), "hev1", false},
        {"unit past the record",
         movie(stsd({entry("hev1", hvcC(kAllSets) + "")})).substr(0, 0) +
             movie(stsd({entry("hev1",
                               [] {
                                   // The record ends with a two-byte PPS length and the 2 bytes
                                   // "pp", so the third byte from the end is the low byte of that
                                   // length. Raised from 2 to 9, it reaches 7 bytes past the
                                   // record.
                                   Bytes p = hvcC(kAllSets);
                                   p[p.size() - 3] = 9;  // the PPS length claims 9 bytes
                                   return p;
                               }())})),
         "hev1", false},
        {"22-byte record", movie(stsd({entry("hev1", Bytes(22, '\0'))})), "hev1", false},
        {"64-bit moov and a last box to the end",
         ftyp +
             largeBox("moov",
                      box("trak", box("mdia", box("minf", box("stbl", stsd({entry("hev1", hvcC(kAllSets))})))))) +
             be32(0) + "mdat" + Bytes(100, 'x'),
         "hev1", true},
        // A box that claims more than its parent stops that parent's walk;
        // the entry found before it still counts, the one after it is
        // never seen.
        {"overrun after the entry",
         box("moov", box("trak", box("mdia", box("minf", box("stbl", stsd({entry("hev1", hvcC(kAllSets))}) +
                                                                         be32(5000) + "stts")))) +
                         be32(5000) + "trak" +
                         box("trak", box("mdia", box("minf", box("stbl", stsd({entry("hvc1", hvcC(kAllSets))})))))),
         "hev1", true},
        {"h264 only", movie(stsd({box("avc1", Bytes(78, '\0'))})), std::nullopt, false},
    };
    for (const Case& c : cases) {
        const auto path = writeFile(dir, std::string(c.name) + ".mp4", c.file);
        const auto found = Hev1Remuxer::videoSampleEntry(path);
        // Comparing optionals lets one check cover both a wrong type and an entry that should not
        // have been found.
        EXPECT_EQ(found ? std::optional(found->type) : std::nullopt, c.entryType) << c.name;
        EXPECT_EQ(Hev1Remuxer::probe(path).has_value(), c.probes) << c.name;
    }
}

TEST(Hev1Remuxer, DeepNestingDoesNotExhaustTheStack) {
    test::TempDir dir;
    const Bytes inner = stsd({entry("hev1", hvcC(kAllSets))});
    // A walk that recursed once per box would need 100,000 nested calls here.
    constexpr std::size_t levels = 100000;
    Bytes file;
    file.reserve(levels * 8 + inner.size());
    // Each size covers everything inside the box, so no level is malformed: the outermost claims
    // 800,000 bytes plus `inner`, the innermost 8 plus `inner`. Headers are written front to back
    // because wrapping with box() would copy the growing payload at every level.
    for (std::size_t i = 0; i < levels; ++i) file += be32((levels - i) * 8 + inner.size()) + "moov";
    file += inner;
    const auto path = writeFile(dir, "deep.mp4", file);
    EXPECT_FALSE(Hev1Remuxer::videoSampleEntry(path));
    EXPECT_FALSE(Hev1Remuxer::probe(path));
}

TEST(Hev1Remuxer, CopyDiffersFromTheSourceOnlyInTheTag) {
    test::TempDir dir;
    const auto source = test::testClip("hevc-hev1.mp4");
    const auto probe = Hev1Remuxer::probe(source);
    ASSERT_TRUE(probe);
    // The destination already exists, so the copy has to replace it in full; leftovers of the old
    // text would show up in the byte comparison.
    const auto destination = dir.write("out.mp4", "an older file in the way");
    ASSERT_TRUE(Hev1Remuxer::remuxCopy(source, destination, *probe));

    const std::string before = test::readFile(source);
    const std::string after = test::readFile(destination);
    // Equal sizes come first: the loop indexes both strings by the length of `before`. They also
    // show that the tag was overwritten in place, with no other box moved.
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (i >= probe->fourCCOffset && i < probe->fourCCOffset + 4) continue;
        ASSERT_EQ(before[i], after[i]) << "byte " << i;
    }
    EXPECT_EQ(before.substr(probe->fourCCOffset, 4), "hev1");
    EXPECT_EQ(after.substr(probe->fourCCOffset, 4), "hvc1");
    auto reopened = MediaAsset::open(destination);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->videoTracks().at(0).codecTag, "hvc1");
    EXPECT_EQ(Hev1Remuxer::videoSampleEntry(destination)->type, "hvc1");
}

TEST(Hev1Remuxer, RefusesClipsItCannotRewriteAndLeavesNoDestination) {
    // The entry type and the refusal are checked side by side: the hvc1 clip has nothing to
    // rewrite, and the other is tagged hev1 but lacks a PPS.
    EXPECT_FALSE(Hev1Remuxer::probe(test::testClip("hevc-hvc1.mp4")));
    EXPECT_EQ(Hev1Remuxer::videoSampleEntry(test::testClip("hevc-hvc1.mp4"))->type, "hvc1");
    EXPECT_FALSE(Hev1Remuxer::probe(test::testClip("hevc-hev1-empty-pps.mp4")));
    EXPECT_EQ(Hev1Remuxer::videoSampleEntry(test::testClip("hevc-hev1-empty-pps.mp4"))->type, "hev1");
    EXPECT_FALSE(Hev1Remuxer::videoSampleEntry(test::testClip("h264-aac.mp4")));

    test::TempDir dir;
    const auto probe = Hev1Remuxer::probe(test::testClip("hevc-hev1.mp4"));
    ASSERT_TRUE(probe);
    // The probe of one file applied to another.
    const auto other = dir / "other.mp4";
    // The H.264 clip does not hold "hev1" at the offset found in the other clip, so the tag must
    // be checked again before it is overwritten.
    auto wrong = Hev1Remuxer::remuxCopy(test::testClip("h264-aac.mp4"), other, *probe);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().step, Hev1Remuxer::RemuxError::Step::notHev1);
    EXPECT_FALSE(fs::exists(other));
    // A source too short to hold the offset.
    const auto tiny = dir.write("tiny.mp4", "hev1");
    EXPECT_FALSE(Hev1Remuxer::remuxCopy(tiny, other, *probe));
    EXPECT_FALSE(fs::exists(other));
    // A missing source, with an old destination in the way.
    dir.write("other.mp4", "old");
    // Even when the copy itself fails, the old file at the destination is gone afterwards, so a
    // caller cannot mistake it for a fresh result.
    auto missing = Hev1Remuxer::remuxCopy(dir / "missing.mp4", other, *probe);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().step, Hev1Remuxer::RemuxError::Step::copy);
    EXPECT_FALSE(fs::exists(other));
}

}  // namespace Hev1RemuxerTest
}  // namespace tessary
