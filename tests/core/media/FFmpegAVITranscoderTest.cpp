/*
 * Checks the AVI route that runs ffmpeg and ffprobe as separate processes. Number and JSON parsing
 * are tested on plain text, while probing and conversion run the tools in /usr/bin, which must be
 * installed. Failures are produced by small shell scripts that take the place of one tool: they
 * hang, fail, or write the wrong output. Conversions write to a scratch folder, and the tests
 * expect it to be empty again after a failure or a cancel.
 */
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/media/FFmpegAVITranscoder.h"
#include "core/media/MediaAsset.h"
#include "core/media/ScratchSpace.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace FFmpegAVITranscoderTest {

namespace fs = std::filesystem;
using FFmpegAVITranscoder::Probe;

TEST(FFmpegAVITranscoder, NumberTextIsTheWholeTextOrNothing) {
    EXPECT_EQ(FFmpegAVITranscoder::numberText("12.5"), 12.5);
    EXPECT_EQ(FFmpegAVITranscoder::numberText("+1e3"), 1000.0);
    // Hexadecimal is accepted, as in strtod. Unlike strtod, leading white space is refused, and so
    // are infinity, NaN and 1e999, which is too large for a double.
    EXPECT_EQ(FFmpegAVITranscoder::numberText("0x10"), 16.0);
    for (auto bad : {"", " 12", "\t1", "N/A", "12abc", "inf", "nan", "1e999"}) {
        EXPECT_FALSE(FFmpegAVITranscoder::numberText(bad)) << bad;
    }
}

TEST(FFmpegAVITranscoder, ProbeFromTheInspectorsDocument) {
    struct Case {
        const char* name;
        const char* json;
        std::optional<Probe> expected;
    };
    // The expected values are duration, video rate, audio rate, shorter side and number of audio
    // tracks. A format duration of N/A falls back to the stream's, but a stated 0 is refused. A
    // missing audio rate is the overall rate less the video rate, 1500000 - 1200000 = 300000, and
    // becomes 0 rather than negative when the overall rate is the smaller.
    const Case cases[] = {
        {"complete",
         R"({"streams":[{"codec_type":"video","width":1920,"height":1080,"bit_rate":"1200000","duration":"9"},
            {"codec_type":"audio","bit_rate":"128000"}],"format":{"duration":"10.0","bit_rate":"1500000"}})",
         Probe{10.0, 1'200'000, 128'000, 1080, 1}},
        {"stream duration behind N/A",
         R"({"streams":[{"codec_type":"video","width":640,"height":480,"duration":"12.5"}],"format":{"duration":"N/A"}})",
         Probe{12.5, 0, 0, 480, 0}},
        {"format duration 0", R"({"streams":[{"codec_type":"video","width":640,"height":480,"duration":"12.5"}],
            "format":{"duration":"0"}})",
         std::nullopt},
        {"audio from the overall rate",
         R"({"streams":[{"codec_type":"video","width":640,"height":480,"bit_rate":"1200000"}],
            "format":{"duration":"3","bit_rate":"1500000"}})",
         Probe{3, 1'200'000, 300'000, 480, 0}},
        {"overall rate below video",
         R"({"streams":[{"codec_type":"video","width":640,"height":480,"bit_rate":"1200000"}],
            "format":{"duration":"3","bit_rate":"1000000"}})",
         Probe{3, 1'200'000, 0, 480, 0}},
        {"two audio streams",
         R"({"streams":[{"codec_type":"video","width":480,"height":640},{"codec_type":"audio","bit_rate":"96000"},
            {"codec_type":"audio","bit_rate":"N/A"}],"format":{"duration":"3","bit_rate":"9000000"}})",
         Probe{3, 0, 96'000, 480, 2}},
        {"two video streams",
         R"({"streams":[{"codec_type":"video","width":4,"height":4},{"codec_type":"video","width":4,"height":4}],
            "format":{"duration":"3"}})",
         std::nullopt},
        {"no video", R"({"streams":[{"codec_type":"audio"}],"format":{"duration":"3"}})", std::nullopt},
        {"width 0", R"({"streams":[{"codec_type":"video","width":0,"height":4}],"format":{"duration":"3"}})",
         std::nullopt},
        {"no height", R"({"streams":[{"codec_type":"video","width":4}],"format":{"duration":"3"}})", std::nullopt},
        {"width as text", R"({"streams":[{"codec_type":"video","width":"4","height":4}],"format":{"duration":"3"}})",
         std::nullopt},
        {"no streams key", R"({"format":{"duration":"3"}})", std::nullopt},
        {"no format", R"({"streams":[{"codec_type":"video","width":4,"height":6,"duration":"2"}]})",
         Probe{2, 0, 0, 4, 0}},
        {"not JSON", "Input/output error", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(FFmpegAVITranscoder::parseProbe(c.json), c.expected) << c.name;
}

