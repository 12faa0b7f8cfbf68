#include "platform/media/StreamDecodeCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/media/ClipPatcher.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace StreamDecodeCheckTest {

using StreamDecodeCheck::PacketVerdict;

std::int64_t damagedCount(const std::vector<PacketVerdict>& verdicts) {
    return std::ranges::count_if(verdicts, &PacketVerdict::damaged);
}

// The first pass on several threads only answers for whole files: a file
// with damage is judged again on one thread, so every thread count lays the
// same faults at the same packets.
TEST(StreamDecodeCheck, PacketVerdictsAreTheSameForAnyThreadCount) {
    struct Case {
        const char* clip;
        bool damaged;
    };
    const Case cases[] = {
        {"h264-aac.mp4", false},
        {"hevc-hvc1.mp4", false},
        {"one-damaged-p.mp4", true},
        {"hd1080-large-damaged.mp4", true},
    };
    for (const auto& c : cases) {
        const auto one = StreamDecodeCheck::packetVerdicts(test::testClip(c.clip), 0, {}, 1);
        ASSERT_TRUE(one) << c.clip;
        ASSERT_FALSE(one->empty()) << c.clip;
        EXPECT_EQ(damagedCount(*one) > 0, c.damaged) << c.clip;
        for (const int threads : {2, 4, 8}) {
            const auto many = StreamDecodeCheck::packetVerdicts(test::testClip(c.clip), 0, {}, threads);
            ASSERT_TRUE(many) << c.clip << " " << threads;
            EXPECT_EQ(*many, *one) << c.clip << " " << threads;
        }
    }
}

TEST(StreamDecodeCheck, AStopEndsEitherPass) {
    std::stop_source stop;
    stop.request_stop();
    for (const int threads : {1, 4}) {
        const auto verdicts =
            StreamDecodeCheck::packetVerdicts(test::testClip("one-damaged-p.mp4"), 0, stop.get_token(), threads);
        ASSERT_FALSE(verdicts);
        EXPECT_EQ(verdicts.error().code, ECANCELED);
    }
}

// A stream without a keyframe gives no picture however far it is decoded:
// the check reads as far as its bounds and no further, once for any thread
// count, and calls every packet read damaged. A whole file is judged to its
// end within the same bounds.
TEST(StreamDecodeCheck, AStreamThatGivesNoPictureIsGivenUpWithinItsBounds) {
    test::TempDir dir;
    const auto stream = dir / "no-keyframe.ts";
    test::keyframelessTransportStream(stream, 20);  // 600 pictures' worth, none decodable
    const auto fileBytes = std::filesystem::file_size(stream);
    StreamDecodeCheck::DecodeBounds bounds;
    bounds.packetsWithoutPicture = 90;
    for (const int threads : {1, 4}) {
        const auto judged = StreamDecodeCheck::judge(stream, 0, bounds, {}, threads);
        ASSERT_TRUE(judged) << threads;
        EXPECT_EQ(judged->end, StreamDecodeCheck::DecodeEnd::noPicture) << threads;
        EXPECT_EQ(judged->pictures, 0) << threads;
        EXPECT_EQ(judged->packetsDecoded, 90) << threads;
        EXPECT_EQ(judged->packets.size(), 90U) << threads;
        EXPECT_EQ(damagedCount(judged->packets), 90) << threads;
        EXPECT_LT(judged->bytesDecoded, fileBytes / 4) << threads;
    }
    // The bound by bytes ends it as well.
    bounds.packetsWithoutPicture = 100'000;
    bounds.bytesWithoutPicture = 20'000;
    const auto byBytes = StreamDecodeCheck::judge(stream, 0, bounds, {}, 1);
    ASSERT_TRUE(byBytes);
    EXPECT_EQ(byBytes->end, StreamDecodeCheck::DecodeEnd::noPicture);
    EXPECT_GE(byBytes->bytesDecoded, 20'000U);
    EXPECT_LT(byBytes->bytesDecoded, fileBytes / 4);

    const auto whole = StreamDecodeCheck::judge(test::testClip("containers/clip.ts"), 0, {}, {}, 4);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->end, StreamDecodeCheck::DecodeEnd::whole);
    EXPECT_EQ(damagedCount(whole->packets), 0);
    EXPECT_EQ(whole->pictures, whole->packetsDecoded);
}

// A check out of time answers for what it judged.
TEST(StreamDecodeCheck, ACheckOutOfTimeStopsWhereItIs) {
    StreamDecodeCheck::DecodeBounds bounds;
    bounds.time = std::chrono::steady_clock::duration::zero();
    const auto judged = StreamDecodeCheck::judge(test::testClip("hd1080-large.mp4"), 0, bounds, {}, 2);
    ASSERT_TRUE(judged);
    EXPECT_EQ(judged->end, StreamDecodeCheck::DecodeEnd::outOfTime);
    EXPECT_TRUE(judged->packets.empty());
}

}  // namespace StreamDecodeCheckTest
}  // namespace tessary
