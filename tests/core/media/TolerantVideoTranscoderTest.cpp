/*
 * Runs the rescue transcoder and its audio pump on damaged, truncated and unusual clips, then
 * reopens the written files with test::inspect to check packet counts, order, format and duration.
 * The tolerant entry point may lose pictures and still succeed, while the strict one turns the
 * same damage into an error, so some tests run both on one clip. Failed runs must also leave their
 * scratch folder empty.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "core/media/AudioPump.h"
#include "core/media/TolerantVideoTranscoder.h"
#include "platform/media/MediaOutput.h"
#include "platform/media/StreamDecodeCheck.h"
#include "support/media/ClipPatcher.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace TolerantVideoTranscoderTest {

namespace fs = std::filesystem;
using Kind = FolderExportFailure::Kind;
using TolerantVideoTranscoder::Options;

using test::LogLines;

// Two threads and a quick encoder speed are enough here, since the assertions concern counts,
// timing and format rather than picture quality. Without an argument the log is discarded, so a
// test that checks log lines has to pass its own sink.
Options fast(LogSink log = SystemLog::discard()) {
    Options options;
    options.lane.threads = 2;
    options.lane.speed = "ultrafast";
    options.log = std::move(log);
    return options;
}

// Gives the sample indexes 0 to n-1: firstN(10) is 0 through 9 and firstN(0) is empty. A negative
// n would become an enormous size in the cast.
std::vector<int> firstN(int n) {
    std::vector<int> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), 0);
    return v;
}

// The records are built byte by byte because two things count: which parameter sets are listed and
// whether their bytes are all there. HEVC needs types 32, 33 and 34 (VPS, SPS and PPS), H.264 an
// SPS and a PPS.
TEST(TolerantVideoTranscoder, ConfigurationCompletenessNeedsEveryParameterSet) {
    // hvcC: 22 fixed bytes, the array count, then (type, count, units).
    auto hvcC = [](std::vector<int> types) {
        std::vector<std::uint8_t> r(22, 0);
        r.push_back(static_cast<std::uint8_t>(types.size()));
        // Each array takes seven bytes: the type with its top bit set, a unit count of 1, a unit
        // length of 2 and two payload bytes. Three types therefore make 22 + 1 + 21 = 44 bytes.
        for (int t : types) r.insert(r.end(), {static_cast<std::uint8_t>(0x80 | t), 0, 1, 0, 2, 0x40, 0x01});
        return r;
    };
    EXPECT_TRUE(TolerantVideoTranscoder::configurationIsComplete("hevc", hvcC({32, 33, 34})));
    EXPECT_FALSE(TolerantVideoTranscoder::configurationIsComplete("hevc", hvcC({32, 33})));
    auto truncated = hvcC({32, 33, 34});
    // The last unit still declares two bytes but one is left, so looking for the three type
    // numbers alone is not enough.
    truncated.pop_back();
    EXPECT_FALSE(TolerantVideoTranscoder::configurationIsComplete("hevc", truncated));
    // The low five bits of 0xE1 hold an SPS count of 1. The SPS follows with its two-byte length,
    // then a PPS count of 1, a length of 2 and the two PPS bytes.
    const std::vector<std::uint8_t> avcC{1, 0x42, 0, 0x1E, 0xFF, 0xE1, 0, 2, 0x67, 0x42, 1, 0, 2, 0x68, 0xCE};
    EXPECT_TRUE(TolerantVideoTranscoder::configurationIsComplete("h264", avcC));
    auto noPps = avcC;
    // The first eleven bytes end with the PPS count, so the zero appended next is just the first
    // byte of a length and no PPS body follows.
    noPps.resize(11);
    noPps.push_back(0);
    EXPECT_FALSE(TolerantVideoTranscoder::configurationIsComplete("h264", noPps));
    EXPECT_FALSE(TolerantVideoTranscoder::configurationIsComplete("mjpeg", avcC));
}

TEST(TolerantVideoTranscoder, AudioFormatKeepsTheRateWithinBoundsAndAtMostTwoChannels) {
    using F = AudioPump::Format;
    // A rate above the bounds is replaced by 44100 rather than cut to the nearest limit, and six
    // channels become two.
    EXPECT_EQ(AudioPump::formatFor(96000, 6), (F{44100, 2}));
    EXPECT_EQ(AudioPump::formatFor(22050, 1), (F{22050, 1}));
    EXPECT_EQ(AudioPump::formatFor(48000, 2), (F{48000, 2}));
    // 8000 is still kept while 7999 falls back to 44100, so the lower bound is inclusive. A
    // channel count of zero is raised to one.
    EXPECT_EQ(AudioPump::formatFor(8000, 0), (F{8000, 1}));
    EXPECT_EQ(AudioPump::formatFor(7999, 2), (F{44100, 2}));
}

// One broken P-frame sample in a clip with a single keyframe costs that one
// picture, however many threads the decoder runs with: the pictures after it
// are concealed as FFmpeg's own decoder conceals them.
TEST(TolerantVideoTranscoder, OneBrokenSampleCostsOnePictureWithAnyDecoderThreads) {
    const fs::path clip = test::testClip("one-damaged-p.mp4");
    const std::int64_t ffmpegKeeps = test::clipNumber("one-damaged-p.frames");
    // Checks the fixture first: if FFmpeg itself kept far fewer than the 100 frames, the lower
    // bounds derived from this number would show little.
    ASSERT_GE(ffmpegKeeps, 98);
    for (const int threads : {1, 2, 8}) {
        // The plain decode a rescue is held to counts what FFmpeg counts.
        const auto plain = StreamDecodeCheck::plainFrameCount(clip, 0, {}, threads);
        ASSERT_TRUE(plain) << threads;
        EXPECT_NEAR(static_cast<double>(*plain), static_cast<double>(ffmpegKeeps), 1.0) << threads;
        test::TempDir scratch;
        Options options = fast();
        options.lane.threads = threads;
        const auto outcome =
            TolerantVideoTranscoder::transcode(clip, VideoQuality::hd720, scratch.path(), true, {}, options);
        ASSERT_TRUE(outcome) << threads << " " << outcome.error().reasonKey();
        EXPECT_EQ(outcome->totalFrames(), 100) << threads;
        // The rescue may fall one picture short of FFmpeg's count, but the packets in the written
        // file must match the reported number exactly.
        EXPECT_GE(outcome->decodedFrames, ffmpegKeeps - 1) << threads;
        EXPECT_EQ(test::inspect(outcome->url).packets.front(), outcome->decodedFrames) << threads;
    }
}

TEST(TolerantVideoTranscoder, BrokenSamplesAreDroppedOrFailTheStrictRun) {
    test::TempDir dir;
    test::TempDir scratch;
    const fs::path clip = test::copyClip(dir, "h264-aac.mp4");
    test::damageSamples(clip, test::ClipStream::video, firstN(10));

    LogLines log;
    std::vector<double> progress;
    const auto outcome = TolerantVideoTranscoder::transcode(
        clip, VideoQuality::hd720, scratch.path(), false, [&](double f) { progress.push_back(f); }, fast(log.sink()));
    ASSERT_TRUE(outcome) << outcome.error().reasonKey();
    EXPECT_EQ(outcome->totalFrames(), 90);
    // The ten damaged samples are the least that can be lost. Pictures that refer to them may go
    // too, so the loss is checked as a range from 10 to 29.
    EXPECT_GE(outcome->droppedFrames, 10);
    EXPECT_LT(outcome->droppedFrames, 30);
    // Even the smallest accepted loss, 10 of 90, is about 0.111 and so above this limit.
    EXPECT_GT(outcome->droppedRatio(), 0.1);
    EXPECT_EQ(outcome->url.extension(), ".mp4");
    const auto written = test::inspect(outcome->url);
    const auto* video = written.first(MediaKind::video);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codecTagText, "hvc1");
    EXPECT_EQ(video->width, 320);
    EXPECT_EQ(written.packets[static_cast<std::size_t>(video->index)], outcome->decodedFrames);
    EXPECT_TRUE(written.inOrder[static_cast<std::size_t>(video->index)]);
    ASSERT_TRUE(written.first(MediaKind::audio));
    EXPECT_FALSE(progress.empty());
    EXPECT_LE(progress.size(), 101U);
    EXPECT_EQ(log.lines.back(),
              "TolerantTranscode: 容错转码[h264-aac.mp4]：写入 " + std::to_string(outcome->decodedFrames) + "/90 帧");

    // The tolerant output still sits in the first scratch folder, so the strict run needs a fresh
    // one for the emptiness check to mean anything.
    test::TempDir strictScratch;
    const auto strict =
        TolerantVideoTranscoder::transcodeStrict(clip, VideoQuality::hd720, strictScratch.path(), fast());
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().kind, Kind::corruptedStream);
    EXPECT_TRUE(test::filesIn(strictScratch.path()).empty());
}

// A source cut short in the middle of its media data: the pump carries the
// sound that is there, gives up on the rest after a bounded number of
// restarts and still ends its stream, so the output can be finished.
TEST(AudioPump, ATruncatedSourceEndsWithTheSoundItHolds) {
    test::TempDir dir;
    const fs::path source = test::copyClip(dir, "h264-aac-faststart.mp4");
    // Integer arithmetic keeps six tenths of the bytes. The cut falls in the media data, so the
    // source still opens and the loss shows up only while reading.
    fs::resize_file(source, fs::file_size(source) * 6 / 10);
    auto output = MediaOutput::create(dir / "sound.mp4", MediaOutput::Container::mp4);
    ASSERT_TRUE(output);
    // The order matters: the pump is made before the output starts, so that its track exists when
    // writing begins, and it finishes before the output does.
    auto pump = AudioPump::make(source, *output);
    ASSERT_TRUE(pump);
    // make() can fail, or succeed without giving a pump, so both layers are checked before the
    // pump is used.
    ASSERT_TRUE(pump->has_value());
    ASSERT_TRUE(output->start());
    (*pump)->pumpUntil(1.0);
    EXPECT_GT((*pump)->appended(), 0);
    (*pump)->finish();
    EXPECT_TRUE((*pump)->isFinished());
    EXPECT_FALSE((*pump)->wasRefused());
    EXPECT_LE((*pump)->restarts(), 200);
    ASSERT_TRUE(output->finish());
    const auto written = test::inspect(dir / "sound.mp4");
    ASSERT_TRUE(written.first(MediaKind::audio));
    ASSERT_TRUE(written.duration);
    EXPECT_GT(*written.duration, 1.0);
    EXPECT_LT(*written.duration, 3.1);
}

// A rescued copy of a source cut short lasts as long as the pictures and
// sound it holds, not the length the source's index declares.
TEST(TolerantVideoTranscoder, TheCopyOfACutSourceLastsWhatItHolds) {
    test::TempDir dir;
    test::TempDir scratch;
    const fs::path source = test::copyClip(dir, "h264-aac-faststart.mp4");
    fs::resize_file(source, fs::file_size(source) * 6 / 10);
    const auto outcome =
        TolerantVideoTranscoder::transcode(source, VideoQuality::hd720, scratch.path(), true, {}, fast());
    ASSERT_TRUE(outcome) << outcome.error().reasonKey();
    // A count from 11 to 79 shows that the cut took effect and still left enough pictures to
    // measure.
    ASSERT_GT(outcome->decodedFrames, 10);
    ASSERT_LT(outcome->decodedFrames, 80);
    // The pictures run at 30 a second, so 50 decoded ones, for example, should last 50 / 30 = 1.67
    // s.
    const double held = static_cast<double>(outcome->decodedFrames) / 30.0;
    const auto written = test::inspect(outcome->url);
    const MediaStreamInfo* video = written.first(MediaKind::video);
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(video->duration);
    const double videoSeconds =
        static_cast<double>(*video->duration) * video->timeBase.num / static_cast<double>(video->timeBase.den);
    // The video track may be off by one picture plus a millisecond of rounding; the file as a
    // whole, which also holds sound, by two pictures.
    EXPECT_NEAR(videoSeconds, held, 1.0 / 30 + 1e-3);
    ASSERT_TRUE(written.duration);
    EXPECT_NEAR(*written.duration, held, 2.0 / 30);
}

// Tolerance changes the kind of error, not the result: with all 90 samples damaged the tolerant
// run reports tooDamagedToRecover and the strict one corruptedStream.
TEST(TolerantVideoTranscoder, AnAllBrokenStreamIsTooDamagedInEitherMode) {
    test::TempDir dir;
    test::TempDir scratch;
    const fs::path clip = test::copyClip(dir, "h264-aac.mp4");
    test::damageSamples(clip, test::ClipStream::video, firstN(90));
    LogLines log;
    const auto outcome =
        TolerantVideoTranscoder::transcode(clip, VideoQuality::hd720, scratch.path(), true, {}, fast(log.sink()));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, Kind::tooDamagedToRecover);
    // Comparing the whole list also shows that giving up logs this one line and nothing else.
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"TolerantTranscode: 容错转码放弃[h264-aac.mp4]：90 个 sample 一帧都没解出"});
    const auto strict = TolerantVideoTranscoder::transcodeStrict(clip, VideoQuality::hd720, scratch.path(), fast());
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().kind, Kind::corruptedStream);
    // Both failed runs used this folder, so one check covers them.
    EXPECT_TRUE(test::filesIn(scratch.path()).empty());
}

// canDecode accepts the two hev1 clips and refuses the hvc1 and H.264 ones, so it does not tell
// whether a file is playable in general. The strict run must then decode all 90 pictures, which
// shows that rebuilding the configuration costs none.
TEST(TolerantVideoTranscoder, ARefusedHvcCIsRebuiltFromInBandParameterSets) {
    test::TempDir scratch;
    const fs::path clip = test::testClip("hevc-hev1-empty-pps.mp4");
    EXPECT_TRUE(TolerantVideoTranscoder::canDecode(clip));
    EXPECT_TRUE(TolerantVideoTranscoder::canDecode(test::testClip("hevc-hev1.mp4")));
    EXPECT_FALSE(TolerantVideoTranscoder::canDecode(test::testClip("hevc-hvc1.mp4")));
    EXPECT_FALSE(TolerantVideoTranscoder::canDecode(test::testClip("h264-aac.mp4")));

    const auto outcome = TolerantVideoTranscoder::transcodeStrict(clip, VideoQuality::low360, scratch.path(), fast());
    ASSERT_TRUE(outcome) << outcome.error().reasonKey();
    EXPECT_EQ(outcome->decodedFrames, 90);
    EXPECT_EQ(outcome->droppedFrames, 0);
    const auto strict = test::inspect(outcome->url);
    const auto* video = strict.first(MediaKind::video);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codecName, "hevc");
}

// Surround sound at 96 kHz becomes 44.1 kHz stereo, as formatFor(96000, 6) gives, while 48 kHz
// mono keeps its format.
TEST(TolerantVideoTranscoder, AudioFollowsItsPolicyAndLateAudioGetsLeadingSilence) {
    test::TempDir scratch;
    const auto surround = TolerantVideoTranscoder::transcode(test::testClip("surround-96k.mp4"), VideoQuality::hd720,
                                                             scratch.path(), true, {}, fast());
    ASSERT_TRUE(surround);
    const auto stereo = test::inspect(surround->url);
    const auto* audio = stereo.first(MediaKind::audio);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->channels, 2);
    EXPECT_EQ(audio->sampleRate, 44100);

    const auto late = TolerantVideoTranscoder::transcode(test::testClip("late-audio.mp4"), VideoQuality::hd720,
                                                         scratch.path(), true, {}, fast());
    ASSERT_TRUE(late);
    const auto written = test::inspect(late->url);
    const auto* lateAudio = written.first(MediaKind::audio);
    ASSERT_TRUE(lateAudio);
    EXPECT_EQ(lateAudio->sampleRate, 48000);
    EXPECT_EQ(lateAudio->channels, 1);
    ASSERT_TRUE(written.firstAudioSeconds);
    // The sound track has to begin at zero, within 30 ms: the delay is filled with silence instead
    // of being expressed as a later start.
    EXPECT_NEAR(*written.firstAudioSeconds, 0.0, 0.03);
    ASSERT_TRUE(lateAudio->duration);
    // 0.3 s of silence ahead of 1.7 s of tone.
    EXPECT_NEAR(static_cast<double>(*lateAudio->duration) * lateAudio->timeBase.value(), 2.0, 0.06);
}

// A clip with an unsupported codec, a file with sound alone and plain text all end in the same
// error kind. The shared folder is checked once, after the three runs.
TEST(TolerantVideoTranscoder, UnsupportedSourcesLeaveNothing) {
    test::TempDir dir;
    test::TempDir scratch;
    for (const fs::path& source :
         {test::testClip("mjpeg-pcm.avi"), test::testClip("audio-only.m4a"), dir.write("x.mov", "plain text")}) {
        const auto outcome =
            TolerantVideoTranscoder::transcode(source, VideoQuality::hd720, scratch.path(), false, {}, fast());
        ASSERT_FALSE(outcome) << source;
        EXPECT_EQ(outcome.error().kind, Kind::unsupportedFormat) << source;
    }
    EXPECT_TRUE(test::filesIn(scratch.path()).empty());
}

TEST(TolerantVideoTranscoder, PreservedResolutionAndMovForOtherExtensions) {
    test::TempDir dir;
    test::TempDir scratch;
    const fs::path clip = dir / "big.MOV";
    fs::copy_file(test::testClip("hd1080.mp4"), clip);
    // The true argument keeps the source resolution, so 1920x1080 survives although the preset is
    // hd720. The runs that pass false let the preset apply.
    const auto kept = TolerantVideoTranscoder::transcode(clip, VideoQuality::hd720, scratch.path(), true, {}, fast());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->url.extension(), ".mov");
    const auto preserved = test::inspect(kept->url);
    const auto* video = preserved.first(MediaKind::video);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->width, 1920);
    EXPECT_EQ(video->height, 1080);
}

}  // namespace TolerantVideoTranscoderTest
}  // namespace tessary