// Writes a shell script to stand in for a tool. With executable false the file exists and can be
// read but not run, which is a different case from a missing file.
fs::path script(const test::TempDir& dir, std::string_view name, const std::string& body, bool executable = true) {
    const auto p = dir.write(name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(p, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    return p;
}

TEST(FFmpegAVITranscoder, ProbesAviFilesWithTheSystemTools) {
    const FFmpegAVITranscoder::Tools tools{"/usr/bin/ffmpeg", "/usr/bin/ffprobe"};
    // A machine without the tools fails here, at once, instead of in a less obvious way further
    // down.
    ASSERT_TRUE(FFmpegAVITranscoder::isAvailable(tools));
    const auto probe = FFmpegAVITranscoder::probe(test::testClip("h264-pcm.avi"), tools);
    ASSERT_TRUE(probe);
    EXPECT_NEAR(probe->duration, 2.0, 0.1);
    // The shorter side is the height of this 320 by 180 picture.
    EXPECT_EQ(probe->shortSide, 180);
    EXPECT_EQ(probe->audioTrackCount, 1);

    // The extension decides in any letter case; an option-like name is a file.
    test::TempDir dir;
    const auto upper = dir / "-CLIP.AVI";
    fs::copy_file(test::testClip("mjpeg-pcm.avi"), upper);
    EXPECT_TRUE(FFmpegAVITranscoder::probe(upper, tools));
    const auto mp4 = dir / "clip.mp4";
    fs::copy_file(test::testClip("h264-aac.mp4"), mp4);
    EXPECT_FALSE(FFmpegAVITranscoder::probe(mp4, tools));
    // A file that is not video at all.
    EXPECT_FALSE(FFmpegAVITranscoder::probe(dir.write("notes.avi", "hello"), tools));
}

TEST(FFmpegAVITranscoder, MissingOrUnrunnableToolsMeanUnavailable) {
    test::TempDir dir;
    const auto clip = test::testClip("mjpeg-pcm.avi");
    const auto noExec = script(dir, "ffprobe-plain", "exit 0", false);
    // The last case is a folder: it usually carries the execute permission, so a check of that
    // permission alone would accept it.
    const FFmpegAVITranscoder::Tools cases[] = {
        {dir / "missing", "/usr/bin/ffprobe"},
        {"/usr/bin/ffmpeg", dir / "missing"},
        {"/usr/bin/ffmpeg", noExec},
        {"/usr/bin/ffmpeg", dir.path()},
    };
    for (const auto& tools : cases) {
        EXPECT_FALSE(FFmpegAVITranscoder::isAvailable(tools));
        EXPECT_FALSE(FFmpegAVITranscoder::probe(clip, tools));
    }
    // probe gives nothing for any failure, while inspect names the reason, here that a tool cannot
    // be run.
    EXPECT_EQ(FFmpegAVITranscoder::inspect(clip, {"/usr/bin/ffmpeg", dir / "missing"}).error(),
              FFmpegAVITranscoder::InspectError::unavailable);
}

TEST(FFmpegAVITranscoder, AnInspectorThatHangsIsEndedAtItsDeadline) {
    test::TempDir dir;
    // Ignores the polite end request too; it is killed after the grace period.
    const auto hanging = script(dir, "ffprobe", "trap '' TERM\nsleep 60 & wait\nsleep 60");
    // The third value is the deadline. The script ignores TERM, and so do the sleeps it starts,
    // which inherit its output as well; ending the wait therefore takes more than a polite signal
    // to the shell.
    const FFmpegAVITranscoder::Tools tools{"/usr/bin/ffmpeg", hanging, std::chrono::seconds(2)};
    const auto inspected = FFmpegAVITranscoder::inspect(test::testClip("mjpeg-pcm.avi"), tools);
    ASSERT_FALSE(inspected);
    EXPECT_EQ(inspected.error(), FFmpegAVITranscoder::InspectError::timedOut);

    // A stop request ends it at once.
    std::stop_source stop;
    // The stop is requested before the call, so the result must be cancelled and not timedOut,
    // even with the same hanging tool.
    stop.request_stop();
    EXPECT_EQ(FFmpegAVITranscoder::inspect(test::testClip("mjpeg-pcm.avi"), tools, stop.get_token()).error(),
              FFmpegAVITranscoder::InspectError::cancelled);
    // An inspector that fails or prints rubbish gives nothing.
    const auto failing = script(dir, "ffprobe-fails", "echo '{\"streams\":[]}'; exit 1");
    const auto failed = FFmpegAVITranscoder::inspect(test::testClip("mjpeg-pcm.avi"), {"/usr/bin/ffmpeg", failing});
    // The tool ran to its end, so this is not an InspectError: the call succeeds and holds an
    // empty probe.
    ASSERT_TRUE(failed);
    EXPECT_FALSE(*failed);
}

}  // namespace FFmpegAVITranscoderTest
}  // namespace tessary

