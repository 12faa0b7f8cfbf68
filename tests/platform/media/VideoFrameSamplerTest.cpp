#include "platform/media/VideoFrameSampler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/media/MediaInput.h"
#include "support/TempDir.h"
#include "support/media/CopiedFootage.h"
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
        // The same sampler then serves an exact time from where its
        // keyframes left the file.
        const MediaRational half[] = {{1, 2}};
        const auto exact = sampler->sample(half, VideoFrameSampler::Tolerance::exact);
        ASSERT_TRUE(exact.front().has_value()) << clip;
        EXPECT_LE(exact.front()->seconds, 0.5 + 1e-6) << clip;
        EXPECT_GT(exact.front()->seconds, 0.5 - 0.04 - 1e-6) << clip;
    }
}

// A stream whose only keyframe was removed shows no picture: a batch and a
// run of single requests at rising times, as the crop detection makes them,
// end having given the decoder no more than the pictures the stream holds,
// where each request once stepped back and read the file to its end.
TEST(VideoFrameSampler, AStreamWithoutKeyframesIsReadAtMostOnce) {
    test::TempDir dir;
    const auto file = test::makeKeyframelessStream(dir.path());
    auto sampler = VideoFrameSampler::open(file, videoStream(file), {.maxWidth = 64, .maxHeight = 64});
    ASSERT_TRUE(sampler.has_value());
    EXPECT_EQ(sampler->keyframeGapSeconds(), std::numeric_limits<double>::infinity());
    const auto before = VideoFrameSampler::decodedFrameCount();
    const std::vector<MediaRational> batch{{1, 1}, {5, 1}, {10, 1}, {19, 1}};
    for (const auto& frame : sampler->sample(batch, VideoFrameSampler::Tolerance::exact)) EXPECT_FALSE(frame);
    for (int second = 0; second < 20; second += 2) {
        const MediaRational one[] = {{second, 1}};
        EXPECT_FALSE(sampler->sample(one, VideoFrameSampler::Tolerance::exact).front()) << second;
        EXPECT_FALSE(sampler->sample(one, VideoFrameSampler::Tolerance::keyframe).front()) << second;
    }
    EXPECT_LE(VideoFrameSampler::decodedFrameCount() - before, static_cast<std::uint64_t>(test::kKeyframelessPictures));
}

// A batch over a clip with keyframes 250 pictures apart reads it forward
// once, whatever its container: no picture is decoded twice, and each
// request gets the picture shown at it.
TEST(VideoFrameSampler, FarApartKeyframesAreReadThroughOnce) {
    if (test::footagePhotographs().empty())
        GTEST_SKIP() << "mate-backgrounds is not installed; scripts/install-deps installs it";
    const auto& footage = test::copiedFootage();
    std::vector<MediaRational> times;
    for (int k = 0; k < 24; ++k) times.push_back({k * 2 + 1, 4});  // 0.25 s, 0.75 s, ... 11.75 s
    for (const auto& file : footage.copies) {
        auto sampler = VideoFrameSampler::open(file, videoStream(file), {.maxWidth = 64, .maxHeight = 64});
        ASSERT_TRUE(sampler.has_value()) << file;
        EXPECT_GT(sampler->keyframeGapSeconds(), 9.0) << file;
        EXPECT_NEAR(sampler->shownSeconds().value_or(0), 12.0, 0.05) << file;
        const auto before = VideoFrameSampler::decodedFrameCount();
        const auto frames = sampler->sample(times, VideoFrameSampler::Tolerance::exact);
        EXPECT_LE(VideoFrameSampler::decodedFrameCount() - before, static_cast<std::uint64_t>(footage.picturesPerClip))
            << file;
        for (std::size_t i = 0; i < times.size(); ++i) {
            ASSERT_TRUE(frames[i].has_value()) << file << " at " << times[i].value();
            EXPECT_LE(frames[i]->seconds, times[i].value() + 1e-6) << file;
            EXPECT_GT(frames[i]->seconds, times[i].value() - 0.04 - 1e-6) << file;
        }
    }
}

}  // namespace VideoFrameSamplerTest
}  // namespace tessary
