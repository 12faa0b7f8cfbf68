/*
 * Checks how HEVC parameter sets (VPS, SPS and PPS, unit types 32, 33 and 34) are collected from
 * length-prefixed samples and turned into a format description. The helpers build input by hand:
 * unit() makes one unit, sample() puts a length before each, and the bytes go to absorb(), which
 * adds to what earlier calls stored. The last test also reads packets of a real clip until the
 * sets are complete, then makes the description and rewraps the first packet with it.
 */
#include <gtest/gtest.h>

#include "core/media/HEVCParameterSets.h"
#include "core/media/MediaAsset.h"
#include "core/media/VideoFrameTiming.h"
#include "core/media/VideoStreamIntegrity.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace HEVCParameterSetsTest {

using Bytes = std::vector<std::uint8_t>;

// A NAL unit of `type` with a two-byte header and `extra` payload bytes.
Bytes unit(int type, std::uint8_t tag = 0, std::size_t extra = 2) {
    Bytes u(2 + extra, tag);
    // The type sits above the lowest bit of the first byte, so 32 becomes 0x40 and 33 becomes
    // 0x42.
    u[0] = static_cast<std::uint8_t>(type << 1);
    u[1] = 1;
    return u;
}

// Units behind 4-byte big-endian lengths.
Bytes sample(const std::vector<Bytes>& units) {
    Bytes out;
    for (const Bytes& u : units) {
        const auto n = static_cast<std::uint32_t>(u.size());
        // The cast keeps the low byte of each shift, highest first: a unit of 4 bytes gets the
        // prefix 0, 0, 0, 4.
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
        for (std::uint8_t b : u) out.push_back(b);
    }
    return out;
}

TEST(HEVCParameterSets, KeepsTheFirstUnitOfEachKind) {
    HEVCParameterSets sets;
    // The slice (type 1) must be stepped over, and the SPS tagged 2 must not replace the one
    // tagged 1. The same holds across calls for the SPS tagged 3 below.
    sets.absorb(sample({unit(32, 1), unit(1), unit(33, 1), unit(33, 2)}), 4);
    EXPECT_FALSE(sets.isComplete());
    EXPECT_EQ(sets.sps(), unit(33, 1));
    sets.absorb(sample({unit(33, 3), unit(34, 1)}), 4);
    EXPECT_TRUE(sets.isComplete());
    EXPECT_EQ(sets.vps(), unit(32, 1));
    EXPECT_EQ(sets.sps(), unit(33, 1));
    EXPECT_EQ(sets.pps(), unit(34, 1));
}

TEST(HEVCParameterSets, MalformedChainsEndTheWalkKeepingWhatCameBefore) {
    {
        HEVCParameterSets sets;  // a first length of 0 or 1 stores nothing
        for (std::uint8_t first : {0, 1}) {
            Bytes s = sample({unit(32), unit(33), unit(34)});
            // A length of 1 cannot cover the two-byte header, even though its one byte, 0x40,
            // looks like the start of a VPS. Three sound units follow each head, so anything
            // stored means the walk went on past the bad length.
            const Bytes head = first == 1 ? Bytes{0, 0, 0, 1, 0x40} : Bytes{0, 0, 0, 0};
            s.insert(s.begin(), head.begin(), head.end());
            sets.absorb(s, 4);
        }
        EXPECT_FALSE(sets.vps() || sets.sps() || sets.pps());
    }
    {
        HEVCParameterSets sets;  // the last unit overruns the sample
        Bytes s = sample({unit(32), unit(33)});
        // The length says 50 but only 3 bytes follow, beginning with a PPS header.
        for (std::uint8_t b : {0, 0, 0, 50, 34 << 1, 1, 0}) s.push_back(b);
        sets.absorb(s, 4);
        EXPECT_TRUE(sets.vps() && sets.sps());
        EXPECT_FALSE(sets.pps());
    }
    {
        HEVCParameterSets sets;
        // Three inputs that yield no unit: fewer bytes than one length field, a length size of 0,
        // and no data.
        sets.absorb(Bytes{0, 0, 2}, 4);
        sets.absorb(sample({unit(33)}), 0);
        sets.absorb({}, 4);
        EXPECT_FALSE(sets.sps());
        sets.absorb(sample({unit(33, 0, 0)}), 4);  // a bare header
        EXPECT_EQ(sets.sps(), (Bytes{33 << 1, 1}));
    }
}

TEST(HEVCParameterSets, FormatDescriptionNeedsAllThreeSetsAndADecoderThatAcceptsThem) {
    HEVCParameterSets partial;
    partial.absorb(sample({unit(32), unit(33)}), 4);
    EXPECT_FALSE(partial.makeFormatDescription(4));

    HEVCParameterSets garbage;
    // The headers are right and the contents are not, so completeness depends on the unit types
    // alone and the refusal comes from making the description.
    garbage.absorb(sample({unit(32, 0xEE, 6), unit(33, 0xEE, 6), unit(34, 0xEE, 6)}), 4);
    ASSERT_TRUE(garbage.isComplete());
    EXPECT_FALSE(garbage.makeFormatDescription(4));

    // The in-band sets of a real stream make a description a decoder opens.
    auto asset = MediaAsset::open(test::testClip("hevc-hev1.mp4"));
    ASSERT_TRUE(asset);
    const auto track = VideoFrameTiming::shownVideoTrack(*asset);
    ASSERT_TRUE(track);
    const int lengthSize = VideoStreamIntegrity::nalLengthSize(*track);
    HEVCParameterSets sets;
    MediaPacket packet;
    std::optional<MediaPacket> first;
    while (!sets.isComplete() && asset->input().readPacket(packet) == MediaInput::ReadResult::packet) {
        // Data of another track has to be left out, since its bytes would be read as lengths and
        // units.
        if (packet.streamIndex() != track->streamIndex) continue;
        sets.absorb(packet.data(), lengthSize);
        // `packet` is filled again by the next read, so the first one is kept through its own
        // handle on the data.
        if (!first) first = packet.shareData();
    }
    ASSERT_TRUE(sets.isComplete());
    const auto description = sets.makeFormatDescription(lengthSize);
    ASSERT_TRUE(description);
    EXPECT_EQ(description->lengthSize, lengthSize);
    // Reading the length size back out of the new hvcC shows that the record itself carries it,
    // not just the field beside it.
    VideoStreamIntegrity::ConfigurationAtoms atoms;
    atoms.hvcC = description->hvcC;
    EXPECT_EQ(VideoStreamIntegrity::nalLengthSize(atoms), lengthSize);

    ASSERT_TRUE(first);
    const auto rewrapped =
        HEVCParameterSets::rewrap(*first, std::make_shared<const VideoFormatDescription>(*description));
    ASSERT_TRUE(rewrapped);
    EXPECT_EQ(rewrapped->packet.pts(), first->pts());
    EXPECT_EQ(rewrapped->packet.dts(), first->dts());
    EXPECT_EQ(rewrapped->packet.data().size(), first->data().size());
    EXPECT_EQ(rewrapped->packet.data().data(), first->data().data());  // shared, not copied
    EXPECT_FALSE(HEVCParameterSets::rewrap(MediaPacket{}, std::make_shared<const VideoFormatDescription>()));
}

}  // namespace HEVCParameterSetsTest
}  // namespace tessary
