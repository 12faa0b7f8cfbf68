#include "platform/media/StreamDecodeCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <stop_token>
#include <string>
#include <vector>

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

}  // namespace StreamDecodeCheckTest
}  // namespace tessary
