#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/media/FFmpegAVITranscoder.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using FFmpegAVITranscoder::Probe;

TEST(FFmpegAVITranscoder, NumberTextIsTheWholeTextOrNothing) {
    EXPECT_EQ(FFmpegAVITranscoder::numberText("12.5"), 12.5);
    EXPECT_EQ(FFmpegAVITranscoder::numberText("+1e3"), 1000.0);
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

fs::path script(const test::TempDir& dir, std::string_view name, std::string_view body, bool executable = true) {
    const auto p = dir.write(name, "#!/bin/sh\n" + std::string(body) + "\n");
    fs::permissions(p, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    return p;
}

TEST(FFmpegAVITranscoder, ProbesAviFilesWithTheSystemTools) {
    const FFmpegAVITranscoder::Tools tools{"/usr/bin/ffmpeg", "/usr/bin/ffprobe"};
    ASSERT_TRUE(FFmpegAVITranscoder::isAvailable(tools));
    const auto probe = FFmpegAVITranscoder::probe(test::testClip("h264-pcm.avi"), tools);
    ASSERT_TRUE(probe);
    EXPECT_NEAR(probe->duration, 2.0, 0.1);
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
    EXPECT_EQ(FFmpegAVITranscoder::inspect(clip, {"/usr/bin/ffmpeg", dir / "missing"}).error(),
              FFmpegAVITranscoder::InspectError::unavailable);
}

TEST(FFmpegAVITranscoder, AnInspectorThatHangsIsEndedAtItsDeadline) {
    test::TempDir dir;
    // Ignores the polite end request too; it is killed after the grace period.
    const auto hanging = script(dir, "ffprobe", "trap '' TERM\nsleep 60 & wait\nsleep 60");
    const FFmpegAVITranscoder::Tools tools{"/usr/bin/ffmpeg", hanging};
    const auto inspected = FFmpegAVITranscoder::inspect(test::testClip("mjpeg-pcm.avi"), tools);
    ASSERT_FALSE(inspected);
    EXPECT_EQ(inspected.error(), FFmpegAVITranscoder::InspectError::timedOut);

    // A stop request ends it at once.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(FFmpegAVITranscoder::inspect(test::testClip("mjpeg-pcm.avi"), tools, stop.get_token()).error(),
              FFmpegAVITranscoder::InspectError::cancelled);
    // An inspector that fails or prints rubbish gives nothing.
    const auto failing = script(dir, "ffprobe-fails", "echo '{\"streams\":[]}'; exit 1");
    const auto failed = FFmpegAVITranscoder::inspect(test::testClip("mjpeg-pcm.avi"), {"/usr/bin/ffmpeg", failing});
    ASSERT_TRUE(failed);
    EXPECT_FALSE(*failed);
}

}  // namespace
}  // namespace tessary