namespace tessary {
namespace FFmpegAVITranscoderTest {

using FFmpegAVITranscoder::Failure;
using Stage = VideoCompressor::FailureStage;

// The deadline is left at its default, unlike in the test with the hanging inspector.
const FFmpegAVITranscoder::Tools kSystemTools{"/usr/bin/ffmpeg", "/usr/bin/ffprobe"};

TEST(FFmpegAVITranscoderConvert, MakesAValidatedH264AacCopyInTheScratchFolder) {
    test::TempDir scratch;
    std::vector<double> progress;
    const auto out =
        FFmpegAVITranscoder::transcode(test::testClip("mjpeg-pcm.avi"), VideoQuality::low360, scratch.path(),
                                       kSystemTools, [&progress](double f) { progress.push_back(f); });
    ASSERT_TRUE(out);
    EXPECT_EQ(out->parent_path(), scratch.path());
    // The output carries a name that ScratchSpace recognises as one of its temporary files.
    EXPECT_TRUE(ScratchSpace::isTempName(out->filename().string()));
    EXPECT_EQ(out->extension(), ".mp4");
    // Progress starts at 0.02 and ends at 1.0, with no other values for this short clip; the exact
    // comparison also catches a repeated final call.
    EXPECT_EQ(progress, (std::vector<double>{0.02, 1.0}));
    auto asset = MediaAsset::open(*out);
    ASSERT_TRUE(asset);
    ASSERT_EQ(asset->videoTracks().size(), 1U);
    const VideoTrack& video = asset->videoTracks()[0];
    EXPECT_EQ(video.codecName, "h264");
    EXPECT_EQ(video.codecTag, "avc1");
    EXPECT_EQ(video.width, 320);  // never scaled up
    EXPECT_EQ(video.height, 180);
    ASSERT_EQ(asset->audioStreams().size(), 1U);
    // audioStreams holds stream indexes, not streams, so the entry is looked up in the input's
    // full list.
    const auto& audio = asset->input().streams()[static_cast<std::size_t>(asset->audioStreams()[0])];
    EXPECT_EQ(audio.codecName, "aac");
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.sampleRate, 44100);

