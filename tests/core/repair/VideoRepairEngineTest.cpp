/*
 * Checks that repairing a video leaves the source alone and publishes a copy only once it has
 * passed validation. Many cases drive the engine with a scripted re-encoder, so that progress,
 * failures, a stop or a change to the source arrive at a known moment; the later ones run the real
 * transcoder on damaged or cut clips. A run goes from the source through a scratch folder beside
 * the destination to a free "-repaired" name, and the tests then look at the result, the progress
 * values and what is left in the folder. Each test works in its own temporary folder, so names and
 * entry counts start fresh.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

#include "core/media/MediaAsset.h"
#include "core/media/ScratchSpace.h"
#include "core/media/TolerantVideoTranscoder.h"
#include "core/media/VideoFileSnapshot.h"
#include "core/media/VideoOriginalReplacement.h"
#include "core/repair/VideoRepairEngine.h"
#include "platform/ProcessRunner.h"
#include "support/OriginalAttributes.h"
#include "support/TempDir.h"
#include "support/media/ClipPatcher.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace VideoRepairEngineTest {

namespace fs = std::filesystem;
using Kind = VideoRepairEngine::RepairFailure::Kind;

// Stands in for the re-encoder: puts a copy of a ready clip into the scratch
// folder, reporting halfway and at the end; `during` runs in between.
struct FakeTranscoder {
    // Its length and its single audio track agree with the h264-aac source used below, so the
    // default clip passes validation; a test swaps in another clip to make validation fail.
    fs::path result = test::testClip("hevc-hev1.mp4");  // HEVC with audio, 3 s
    // Runs after the 0.5 report and before the copy is written, which puts its side effects in the
    // middle of a re-encode. Left empty, it is skipped.
    std::function<void()> during;
    // When set, it is returned before any file is copied, so the scratch folder is still empty at
    // that point.
    std::optional<FolderExportFailure> failure;
    int calls = 0;

    // The returned function holds a pointer to this object and reads the fields when it is called,
    // so the fake must outlive the repair. Fields may still be set after the function was made.
    RepairTranscoder::Transcode function() {
        return [this](const fs::path&, VideoQuality quality, const fs::path& scratch, bool preserve,
                      const RepairTranscoder::Progress& progress)
                   -> std::expected<RepairTranscoder::Outcome, FolderExportFailure> {
            ++calls;
            EXPECT_EQ(quality, VideoQuality::hd720);
            EXPECT_TRUE(preserve);
            // Shows that the engine hands over a repair scratch folder and not the destination
            // itself.
            EXPECT_TRUE(scratch.filename().string().starts_with(".morvanta-repair-"));
            progress(0.5);
            if (during) during();
            if (failure) return std::unexpected(*failure);
            const fs::path out = scratch / (ScratchSpace::tempName() + ".mp4");
            fs::copy_file(result, out);
            progress(1.0);
            // 88 pictures kept and 2 lost: the engine reports their sum as the total, so the tests
            // expect 88 of 90.
            return RepairTranscoder::Outcome{out, 88, 2, std::nullopt};
        };
    }
};

// One finished repair: the progress values in the order they arrived, and the outcome. A
// default-made result holds a value, so it says nothing until the engine's answer has been
// assigned.
struct RepairRun {
    std::vector<double> progress;
    std::expected<VideoRepairOutput, VideoRepairEngine::RepairFailure> result;
};

// Progress is collected through a reference to the local run, which works because the callback is
// used while the call is still going on. Without a token argument the stop token is empty and can
// never ask for a stop.
RepairRun repair(const fs::path& source, const fs::path& folder, const RepairTranscoder::Transcode& transcode,
                 std::stop_token stop = {}) {
    RepairRun r;
    VideoRepairEngine::Tools tools{transcode};
    r.result = VideoRepairEngine::repair(
        source, folder, tools, [&r](double f) { r.progress.push_back(f); }, stop);
    return r;
}

// Looks at the direct children of the folder, by name alone, so a leftover scratch folder is found
// whether or not it holds anything.
std::vector<std::string> scratchLeft(const fs::path& folder) {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (ScratchSpace::isTempName(e.path().filename().string())) left.push_back(e.path().filename().string());
    }
    return left;
}

// Sets access and modification time of the path itself, without following a link. The assertion
// leaves just this helper when it fails; the calling test is marked as failed but goes on.
void setModified(const fs::path& p, std::chrono::system_clock::time_point when) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    // A timespec wants whole seconds and the rest apart: 1,500,000,000 ns becomes 1 s and
    // 500,000,000 ns.
    timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

TEST(VideoRepairNaming, FirstFreeRepairedName) {
    test::TempDir dir;
    const fs::path source = dir.write("clip.MP4");
    // The name is built from the stem and the extension passed in, so the source's own ".MP4" does
    // not show up in it.
    EXPECT_EQ(VideoRepairEngine::availableDestination(source, dir.path(), "mp4"), dir / "clip-repaired.mp4");
    dir.write("clip-repaired.mp4");
    EXPECT_EQ(VideoRepairEngine::availableDestination(source, dir.path(), "mp4"), dir / "clip-repaired-1.mp4");
    // A dangling link holds its name as well as a file does.
    fs::create_symlink(dir / "nowhere", dir / "clip-repaired-1.mp4");
    EXPECT_EQ(VideoRepairEngine::availableDestination(source, dir.path(), "mp4"), dir / "clip-repaired-2.mp4");
    // Names are taken per extension: the clip-repaired files so far all end in .mp4, so the plain
    // .mov name is still free.
    EXPECT_EQ(VideoRepairEngine::availableDestination(source, dir.path(), "mov"), dir / "clip-repaired.mov");
    // The search ends: with every numbered name taken, a UUID name follows.
    for (int n = 2; n <= 999; ++n) dir.write("clip-repaired-" + std::to_string(n) + ".mp4");
    const fs::path last = VideoRepairEngine::availableDestination(source, dir.path(), "mp4");
    // A UUID in text form has 36 characters and ".mp4" has 4; with the 14 of the prefix the name
    // is 54 long.
    EXPECT_EQ(last.filename().string().size(), std::string("clip-repaired-").size() + 36 + 4);
    // symlink_status does not follow links, so a dangling link under this name would count as
    // taken here too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(last)));

    // The extension is compared without regard to case. M4V and AVI sources come out as mp4, MOV
    // and MKV sources as mov.
    EXPECT_EQ(RepairTranscoder::outputExtension("a/clip.M4V"), "mp4");
    EXPECT_EQ(RepairTranscoder::outputExtension("a/clip.avi"), "mp4");
    EXPECT_EQ(RepairTranscoder::outputExtension("a/clip.MOV"), "mov");
    EXPECT_EQ(RepairTranscoder::outputExtension("a/clip.mkv"), "mov");
}

TEST(VideoRepairNaming, DurationTolerance) {
    // The limit of a quarter second belongs to the allowed range. 2.75, 3.25 and 3.0 are exact in
    // binary, so these two checks hit the edge itself, while 2.74 is 0.26 away and fails.
    EXPECT_TRUE(VideoRepairEngine::withinDurationTolerance(2.75, 3.0));
    EXPECT_TRUE(VideoRepairEngine::withinDurationTolerance(3.25, 3.0));
    EXPECT_FALSE(VideoRepairEngine::withinDurationTolerance(2.74, 3.0));
    // Comparisons with NaN are false, so a test written as "reject when the difference is too
    // large" would let an unknown length pass. Both non-finite cases must be refused.
    EXPECT_FALSE(VideoRepairEngine::withinDurationTolerance(3.0, std::nan("")));
    EXPECT_FALSE(VideoRepairEngine::withinDurationTolerance(std::numeric_limits<double>::infinity(), 3.0));
}

TEST(VideoRepairEngine, ValidCopyIsPublishedUnderAFreshNameAndTheSourceStaysAsItWas) {
    test::TempDir dir;
    const fs::path source = test::copyClip(dir, "h264-aac.mp4");
    // Taken before the first run and compared after the second, so it covers both repairs.
    const auto before = VideoFileSnapshot::capture(source);
    FakeTranscoder fake;

    const RepairRun first = repair(source, dir.path(), fake.function());
    ASSERT_TRUE(first.result.has_value()) << first.result.error().message();
    EXPECT_EQ(first.result->url, dir / "h264-aac-repaired.mp4");
    EXPECT_EQ(first.result->keptFrames, 88);
    EXPECT_EQ(first.result->totalFrames, 90);
    // The re-encoder's share is scaled to the first nine tenths: its 0.5 arrives as 0.45 and its
    // 1.0 as 0.9. The last two values come from the engine's own steps after it. The vectors are
    // compared exactly, so an extra or repeated report fails as well.
    EXPECT_EQ(first.progress, (std::vector<double>{0.45, 0.9, 0.92, 1.0}));
    EXPECT_TRUE(fs::is_regular_file(first.result->url));

    // The first copy is still there, so the same source now has to take the next numbered name.
    const RepairRun second = repair(source, dir.path(), fake.function());
    ASSERT_TRUE(second.result.has_value());
    EXPECT_EQ(second.result->url, dir / "h264-aac-repaired-1.mp4");
    EXPECT_EQ(VideoFileSnapshot::capture(source), before);
    EXPECT_TRUE(scratchLeft(dir.path()).empty());
}

// A repaired copy kept beside its original is no less private than the
// original: it is written with the original's permission bits.
TEST(VideoRepairEngine, TheCopyKeepsTheOriginalsPermissionBits) {
    test::TempDir dir;
    const fs::path source = test::copyClip(dir, "h264-aac.mp4");
    FakeTranscoder fake;
    // The earlier copies stay in the folder, so each round publishes under a new name and its bits
    // can't be left over from the round before.
    for (const mode_t mode : {mode_t{0640}, mode_t{0600}, mode_t{0644}}) {
        ASSERT_EQ(::chmod(source.c_str(), mode), 0);
        const RepairRun run = repair(source, dir.path(), fake.function());
        ASSERT_TRUE(run.result.has_value()) << run.result.error().message();
        struct stat st {};
        ASSERT_EQ(::lstat(run.result->url.c_str(), &st), 0);
        // The mask keeps the set-user-ID, set-group-ID and sticky bits along with the nine
        // permission bits, so an extra one of those would show up too.
        EXPECT_EQ(st.st_mode & 07777, mode) << run.result->url;
    }
}

TEST(VideoRepairEngine, FailuresLeaveNothingBehind) {
    test::TempDir dir;
    const fs::path source = test::copyClip(dir, "h264-aac.mp4");
    // Counts anew at each call, scratch folders and hidden names included.
    const auto countEntries = [&] { return std::distance(fs::directory_iterator(dir.path()), {}); };

    // The copy lost its audio track.
    FakeTranscoder silent;
    silent.result = test::testClip("hevc-hvc1.mp4");
    // The copy is 2 s long, the source 3 s (both with one audio track).
    FakeTranscoder shorter;
    shorter.result = test::testClip("surround-96k.mp4");
    // The source changed while it was re-encoded.
    FakeTranscoder changing;
    // One more byte changes the size, while the copy itself is a good one. The failure can
    // therefore come only from comparing the source with its state before the re-encode.
    changing.during = [&] { fs::resize_file(source, fs::file_size(source) + 1); };
    FakeTranscoder failing;
    failing.failure = FolderExportFailure::of(FolderExportFailure::Kind::tooDamagedToRecover);

    // The changing case stays at the end because it leaves the source one byte longer, and a case
    // after it would start from that altered file.
    const std::pair<FakeTranscoder*, Kind> cases[] = {{&silent, Kind::validation},
                                                      {&shorter, Kind::validation},
                                                      {&failing, Kind::transcode},
                                                      {&changing, Kind::validation}};
    for (auto [fake, kind] : cases) {
        const RepairRun r = repair(source, dir.path(), fake->function());
        ASSERT_FALSE(r.result.has_value());
        EXPECT_EQ(r.result.error().kind, kind);
        EXPECT_FALSE(r.result.error().message().empty());
        // 1.0 stands for a published copy, so a failed run must stop short of it, even when the
        // re-encoder itself reported that it was done.
        EXPECT_TRUE(std::ranges::find(r.progress, 1.0) == r.progress.end());
        EXPECT_EQ(countEntries(), 1) << "only the source remains";
    }

    // A destination that cannot take the scratch folder fails before any
    // re-encode; so does a source that is not a single-track video.
    FakeTranscoder unused;
    // The folder "gone" does not exist, and the engine reports that instead of creating it.
    const RepairRun missing = repair(source, dir / "gone", unused.function());
    ASSERT_FALSE(missing.result.has_value());
    EXPECT_EQ(missing.result.error().kind, Kind::fileSystem);
    const RepairRun twoTracks = repair(test::copyClip(dir, "two-tracks.mp4"), dir.path(), unused.function());
    ASSERT_FALSE(twoTracks.result.has_value());
    EXPECT_EQ(twoTracks.result.error().kind, Kind::unsupportedFormat);
    // A source that can't be found is reported with the same kind as one that changed, not as a
    // file system failure.
    const RepairRun absent = repair(dir / "absent.mp4", dir.path(), unused.function());
    ASSERT_FALSE(absent.result.has_value());
    EXPECT_EQ(absent.result.error().kind, Kind::sourceChanged);
    // One fake serves all three refused repairs, so a single zero proves that none of them reached
    // the re-encoder.
    EXPECT_EQ(unused.calls, 0);
}

TEST(VideoRepairEngine, AStopDuringTheReencodeTakesEffectAfterIt) {
    test::TempDir dir;
    const fs::path source = test::copyClip(dir, "h264-aac.mp4");
    std::stop_source stop;
    FakeTranscoder fake;
    // The fake takes no notice of the token: it still writes its clip and returns success. The
    // engine has to look at the token afterwards and drop a finished copy.
    fake.during = [&] { stop.request_stop(); };
    const RepairRun r = repair(source, dir.path(), fake.function(), stop.get_token());
    ASSERT_FALSE(r.result.has_value());
    EXPECT_EQ(r.result.error().kind, Kind::cancelled);
    EXPECT_EQ(fake.calls, 1);
    EXPECT_TRUE(scratchLeft(dir.path()).empty());
    // The one entry is the source, so the finished copy was not published under its final name
    // either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

TEST(VideoRepairEngine, StaleScratchIsPurgedAndRecentScratchKept) {
    test::TempDir dir;
    const fs::path source = test::copyClip(dir, "h264-aac.mp4");
    const auto now = std::chrono::system_clock::now();
    const fs::path old = dir.mkdir(".morvanta-repair-OLD");
    dir.write(".morvanta-repair-OLD/part.mp4", "x");
    setModified(old / "part.mp4", now - std::chrono::hours(2));
    // The folder's time is set after its file was written, because creating an entry updates the
    // folder's own modification time. Setting the file's time leaves the folder's alone.
    setModified(old, now - std::chrono::hours(2));
    const fs::path recent = dir.mkdir(".morvanta-repair-RECENT");
    dir.write(".morvanta-repair-RECENT/part.mp4", "x");
    setModified(recent / "part.mp4", now - std::chrono::minutes(10));
    setModified(recent, now - std::chrono::minutes(10));

    FakeTranscoder fake;
    // There is no separate clean-up call: a repair into the folder purges it on the way. The age
    // limit lies somewhere between the 10 minutes and the 2 hours used here.
    ASSERT_TRUE(repair(source, dir.path(), fake.function()).result.has_value());
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(recent / "part.mp4"));
}

// The real re-encoder on a clip with a broken video sample: an HEVC copy of
// the same size and length, twice, with the source untouched.
// The real re-encoder on two threads at its quickest, without log lines.
RepairTranscoder::Transcode quickTolerantTranscode() {
    // Captures nothing and builds its options at each call, so the returned function can be kept
    // and used again freely.
    return [](const fs::path& from, VideoQuality quality, const fs::path& scratch, bool preserve,
              const RepairTranscoder::Progress& progress) {
        TolerantVideoTranscoder::Options options;
        options.lane = EncoderLane{2, "ultrafast"};
        options.log = SystemLog::discard();
        return TolerantVideoTranscoder::transcode(from, quality, scratch, preserve, progress, options);
    };
}

TEST(VideoRepairEngine, RepairsADamagedClipIntoAnHevcCopy) {
    test::TempDir dir;
    const fs::path source = test::copyClip(dir, "h264-aac.mp4");
    test::damageSamples(source, test::ClipStream::video, {20});
    // Taken after the damage was done, so the later comparison is with the damaged file, not with
    // the clip it was copied from.
    const auto before = VideoFileSnapshot::capture(source);
    const auto tools = VideoRepairEngine::Tools::from(Environment::fromMachine());

    std::vector<double> progress;
    const auto first = VideoRepairEngine::repair(source, dir.path(), tools, [&](double f) { progress.push_back(f); });
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_EQ(first->url, dir / "h264-aac-repaired.mp4");
    EXPECT_GT(first->keptFrames, 0);
    EXPECT_LE(first->keptFrames, first->totalFrames);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    // Equal neighbours pass; a value that falls back does not. Together with the last value being
    // 1.0 this also keeps every report at or below 1.
    EXPECT_TRUE(std::ranges::is_sorted(progress));

    auto copy = MediaAsset::open(first->url);
    ASSERT_TRUE(copy.has_value());
    ASSERT_EQ(copy->videoTracks().size(), 1U);
    const VideoTrack& track = copy->videoTracks().front();
    EXPECT_EQ(track.codecName, "hevc");
    // HEVC in these containers can also be tagged hev1, which QuickTime does not play, so the tag
    // is checked apart from the codec.
    EXPECT_EQ(track.codecTag, "hvc1");
    // The engine asks for 720p, yet a smaller picture keeps its 320 by 180 and is not enlarged.
    EXPECT_EQ(track.width, 320);
    EXPECT_EQ(track.height, 180);
    EXPECT_EQ(copy->audioStreams().size(), 1U);
    const double seconds = track.timeRange.duration.seconds();
    EXPECT_NEAR(seconds, 3.0, 0.25);

    // An empty progress callback is allowed; the engine must not call it blindly.
    const auto second = VideoRepairEngine::repair(source, dir.path(), tools, {});
    ASSERT_TRUE(second.has_value()) << second.error().message();
    EXPECT_EQ(second->url, dir / "h264-aac-repaired-1.mp4");
    EXPECT_EQ(VideoFileSnapshot::capture(source), before);
    EXPECT_TRUE(scratchLeft(dir.path()).empty());
}

// A repair keeps every picture FFmpeg's own decoder makes of the source
// (within one), whatever the decoder's thread count.
TEST(VideoRepairEngine, ARepairKeepsWhatAPlainDecodeKeeps) {
    // The reference count is stored with the test clips, so the test compares with a fixed number
    // and runs no second decoder.
    const std::int64_t ffmpegKeeps = test::clipNumber("one-damaged-p.frames");
    for (const int threads : {1, 2, 8}) {
        // A new folder for each thread count gives each round an unused clip and a free name.
        test::TempDir dir;
        const fs::path source = test::copyClip(dir, "one-damaged-p.mp4");
        // The thread count is captured by value, so the function does not depend on the loop
        // variable.
        const RepairTranscoder::Transcode transcode = [threads](const fs::path& from, VideoQuality quality,
                                                                const fs::path& scratch, bool preserve,
                                                                const RepairTranscoder::Progress& progress) {
            TolerantVideoTranscoder::Options options;
            options.lane = EncoderLane{threads, "ultrafast"};
            options.log = SystemLog::discard();
            return TolerantVideoTranscoder::transcode(from, quality, scratch, preserve, progress, options);
        };
        const auto run = repair(source, dir.path(), transcode);
        ASSERT_TRUE(run.result.has_value()) << threads << " " << run.result.error().message();
        EXPECT_EQ(run.result->totalFrames, 100) << threads;
        EXPECT_GE(run.result->keptFrames, ffmpegKeeps - 1) << threads;
    }
}

// A file cut short inside its media data is repaired from what it holds,
// and the result says how much of the whole that is.
TEST(VideoRepairEngine, ACutFileIsRepairedFromWhatItHoldsWithItsKeptShare) {
    test::TempDir dir;
    const fs::path source = test::copyClip(dir, "h264-aac-faststart.mp4");
    // Multiplying first keeps the integer division from losing the fraction, since 6 / 10 alone
    // would be 0. In a faststart file the index comes before the media data, so the cut leaves it
    // whole and the full 90 pictures are still known. Sixty per cent of 90 is 54, which fits the
    // bounds below.
    fs::resize_file(source, fs::file_size(source) * 6 / 10);
    const auto run = repair(source, dir.path(), quickTolerantTranscode());
    ASSERT_TRUE(run.result.has_value()) << run.result.error().message();
    EXPECT_EQ(run.result->totalFrames, 90);
    EXPECT_GT(run.result->keptFrames, 30);
    EXPECT_LT(run.result->keptFrames, 60);
}

// What ffprobe reads of a file's tags ("format_tags=creation_time",
// "stream_tags=creation_time"), one line per value.
std::string probed(const fs::path& file, const std::string& entries) {
    ProcessRunner::Request request;
    request.executable = "ffprobe";
    // Printing as CSV without section names leaves the bare values, which is why the tests can
    // compare or count lines directly.
    request.arguments = {"-v", "error", "-show_entries", entries, "-of", "csv=p=0", file.string()};
    const auto result = ProcessRunner::run(request);
    // A missing ffprobe or a failing run gives an empty string. Taking a substring from position 0
    // of that is still valid, so the callers fail on the comparison and don't throw.
    if (!result || !result->succeeded()) return {};
    return result->standardOutput;
}

// A repaired copy that takes its original's place is still the video of
// that day: the container's capture time and place, the tracks' times, and
// the file's modification time.
TEST(VideoRepairEngine, TheRepairedCopyKeepsTheCaptureDateAndTakesTheFileTimes) {
    test::TempDir dir;
    const fs::path source = dir / "VID_20230601_100000.mov";
    fs::copy_file(test::testClip("library.mov"), source);
    test::damageSamples(source, test::ClipStream::video, {20});
    // Comes after the damage, because writing to the file would set its modification time to the
    // present again.
    test::backdate(source);
    const auto run = repair(source, dir.path(), quickTolerantTranscode());
    ASSERT_TRUE(run.result.has_value()) << run.result.error().message();
    const fs::path copy = run.result->url;
    // The first 19 characters run up to the seconds; a fraction and a zone mark after them are not
    // compared.
    EXPECT_EQ(probed(copy, "format_tags=creation_time").substr(0, 19), "2023-06-01T10:00:00");
    EXPECT_EQ(probed(copy, "format_tags=location"), "+48.8577+002.2950/\n");
    const std::string trackTimes = probed(copy, "stream_tags=creation_time");
    // One line for the video track and one for the audio track.
    EXPECT_EQ(std::ranges::count(trackTimes, '\n'), 2) << trackTimes;
    EXPECT_EQ(trackTimes.find("2023-06-01T10:00:00"), 0U) << trackTimes;
    // The first match sits at the very start and the last one right behind the first line break,
    // so both lines begin with the capture time. With lines of 27 characters the break is at 27
    // and the second match at 28.
    EXPECT_EQ(trackTimes.rfind("2023-06-01T10:00:00"), trackTimes.find('\n') + 1) << trackTimes;

    // "Delete Selected Originals".
    const auto placed = VideoOriginalReplacement::replace(source, *VideoFileSnapshot::capture(source), copy,
                                                          *VideoFileSnapshot::capture(copy),
                                                          [](const fs::path& p) -> std::expected<void, Error> {
                                                              fs::remove(p);
                                                              return {};
                                                          });
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(*placed, source);
    test::expectBackdated(source);
    // The path now leads to the repaired copy, so this reads the tag the copy brought along, not
    // the original's.
    EXPECT_EQ(probed(source, "format_tags=creation_time").substr(0, 19), "2023-06-01T10:00:00");
}

}  // namespace VideoRepairEngineTest
}  // namespace tessary
