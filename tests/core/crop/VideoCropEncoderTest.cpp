/*
 * Pins down the choices made before a crop is encoded: codec and profile, colour tags, what
 * happens to the sound, and how far apart keyframes lie. Each choice is computed from plain stream
 * values, so tables of hand-made streams with expected results are enough and no media file is
 * opened. An empty optional in a table means that no tags are written or that the sound cannot be
 * carried.
 */
#include "core/crop/VideoCropEncoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tessary {
namespace VideoCropEncoderTest {

using Codec = VideoEncoderSettings::Codec;

// The default transfer 2 is the standard's code for unspecified, which leaves the codec to be
// decided by the tag alone.
MediaStreamInfo videoStream(std::string tag, int transfer = 2) {
    MediaStreamInfo s;
    s.kind = MediaKind::video;
    s.codecTagText = std::move(tag);
    s.colorTransfer = transfer;
    return s;
}

MediaStreamInfo audioStream(std::string codec, int rate, int channels) {
    MediaStreamInfo s;
    s.kind = MediaKind::audio;
    s.codecName = std::move(codec);
    s.sampleRate = rate;
    s.channels = channels;
    return s;
}

TEST(VideoCropEncoder, CodecFollowsTheSourceTransferFirstThenItsTag) {
    const VideoCropEncoder::VideoFormat main10{Codec::hevc, 10, "main10", "hvc1"};
    const VideoCropEncoder::VideoFormat main{Codec::hevc, 8, "main", "hvc1"};
    const VideoCropEncoder::VideoFormat high{Codec::h264, 8, "high", "avc1"};
    struct Case {
        MediaStreamInfo stream;
        VideoCropEncoder::VideoFormat expected;
    };
    // The first two rows show the transfer winning over the tag: avc1 with transfer 18 still gives
    // 10-bit HEVC. Among the others only hvc1 keeps HEVC; hev1 and an empty tag fall to H.264.
    const std::vector<Case> cases{
        {videoStream("avc1", 18), main10},  // HLG, also from H.264
        {videoStream("hvc1", 16), main10},  // PQ
        {videoStream("hvc1", 1), main},    {videoStream("hvc1"), main}, {videoStream("hev1"), high},
        {videoStream("avc1"), high},       {videoStream(""), high},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VideoCropEncoder::videoFormat(c.stream), c.expected)
            << c.stream.codecTagText << " " << c.stream.colorTransfer;
    }
}

TEST(VideoCropEncoder, ColourDescriptionIsWrittenOnlyForKindsTheWriterKnows) {
    struct Case {
        int primaries, transfer, matrix;
        std::optional<VideoColorTags> expected;
    };
    const std::vector<Case> cases{
        {1, 1, 1, VideoColorTags{1, 1, 1}},
        // SMPTE 240M primaries, the BT.2020 10-bit transfer and the BT.601
        // matrix: SMPTE C, BT.709 and BT.601.
        {7, 14, 6, VideoColorTags{6, 1, 6}},
        {5, 6, 5, VideoColorTags{5, 1, 6}},
        {9, 18, 9, VideoColorTags{9, 18, 9}},
        {12, 16, 1, VideoColorTags{12, 16, 1}},
        {1, 1, 2, std::nullopt},  // no matrix
        {2, 2, 2, std::nullopt},
        {4, 1, 1, std::nullopt},  // BT.470 M primaries
        {1, 8, 1, std::nullopt},  // linear transfer
        {1, 1, 0, std::nullopt},  // RGB
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VideoCropEncoder::colorProperties(c.primaries, c.transfer, c.matrix), c.expected)
            << c.primaries << "/" << c.transfer << "/" << c.matrix;
    }
}

TEST(VideoCropEncoder, AacPassesThroughOtherSoundIsReencodedAtAStandardRate) {
    struct Case {
        MediaStreamInfo stream;
        std::optional<VideoCropEncoder::AudioRoute> expected;
    };
    // The leading false sets a re-encoded route apart from the default AudioRoute{}, which is what
    // the AAC rows expect.
    const auto reencode = [](int rate, int channels) {
        return VideoCropEncoder::AudioRoute{false, {rate, channels, 0}};
    };
    // A rate that is not kept moves to a standard one: 96000 comes down to 48000 and 8001 to 8000,
    // while 22050 stays. PCM with three or six channels has no route, though AAC with six passes.
    const std::vector<Case> cases{
        {audioStream("aac", 48000, 6), VideoCropEncoder::AudioRoute{}},  // 5.1 AAC as it is
        {audioStream("aac", 96000, 2), VideoCropEncoder::AudioRoute{}},
        {audioStream("pcm_s16le", 48000, 2), reencode(48000, 2)},
        {audioStream("pcm_s16le", 44100, 1), reencode(44100, 1)},
        {audioStream("mp3", 96000, 2), reencode(48000, 2)},
        {audioStream("mp3", 8001, 2), reencode(8000, 2)},
        {audioStream("mp3", 22050, 2), reencode(22050, 2)},
        {audioStream("pcm_s16le", 0, 0), reencode(44100, 2)},  // says nothing of its format
        {audioStream("pcm_s16le", 48000, 6), std::nullopt},
        {audioStream("pcm_s16le", 48000, 3), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VideoCropEncoder::audioRoute(c.stream), c.expected)
            << c.stream.codecName << " " << c.stream.sampleRate << " " << c.stream.channels;
    }
}

TEST(VideoCropEncoder, KeyframesAtLeastEveryTwoSeconds) {
    // The interval is twice the frame rate, rounded: 29.97 gives 59.94 and so 60, 23.976 gives
    // 47.952 and so 48. A rate of 0 gets the result of 30 frames per second, and 0.1, which would
    // round to 0, is held at 1.
    EXPECT_EQ(VideoCropEncoder::keyframeInterval(30), 60);
    EXPECT_EQ(VideoCropEncoder::keyframeInterval(29.97), 60);
    EXPECT_EQ(VideoCropEncoder::keyframeInterval(23.976), 48);
    EXPECT_EQ(VideoCropEncoder::keyframeInterval(0), 60);
    EXPECT_EQ(VideoCropEncoder::keyframeInterval(0.1), 1);
}

}  // namespace VideoCropEncoderTest
}  // namespace tessary
