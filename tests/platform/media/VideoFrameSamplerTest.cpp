#include "platform/media/VideoFrameSampler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/media/MediaInput.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace VideoFrameSamplerTest {

int videoStream(const std::filesystem::path& file) {
    auto input = MediaInput::open(file);
    if (!input) return -1;
    for (const auto& s : input->streams())
        if (s.kind == MediaKind::video) return s.index;
    return -1;
}

// 25 pictures a second with one keyframe in ten seconds, in a transport
// stream whose clock starts at 7.3 s and in the copies made of it: every
// request gives the picture shown at that time counted from the video's
// start, decoded from the keyframe before it, whichever container holds it
// and in whatever order the times come.
TEST(VideoFrameSampler, ExactTimesAreTheSameMomentsInEveryContainer) {
    const std::vector<MediaRational> times{{3, 1}, {97, 10}, {1, 2}, {11, 1}, {61, 10}, {12, 5}};
    for (const char* clip :
         {"dupts/garden.ts", "dupts/garden_copy_640.webm", "dupts/museum.m2ts", "dupts/museum_copy_854.mp4"}) {
        const auto file = test::testClip(clip);
        auto sampler = VideoFrameSampler::open(file, videoStream(file), {.maxWidth = 64, .maxHeight = 64});
        ASSERT_TRUE(sampler.has_value()) << clip;
        const auto frames = sampler->sample(times, VideoFrameSampler::Tolerance::exact);
        ASSERT_EQ(frames.size(), times.size());
        for (std::size_t i = 0; i < times.size(); ++i) {
            ASSERT_TRUE(frames[i].has_value()) << clip << " at " << times[i].value();
            // The last picture at or before the time, a 25th of a second
            // apart from the next.
            EXPECT_LE(frames[i]->seconds, times[i].value() + 1e-6) << clip;
            EXPECT_GT(frames[i]->seconds, times[i].value() - 0.04 - 1e-6) << clip;
        }
    }
}

// A keyframe asked for is the one at or before the time, though a seek in
// the transport stream lands past it: its keyframes are ten seconds apart.
TEST(VideoFrameSampler, TheKeyframeBeforeATimeInATransportStream) {
    const std::vector<MediaRational> times{{11, 1}, {9, 1}, {1, 2}};
    for (const char* clip : {"dupts/garden.ts", "dupts/museum.m2ts"}) {
        const auto file = test::testClip(clip);
        auto sampler = VideoFrameSampler::open(file, videoStream(file), {.maxWidth = 64, .maxHeight = 64});
        ASSERT_TRUE(sampler.has_value()) << clip;
        const auto frames = sampler->sample(times, VideoFrameSampler::Tolerance::keyframe);
        ASSERT_EQ(frames.size(), times.size());
        const double expected[] = {10.0, 0.0, 0.0};
        for (std::size_t i = 0; i < times.size(); ++i) {
            ASSERT_TRUE(frames[i].has_value()) << clip << " at " << times[i].value();
            EXPECT_NEAR(frames[i]->seconds, expected[i], 1e-6) << clip << " at " << times[i].value();
        }
    }
}

}  // namespace VideoFrameSamplerTest
}  // namespace tessary
