/*
 * Checks the conversion half of AviRemuxer, from a probed AVI to new media files. Small tests
 * cover the WAV header and the format description; the others take a generated clip through probe
 * and then remux or transcodeMotionJPEG, and inspect what was written. MPEG-4 video is copied
 * packet by packet, whereas Motion JPEG has to be encoded again. Each conversion gets its own
 * scratch folder, whose contents are compared at the end to show that no side files stay behind.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/media/AviBytes.h"
#include "core/media/AviRemuxer.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace AviConversionTest {

namespace fs = std::filesystem;
using AviRemuxer::AudioStream;

// Reads four bytes, lowest first, without a bounds check, so the caller must know that at + 3 is
// inside the vector. The top byte is widened to unsigned before the shift because a byte promoted
// to int could be shifted into the sign bit.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Trades compression for speed to keep the encoding tests short. An empty log sink is replaced by
// one that discards, so callers may pass {}.
AviRemuxer::MotionJPEGOptions fastOptions(int threads, LogSink log) {
    AviRemuxer::MotionJPEGOptions options;
    options.lane.threads = threads;
    options.lane.speed = "ultrafast";
    options.log = log ? std::move(log) : SystemLog::discard();
    return options;
}

TEST(AviConversion, WavHeaderRecomputesRatesAndRefusesWhatDoesNotFit) {
    const AudioStream stereo{AudioStream::pcmTag, 2, 44100, 1, 16, 1};
    const auto h = AviRemuxer::wavHeader(stereo, 1000);
    ASSERT_TRUE(h);
    ASSERT_EQ(h->size(), 44U);
    EXPECT_EQ(std::string(h->begin(), h->begin() + 4), "RIFF");
    // The RIFF size counts what follows its own field: 36 header bytes plus the 1000 of payload.
    EXPECT_EQ(le32(*h, 4), 1036U);
    EXPECT_EQ(std::string(h->begin() + 8, h->begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(*h, 24), 44100U);
    EXPECT_EQ(le32(*h, 28), 176400U);  // not the stream's own 1
    // Block align is 2 channels times 2 bytes, which gives 4; multiplied by 44100 it gives the
    // byte rate of 176400 above.
    EXPECT_EQ((*h)[32], 4);
    EXPECT_EQ(le32(*h, 40), 1000U);

    struct Case {
        const char* name;
        AudioStream stream;
        std::int64_t bytes;
    };
    // The last two cases sit on field limits. 65535 channels of 2 bytes need a block align of
    // 131070, which does not fit 16 bits. A payload of 4294967260 plus the 36 header bytes is
    // 4294967296, one more than a 32-bit size can hold.
    const Case refused[] = {
        {"no payload", stereo, 0},
        {"no channels", {1, 0, 44100, 0, 16, 1}, 10},
        {"no rate", {1, 2, 0, 0, 16, 1}, 10},
        {"under 8 bits", {1, 2, 44100, 0, 4, 1}, 10},
        {"block align too wide", {1, 65535, 44100, 0, 16, 1}, 10},
        {"payload too long", stereo, 4'294'967'295LL - 35},
    };
    for (const Case& c : refused) EXPECT_FALSE(AviRemuxer::wavHeader(c.stream, c.bytes)) << c.name;
}

TEST(AviConversion, FormatDescriptionNeedsAVolHeaderForMpeg4) {
    // Motion JPEG needs no configuration bytes, so a description is made without a first frame.
    // XVID without a frame is refused.
    AviRemuxer::VideoStream mjpeg{"MJPG", 640, 480, 1, 25, {}, 0};
    const auto jpeg = AviRemuxer::makeFormatDescription(mjpeg, std::nullopt);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->codecType, "jpeg");
    AviRemuxer::VideoStream xvid{"XVID", 640, 480, 1, 25, {}, 0};
    EXPECT_FALSE(AviRemuxer::makeFormatDescription(xvid, std::nullopt));
    const std::vector<std::uint8_t> frame{0, 0, 1, 0xB0, 1, 0, 0, 1, 0x20, 0x08, 0, 0, 1, 0xB6, 0x10};
    const auto mp4v = AviRemuxer::makeFormatDescription(xvid, std::span(frame));
    ASSERT_TRUE(mp4v);
    EXPECT_EQ(mp4v->codecType, "mp4v");
    // The header is the part of the frame before the 00 00 01 B6 start code, which begins at index
    // 10 here, so the picture data is not included.
    EXPECT_EQ(mp4v->header, std::vector<std::uint8_t>(frame.begin(), frame.begin() + 10));
    EXPECT_FALSE(mp4v->esds.empty());
    AviRemuxer::VideoStream h264{"H264", 640, 480, 1, 25, {}, 0};
    // The codec decides first: H264 is refused even though the same frame bytes are supplied.
    EXPECT_FALSE(AviRemuxer::makeFormatDescription(h264, std::span(frame)));
}

TEST(AviConversion, RemuxCopiesMpeg4FramesAndWritesTheMp3Beside) {
    test::TempDir scratch;
    const fs::path source = test::testClip("mpeg4-mp3.avi");
    const auto probe = AviRemuxer::probe(source);
    ASSERT_TRUE(probe);
    const auto remuxed = AviRemuxer::remux(source, *probe, scratch.path());
    ASSERT_TRUE(remuxed) << remuxed.error().describe();
    EXPECT_EQ(remuxed->video.extension(), ".mp4");
    ASSERT_TRUE(remuxed->audio);
    EXPECT_EQ(remuxed->audio->extension(), ".mp3");
    const auto video = test::inspect(remuxed->video);
    const auto* v = video.first(MediaKind::video);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->codecName, "mpeg4");
    EXPECT_EQ(v->width, 320);
    EXPECT_EQ(v->height, 180);
    // Packets are counted per stream, so the vector is indexed by the stream's own index. Equal
    // counts show that no frame was lost or added in the copy.
    EXPECT_EQ(video.packets[static_cast<std::size_t>(v->index)], probe->frameCount);
    ASSERT_TRUE(video.duration);
    EXPECT_NEAR(*video.duration, probe->duration, 0.05);
    const auto audio = test::inspect(*remuxed->audio);
    const auto* mp3 = audio.first(MediaKind::audio);
    ASSERT_TRUE(mp3);
    EXPECT_EQ(mp3->codecName, "mp3");

    // remux leaves video and audio as two files, and composition joins them into a third.
    const auto joined = AviRemuxer::composition(*remuxed, scratch.path());
    ASSERT_TRUE(joined);
    const auto both = test::inspect(*joined);
    EXPECT_TRUE(both.first(MediaKind::video) && both.first(MediaKind::audio));
    // The joined file is removed separately; discard is then expected to clear the two files that
    // remux made, leaving the folder empty.
    fs::remove(*joined);
    AviRemuxer::discard(*remuxed);
    EXPECT_TRUE(test::filesIn(scratch.path()).empty());
}

TEST(AviConversion, RemuxRefusesAMotionJpegStreamAndLeavesNothing) {
    test::TempDir scratch;
    const fs::path source = test::testClip("mjpeg-pcm.avi");
    const auto probe = AviRemuxer::probe(source);
    ASSERT_TRUE(probe);
    const auto remuxed = AviRemuxer::remux(source, *probe, scratch.path());
    ASSERT_FALSE(remuxed);
    // makeFormatDescription does accept MJPG, but remux still refuses the stream with this error,
    // so such a clip has to go through transcodeMotionJPEG.
    EXPECT_EQ(remuxed.error().kind, AviRemuxer::RemuxError::Kind::formatDescriptionFailed);
    EXPECT_TRUE(test::filesIn(scratch.path()).empty());
}

TEST(AviConversion, MotionJpegBecomesHevcWithAacAndNoSideFileRemains) {
    test::TempDir scratch;
    const fs::path source = test::testClip("mjpeg-pcm.avi");
    const auto probe = AviRemuxer::probe(source);
    ASSERT_TRUE(probe && probe->video.isMotionJPEG());
    const auto out =
        AviRemuxer::transcodeMotionJPEG(source, *probe, VideoQuality::hd720, scratch.path(), fastOptions(2, {}));
    ASSERT_TRUE(out);
    // The listing must equal the one returned path, which also rules out a leftover audio or
    // partial video file.
    EXPECT_EQ(test::filesIn(scratch.path()), std::vector<fs::path>{*out});
    const auto clip = test::inspect(*out);
    const auto* v = clip.first(MediaKind::video);
    const auto* a = clip.first(MediaKind::audio);
    ASSERT_TRUE(v && a);
    EXPECT_EQ(v->codecName, "hevc");
    EXPECT_EQ(v->codecTagText, "hvc1");
    // The 720 quality is an upper limit here: a 320 by 180 source keeps its size.
    EXPECT_EQ(v->width, 320);
    EXPECT_EQ(v->height, 180);
    EXPECT_EQ(clip.packets[static_cast<std::size_t>(v->index)], probe->frameCount);
    EXPECT_EQ(a->codecName, "aac");
    EXPECT_EQ(a->sampleRate, 44100);
    EXPECT_EQ(a->channels, 1);
    ASSERT_TRUE(clip.duration);
    EXPECT_NEAR(*clip.duration, probe->duration, 0.1);
}

TEST(AviConversion, MotionJpegWithNoDecodableFrameGivesNothingAndLogsIt) {
    test::TempDir dir;
    test::TempDir scratch;
    // The test writes into the clip, so it works on a copy and leaves the shared one intact.
    const fs::path source = test::copyClip(dir, "mjpeg-pcm.avi");
    const auto probe = AviRemuxer::probe(source);
    ASSERT_TRUE(probe);
    // The frame positions are read before the damage. Only payload bytes are overwritten, with the
    // same length, so chunk headers and index stay valid and the failure comes from decoding
    // alone.
    const auto frames = AviRemuxer::videoFrames(source, *probe);
    ASSERT_TRUE(frames);
    {
        // Every frame's JPEG bytes overwritten.
        std::fstream f(source, std::ios::in | std::ios::out | std::ios::binary);
        // The enclosing block closes the stream, and so flushes these writes, before the
        // transcoder opens the file.
        for (const auto& frame : *frames) {
            f.seekp(frame.offset);
            const std::string junk(static_cast<std::size_t>(frame.length), 'x');
            f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        }
    }
    test::LogLines log;
    const auto out = AviRemuxer::transcodeMotionJPEG(source, *probe, VideoQuality::hd720, scratch.path(),
                                                     fastOptions(1, log.sink()));
    const auto& lines = log.lines;
    EXPECT_FALSE(out);
    ASSERT_EQ(lines.size(), 1U);
    // The message must report zero written frames out of the number indexed, which ties the log
    // line to this clip.
    EXPECT_TRUE(
        lines.front().starts_with("AviRemux: avi MJPEG 转码失败：写入 0/" + std::to_string(frames->size()) + " 帧"))
        << lines.front();
    EXPECT_TRUE(test::filesIn(scratch.path()).empty());
}

}  // namespace AviConversionTest
}  // namespace tessary
