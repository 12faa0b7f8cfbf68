#include "core/folder/FolderVideoExport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/media/ScratchSpace.h"
#include "support/media/ClipPatcher.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace FolderVideoExportTest {

namespace fs = std::filesystem;
using FK = FolderExportFailure::Kind;
using Stage = VideoCompressor::FailureStage;

FolderCleaner::VideoExportContext fastContext(LogSink log = SystemLog::discard()) {
    FolderCleaner::VideoExportContext c;
    c.lane.threads = 2;
    c.lane.speed = "ultrafast";
    c.log = std::move(log);
    return c;
}

// The media tools as the machine has them; tests that need them skip when
// they are missing.
FolderCleaner::VideoExportContext withTools() {
    auto c = fastContext();
    c.tools = FolderCleaner::VideoExportContext::fromMachine().tools;
    return c;
}

FolderCleaner::ExportResult fails(FK kind) { return std::unexpected(FolderExportFailure::of(kind)); }
FolderCleaner::ExportResult failsAt(Stage stage) { return std::unexpected(FolderExportFailure::encodeFailed(stage)); }

// Only temporary files the export handed over may remain beside the source.
std::vector<fs::path> leftovers(const test::TempDir& dir, const std::optional<fs::path>& handedOver = {}) {
    std::vector<fs::path> out;
    for (const auto& f : test::filesIn(dir.path())) {
        if (ScratchSpace::isTempName(f.filename().string()) && f != handedOver) out.push_back(f);
    }
    return out;
}

TEST(FolderVideoExport, TheMediaToolWinsOnlyOverANativeFailureAndWithSomethingToSay) {
    const fs::path native = "/s/native.mp4";
    const fs::path tool = "/s/tool.mp4";
    struct Case {
        FolderCleaner::ExportResult native;
        FolderCleaner::ExportResult fallback;
        FolderCleaner::ExportResult chosen;
    };
    const Case cases[] = {
        {native, tool, native},
        {native, fails(FK::unsupportedFormat), native},
        {failsAt(Stage::aviMJPEG), tool, tool},
        {failsAt(Stage::aviMJPEG), failsAt(Stage::aviHelperEncode), failsAt(Stage::aviHelperEncode)},
        {failsAt(Stage::aviAudioValidation), fails(FK::unsupportedFormat), failsAt(Stage::aviAudioValidation)},
        {fails(FK::unsupportedFormat), fails(FK::unsupportedFormat), fails(FK::unsupportedFormat)},
    };
    for (const Case& c : cases) EXPECT_EQ(FolderCleaner::preferredAVIResult(c.native, c.fallback), c.chosen);
}

// A 1080p H.264 clip becomes a 720p HEVC copy tagged hvc1 in the source's
// own folder, smaller than the source.
TEST(FolderVideoExport, AnOrdinaryClipIsReencodedBesideItsSource) {
    test::TempDir dir;
    const fs::path clip = test::copyClip(dir, "hd1080.mp4");
    std::vector<double> progress;
    const auto out = FolderCleaner::exportForFolderResult(
        clip, VideoQuality::hd720, [&](double f) { progress.push_back(f); }, fastContext());
    ASSERT_TRUE(out) << static_cast<int>(out.error().kind);
    EXPECT_EQ(out->parent_path(), dir.path());
    EXPECT_EQ(out->extension(), ".mp4");
    EXPECT_LT(fs::file_size(*out), fs::file_size(clip));
    const auto written = test::inspect(*out);
    const auto* video = written.first(MediaKind::video);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codecName, "hevc");
    EXPECT_EQ(video->codecTagText, "hvc1");
    EXPECT_EQ(video->height, 720);
    EXPECT_NE(written.first(MediaKind::audio), nullptr);
    EXPECT_FALSE(progress.empty());
    EXPECT_TRUE(leftovers(dir, *out).empty());
}

