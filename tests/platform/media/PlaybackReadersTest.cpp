/*
 * Checks the video and audio playback readers against real clips: open one, seek, then call next
 * until it gives nothing. The video test compares picture times, sizes and spacing, and the audio
 * test compares block times and the total number of samples. A single reader is sought repeatedly
 * in the audio test, so a seek has to work again after the end was reached.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/media/PlaybackAudioReader.h"
#include "platform/media/PlaybackVideoReader.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace PlaybackReadersTest {

// Pictures 30 a second, a keyframe every 15 (h264-aac.mp4), or only one
// keyframe in the whole clip (long-gop.mp4): a seek lands on the picture
// shown at the time, never on the keyframe before it.
TEST(PlaybackVideoReader, ASeekGivesThePictureShownAtThatTime) {
    const struct {
        const char* clip;
        double at;
        // The time rounds down to a whole picture: 1.4999 s times 30 is 44.997, so picture 44 is
        // shown, while 1.52 s gives 45.6 and picture 45 at 1.5 s. Times outside the clip are held
        // to its first or last picture.
        double shown;
    } cases[] = {
        {"h264-aac.mp4", 0.0, 0.0},          {"h264-aac.mp4", 0.5, 0.5},  {"h264-aac.mp4", 1.5, 1.5},
        {"h264-aac.mp4", 1.4999, 44 / 30.0}, {"h264-aac.mp4", 1.52, 1.5}, {"h264-aac.mp4", 2.99, 89 / 30.0},
        {"h264-aac.mp4", 60.0, 89 / 30.0},   {"h264-aac.mp4", -4.0, 0.0}, {"long-gop.mp4", 4.0, 4.0},
        {"long-gop.mp4", 2.51, 2.5},
    };
    for (const auto& c : cases) {
        auto reader = PlaybackVideoReader::open(test::testClip(c.clip), 2);
        ASSERT_TRUE(reader.has_value()) << c.clip;
        ASSERT_TRUE(reader->seek(c.at));
        const auto picture = reader->next(160, 90);
        ASSERT_TRUE(picture.has_value()) << c.clip << " at " << c.at;
        EXPECT_NEAR(picture->seconds, c.shown, 1e-6) << c.clip << " at " << c.at;
        EXPECT_EQ(picture->width, 160);
        EXPECT_EQ(picture->height, 90);
        EXPECT_EQ(picture->pixels.size(), 160u * 90u * 4u);
        // The pictures after it follow in order.
        const auto second = reader->next(160, 90);
        // A seek to the last picture, number 89, has nothing after it, so the spacing is checked
        // only where another picture comes.
        if (second) {
            EXPECT_NEAR(second->seconds - picture->seconds, 1 / 30.0, 1e-6);
        }
    }
}

TEST(PlaybackVideoReader, TellsTheUprightSizeAndEndsAfterTheLastPicture) {
    auto rotated = PlaybackVideoReader::open(test::testClip("rotated.mp4"), 1);
    ASSERT_TRUE(rotated.has_value());
    // The sides are expected as the viewer sees them, taller than wide, even though the rotation
    // is still reported beside them.
    EXPECT_EQ(rotated->info().width, 180);
    EXPECT_EQ(rotated->info().height, 320);
    EXPECT_EQ(rotated->info().rotationDegrees, 90);
    auto reader = PlaybackVideoReader::open(test::testClip("h264-aac.mp4"), 1);
    ASSERT_TRUE(reader.has_value());
    EXPECT_NEAR(reader->info().frameInterval, 1 / 30.0, 1e-9);
    ASSERT_TRUE(reader->seek(2.9));
    int pictures = 0;
    while (reader->next(32, 18)) ++pictures;
    EXPECT_EQ(pictures, 3);  // 87, 88 and 89 of 90
    // The loop already used up the empty answer that marks the end; asking once more must stay
    // empty.
    EXPECT_FALSE(reader->next(32, 18).has_value());
    EXPECT_FALSE(PlaybackVideoReader::open(test::testClip("audio-only.m4a"), 1).has_value());
}

TEST(PlaybackAudioReader, ASeekStartsTheSoundAtThatTimeAndTheBlocksFollowWithoutAGap) {
    auto reader = PlaybackAudioReader::open(test::testClip("h264-aac.mp4"), 48000, 2);
    ASSERT_TRUE(reader.has_value());
    // The order goes back and then forward, each time from the end of the sound.
    for (const double at : {1.0, 0.25, 2.5}) {
        ASSERT_TRUE(reader->seek(at));
        auto first = reader->next();
        ASSERT_TRUE(first.has_value());
        EXPECT_DOUBLE_EQ(first->seconds, at);
        double end = first->seconds + static_cast<double>(first->samples.size() / 2) / 48000;
        // Samples of the two channels are interleaved, so half the size is the number of frames.
        // This count checks the total apart from the block times: from 2.5 s about 24,000 frames
        // must remain.
        std::size_t frames = first->samples.size() / 2;
        while (auto block = reader->next()) {
            // The end is taken anew from each block's own time, so the 2 ms allowance, 96 frames,
            // covers one join and does not add up.
            EXPECT_NEAR(block->seconds, end, 0.002);
            end = block->seconds + static_cast<double>(block->samples.size() / 2) / 48000;
            frames += block->samples.size() / 2;
        }
        // Three seconds of sound in all.
        EXPECT_NEAR(static_cast<double>(frames) / 48000, 3.0 - at, 0.05) << at;
    }
    EXPECT_FALSE(PlaybackAudioReader::open(test::testClip("hevc-hvc1.mp4"), 48000, 2).has_value());
    // The same clip opens at 48000 above, so here it is the rate that is refused.
    EXPECT_FALSE(PlaybackAudioReader::open(test::testClip("h264-aac.mp4"), 1000, 2).has_value());
}

}  // namespace PlaybackReadersTest
}  // namespace tessary