    // The limit applies to the shorter side. For 1920 by 1080 the width is the larger, so the
    // height becomes min(1080, 720) = 720 and -2 lets ffmpeg choose the matching even width, 1280.
    // The quotes keep the commas inside the expressions from being read as breaks between filters.
    EXPECT_EQ(FFmpegAVITranscoder::scaleFilter(VideoQuality::hd720),
              "scale=w='if(gt(iw,ih),-2,min(iw,720))':h='if(gt(iw,ih),min(ih,720),-2)',format=nv12");
}

TEST(FFmpegAVITranscoderConvert, FailuresLeaveNoOutput) {
    test::TempDir dir;
    const auto scratch = dir.mkdir("scratch");
    const auto clip = test::testClip("mjpeg-pcm.avi");
    // A file that is not an AVI gives the same failure as a missing tool: this route is
    // unavailable for it. No stage is set, because no encoding was attempted.
    EXPECT_EQ(FFmpegAVITranscoder::transcode(test::testClip("h264-aac.mp4"), VideoQuality::hd720, scratch, kSystemTools)
                  .error(),
              (Failure{Failure::Kind::unavailable, std::nullopt}));
    EXPECT_EQ(
        FFmpegAVITranscoder::transcode(clip, VideoQuality::hd720, scratch, {dir / "none", "/usr/bin/ffprobe"}).error(),
        (Failure{Failure::Kind::unavailable, std::nullopt}));
    EXPECT_EQ(FFmpegAVITranscoder::transcode(dir.write("text.avi", "hello"), VideoQuality::hd720, scratch, kSystemTools)
                  .error(),
              (Failure{Failure::Kind::unreadable, std::nullopt}));

    // The tool fails, or writes a file without the source's audio track.
    const auto failing = script(dir, "ffmpeg-fails", "for last; do :; done; echo partial > \"${last#file:}\"; exit 1");
    // The script's loop leaves the last argument, the output path, in a variable and strips its
    // file: prefix. It writes some bytes before it fails, so there is a partial file to clean up.
    EXPECT_EQ(FFmpegAVITranscoder::transcode(clip, VideoQuality::hd720, scratch, {failing, "/usr/bin/ffprobe"}).error(),
              (Failure{Failure::Kind::transcodeFailed, Stage::aviHelperEncode}));
    // This script ends with success and leaves a playable file, so the exit code shows nothing
    // wrong and only the check of the result can reject it.
    const auto silent =
        script(dir, "ffmpeg-silent",
               "for last; do :; done; cp '" + test::testClip("hevc-hvc1.mp4").string() + "' \"${last#file:}\"");
    EXPECT_EQ(FFmpegAVITranscoder::transcode(clip, VideoQuality::hd720, scratch, {silent, "/usr/bin/ffprobe"}).error(),
              (Failure{Failure::Kind::transcodeFailed, Stage::aviHelperValidation}));
    // One check at the end covers all the failures above, since they share this folder.
    EXPECT_TRUE(fs::is_empty(scratch));
}

TEST(FFmpegAVITranscoderConvert, CancellingEndsTheToolAndRemovesItsOutput) {
    test::TempDir dir;
    const auto scratch = dir.mkdir("scratch");
    const auto pidFile = dir / "pid";
    // The pid file appears whole (renamed into place), and the cancel waits
    // for it however long a loaded machine takes to start the tool.
    const auto slow =
        script(dir, "ffmpeg-slow",
               "for last; do :; done; echo partial > \"${last#file:}\"; echo $$ > '" + pidFile.string() +
                   ".new'; mv '" + pidFile.string() + ".new' '" + pidFile.string() + "'; trap '' TERM; exec sleep 60");
    std::stop_source stop;
    // Lets the cancelling thread leave its loop if transcode returns before the script has
    // started. Without it, joining the thread at the end of the test could wait for ever.
    std::atomic<bool> returned{false};
    std::jthread canceller([&] {
        while (!returned && !fs::exists(pidFile)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.request_stop();
    });
    // The script writes partial output before it publishes its pid, so a file exists by the time
    // of the cancel. Its exec keeps the same process number, so the recorded pid is that of the
    // sleep, which inherits the ignored TERM.
    const auto out = FFmpegAVITranscoder::transcode(test::testClip("mjpeg-pcm.avi"), VideoQuality::hd720, scratch,
                                                    {slow, "/usr/bin/ffprobe"}, {}, stop.get_token());
    // Set before the assertions, as a failing one returns early and the thread is joined on the
    // way out.
    returned = true;
    ASSERT_TRUE(fs::exists(pidFile));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), (Failure{Failure::Kind::cancelled, std::nullopt}));
    EXPECT_TRUE(fs::is_empty(scratch));
    const pid_t pid = std::stoi(test::readFile(pidFile));
    // Signal 0 delivers nothing and only asks whether the process exists. An ended process that
    // nobody has waited for still counts as existing, so this also shows that the tool was reaped.
    EXPECT_NE(::kill(pid, 0), 0);  // the tool is gone
}

}  // namespace FFmpegAVITranscoderTest
}  // namespace tessary