// An hev1-tagged file is re-encoded from a temporary hvc1 copy that is gone
// afterwards; one whose parameter sets are incomplete goes to the strict
// frame-by-frame re-encoder, which rebuilds them from the stream.
TEST(FolderVideoExport, Hev1FilesGoThroughTheTagFixOrTheStrictReencoder) {
    for (const char* name : {"hevc-hev1.mp4", "hevc-hev1-empty-pps.mp4"}) {
        test::TempDir dir;
        const fs::path clip = test::copyClip(dir, name);
        EXPECT_FALSE(FolderCleaner::hasDecodableVideo(clip)) << name;
        const auto out = FolderCleaner::exportForFolderResult(clip, VideoQuality::low360, {}, fastContext());
        ASSERT_TRUE(out) << name << " " << static_cast<int>(out.error().kind);
        const auto written = test::inspect(*out);
        const auto* video = written.first(MediaKind::video);
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->codecTagText, "hvc1");
        EXPECT_TRUE(leftovers(dir, *out).empty()) << name;
    }
    EXPECT_TRUE(FolderCleaner::hasDecodableVideo(test::testClip("hevc-hvc1.mp4")));
    EXPECT_TRUE(FolderCleaner::hasDecodableVideo(test::testClip("h264-aac.mp4")));
    EXPECT_FALSE(FolderCleaner::hasDecodableVideo(test::testClip("audio-only.m4a")));
}

TEST(FolderVideoExport, FilesNoPathTakesAreUnsupported) {
    test::TempDir dir;
    const fs::path fakeAvi = dir.write("CLIP.AVI", "RIFX this is no AVI at all");
    const fs::path text = dir.write("notes.mov", "not a movie");
    auto context = fastContext();
    context.tools = {dir / "no-ffmpeg", dir / "no-ffprobe"};
    for (const fs::path& source : {fakeAvi, text, test::copyClip(dir, "audio-only.m4a")}) {
        EXPECT_EQ(FolderCleaner::exportForFolderResult(source, VideoQuality::hd720, {}, context),
                  fails(FK::unsupportedFormat))
            << source;
    }
    EXPECT_TRUE(leftovers(dir).empty());
}

// AVI files the native reader takes end as MPEG-4 with their sound.
TEST(FolderVideoExport, NativeAviConversionKeepsTheSound) {
    for (const char* name : {"mpeg4-mp3.avi", "mjpeg-pcm.avi"}) {
        test::TempDir dir;
        const fs::path clip = test::copyClip(dir, name);
        const auto out = FolderCleaner::exportForFolderResult(clip, VideoQuality::low360, {}, fastContext());
        ASSERT_TRUE(out) << name;
        EXPECT_EQ(out->extension(), ".mp4");
        const auto written = test::inspect(*out);
        ASSERT_NE(written.first(MediaKind::video), nullptr);
        EXPECT_EQ(written.first(MediaKind::video)->codecTagText, "hvc1");
        EXPECT_NE(written.first(MediaKind::audio), nullptr) << name;
        EXPECT_TRUE(leftovers(dir, *out).empty()) << name;
    }
}

// An AVI the native reader refuses goes to the media tool, when there is one.
TEST(FolderVideoExport, AviTheNativeReaderRefusesGoesToTheMediaTool) {
    test::TempDir dir;
    const fs::path clip = test::copyClip(dir, "h264-pcm.avi");
    auto none = fastContext();
    none.tools = {dir / "no-ffmpeg", dir / "no-ffprobe"};
    EXPECT_EQ(FolderCleaner::exportForFolderResult(clip, VideoQuality::low360, {}, none), fails(FK::unsupportedFormat));
    const auto tools = withTools();
    if (!FFmpegAVITranscoder::isAvailable(tools.tools)) GTEST_SKIP() << "no media tools";
    const auto out = FolderCleaner::exportForFolderResult(clip, VideoQuality::low360, {}, tools);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->extension(), ".mp4");
    EXPECT_TRUE(leftovers(dir, *out).empty());
}

// A clip whose ordinary re-encode fails is told apart by its stream: broken
// NAL length chains make it a damaged video, otherwise the encoder's stage
// is the reason.
TEST(FolderVideoExport, AFailedReencodeOfADamagedStreamIsACorruptedStream) {
    test::TempDir dir;
    const fs::path clip = test::copyClip(dir, "h264-aac.mp4");
    test::damageSamples(clip, test::ClipStream::video, {0, 15, 30, 45, 60, 75});
    const auto out = FolderCleaner::exportForFolderResult(clip, VideoQuality::hd720, {}, fastContext());
    EXPECT_EQ(out, fails(FK::corruptedStream));
    EXPECT_TRUE(leftovers(dir).empty());
}

}  // namespace FolderVideoExportTest
}  // namespace tessary
