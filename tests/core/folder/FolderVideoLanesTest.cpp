#include "core/folder/FolderVideoLanes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/folder/FolderFileErrors.h"
#include "core/folder/FolderMediaScanner.h"
#include "core/folder/FolderReplacementJournal.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "core/media/ScratchSpace.h"
#include "core/telemetry/CrashReporter.h"
#include "platform/Paths.h"
#include "support/Numbered.h"
#include "support/RecordingCrashPlatform.h"
#include "support/TempDir.h"
#include "support/media/ClipPatcher.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace FolderVideoLanesTest {

namespace fs = std::filesystem;
using FolderCleaner::VideoExportAttempt;
using FolderCleaner::VideoLaneSettings;
using FolderCleaner::VideoLaneVerdict;
using Kind = VideoLaneVerdict::Kind;
using Policy = FolderVideoOriginalPolicy;

// A video the scan saw at `size` bytes; the file itself holds at most 4000.
FolderMediaFile video(const test::TempDir& dir, const std::string& name, std::int64_t size = 4000) {
    FolderMediaFile f;
    f.url = dir.writeSized(name, static_cast<std::uintmax_t>(std::min<std::int64_t>(size, 4000))).string();
    f.size = size;
    f.isVideo = true;
    return f;
}

// A copy of `size` bytes beside the source, as the exporter leaves it.
fs::path copyBeside(const fs::path& url, std::int64_t size) {
    const fs::path out = fs::path(url).parent_path() / (ScratchSpace::tempName() + ".mp4");
    std::string bytes(static_cast<std::size_t>(size), 'c');
    FILE* f = std::fopen(out.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return out;
}

bool hasTempFiles(const test::TempDir& dir) {
    for (const auto& e : fs::directory_iterator(dir.path())) {
        if (ScratchSpace::isTempName(e.path().filename().string())) return true;
    }
    return false;
}

// Settings whose copies are rejected by the sanity check, so that no
// original is touched: for the tests of the scheduler alone.
VideoLaneSettings rejecting(std::vector<std::string>& events, std::mutex& lock) {
    VideoLaneSettings s;
    s.log = SystemLog::discard();
    s.exporter = [&](const std::string& url, const fs::path& source, std::stop_token) -> FolderCleaner::ExportResult {
        std::lock_guard g(lock);
        events.push_back("export " + Paths::lastComponent(url));
        return copyBeside(source, 10);
    };
    s.validator = [](const fs::path&, std::optional<double>, std::stop_token) { return false; };
    s.onItemDone = [&](const FolderMediaFile& f) {
        std::lock_guard g(lock);
        events.push_back("done " + Paths::lastComponent(f.url));
    };
    return s;
}

// A batch is one performance span tagged with the volume kind and the
// size of the batch; nothing to do, or a stop before the start, opens none.
TEST(FolderVideoLanes, OneSpanPerBatchAndNoneForNothingToDo) {
    auto [platform, reporter] = test::RecordingCrashPlatform::startedReporter();
    std::vector<std::string> events;
    std::mutex lock;
    auto s = rejecting(events, lock);
    s.crashReporter = reporter.get();
    EXPECT_EQ(FolderCleaner::compressVideos({}, s), FolderCleanOutcome{});
    test::TempDir dir;
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_EQ(FolderCleaner::compressVideos({video(dir, "a.mp4")}, s, stopped.get_token()), FolderCleanOutcome{});
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(platform->spans().empty());

    (void)FolderCleaner::compressVideos({video(dir, "a.mp4"), video(dir, "b.mp4")}, s);
    const auto spans = platform->spans();
    ASSERT_EQ(spans.size(), 1U);
    EXPECT_EQ(spans[0].operation, "folder.compress.video");
    EXPECT_EQ(spans[0].name, "视频压缩");
    EXPECT_EQ(spans[0].tags.at("videos"), "<10");
    EXPECT_TRUE(spans[0].tags.contains("volume"));
    EXPECT_EQ(spans[0].finishes, 1);
}

// Lanes that hold their exports until three are in flight: never more run
// at once, whatever the caller asks, and a wish of 0 runs one.
TEST(FolderVideoLanes, AtMostThreeLanesAndAtLeastOne) {
    for (const auto& [wanted, lanes] : std::vector<std::pair<int, int>>{{7, 3}, {3, 3}, {2, 2}, {0, 1}, {-4, 1}}) {
        test::TempDir dir;
        std::vector<FolderMediaFile> videos;
        for (int n = 0; n < 5; ++n) videos.push_back(video(dir, test::numbered("v", n) + ".mp4"));
        std::mutex lock;
        std::condition_variable changed;
        int active = 0;
        int most = 0;
        int started = 0;
        VideoLaneSettings s;
        s.log = SystemLog::discard();
        s.maxConcurrent = wanted;
        s.exporter = [&, lanes = lanes](const std::string&, const fs::path& source,
                                        std::stop_token) -> FolderCleaner::ExportResult {
            std::unique_lock g(lock);
            ++active;
            ++started;
            most = std::max(most, active);
            changed.notify_all();
            // The first `lanes` exports wait for each other; later ones go on.
            changed.wait(g, [&] { return started >= lanes; });
            --active;
            return copyBeside(source, 10);
        };
        s.validator = [](const fs::path&, std::optional<double>, std::stop_token) { return false; };
        const auto outcome = FolderCleaner::compressVideos(videos, s);
        EXPECT_EQ(most, lanes) << wanted;
        EXPECT_EQ(outcome.failed.size(), 5U);
        EXPECT_FALSE(hasTempFiles(dir));
    }
}

// Scratch space on one volume, with a, b and c in that order. A video that
// does not fit beside the running one waits until that one has been applied
// and released, and the small one after it (which would fit at once) does
// not overtake it. One that fits not even alone then fails by itself with
// the no-space text naming what it needs, while the others go through.
TEST(FolderVideoLanes, AVideoWaitingForSpaceKeepsTheListOrderAndMayFailAlone) {
    const std::string bad = L("folder.fail.badOutput");
    struct Case {
        std::int64_t sizeOfB;
        std::int64_t free;
        std::vector<std::string> events;
        std::string reasonOfB;
    };
    const Case cases[] = {
        // Room for a and c together, or for b alone.
        {300'000'000,
         900'000'000,
         {"export a.mp4", "done a.mp4", "export b.mp4", "done b.mp4", "export c.mp4", "done c.mp4"},
         bad},
        // Never room for b.
        {900'000'000,
         1'000'000'000,
         {"export a.mp4", "done a.mp4", "done b.mp4", "export c.mp4", "done c.mp4"},
         L("folder.fail.noSpace", formatBytes(2 * 900'000'000LL + 209'715'200))},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::vector<FolderMediaFile> videos{video(dir, "a.mp4", 4000), video(dir, "b.mp4", c.sizeOfB),
                                                  video(dir, "c.mp4", 4000)};
        std::vector<std::string> events;
        std::mutex lock;
        auto s = rejecting(events, lock);
        s.availableCapacity = [&](const fs::path&) -> std::optional<std::int64_t> { return c.free; };
        const auto outcome = FolderCleaner::compressVideos(videos, s);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(outcome.failureDetails, (std::vector<std::string>{folderFailureDetail("a.mp4", bad),
                                                                    folderFailureDetail("b.mp4", c.reasonOfB),
                                                                    folderFailureDetail("c.mp4", bad)}));
    }
}

TEST(FolderVideoLanes, UnknownFreeSpaceAdmitsEveryVideo) {
    test::TempDir dir;
    const std::vector<FolderMediaFile> videos{video(dir, "a.mp4", 900'000'000), video(dir, "b.mp4", 900'000'000)};
    std::vector<std::string> events;
    std::mutex lock;
    auto s = rejecting(events, lock);
    s.availableCapacity = [](const fs::path&) -> std::optional<std::int64_t> { return std::nullopt; };
    auto details = FolderCleaner::compressVideos(videos, s).failureDetails;
    // Both exported (their copies judged), none refused; in completion order.
    std::sort(details.begin(), details.end());
    EXPECT_EQ(details, (std::vector<std::string>{folderFailureDetail("a.mp4", L("folder.fail.badOutput")),
                                                 folderFailureDetail("b.mp4", L("folder.fail.badOutput"))}));
}

// A stop while the lanes export: the copies that arrive afterwards are
// deleted, nothing is replaced or counted, every started video still gets
// its onItemDone, and the videos never started get none.
TEST(FolderVideoLanes, AStopDeletesArrivingCopiesAndReplacesNothing) {
    test::TempDir dir;
    std::vector<FolderMediaFile> videos;
    for (int n = 0; n < 5; ++n) videos.push_back(video(dir, test::numbered("v", n) + ".mp4"));
    std::stop_source stop;
    std::mutex lock;
    std::condition_variable changed;
    int started = 0;
    std::vector<std::string> done;
    VideoLaneSettings s;
    s.log = SystemLog::discard();
    s.exporter = [&](const std::string&, const fs::path& source, std::stop_token token) -> FolderCleaner::ExportResult {
        {
            std::unique_lock g(lock);
            if (++started == 3) stop.request_stop();
            changed.notify_all();
            changed.wait(g, [&] { return token.stop_requested(); });
        }
        return copyBeside(source, 10);
    };
    int validated = 0;
    s.validator = [&](const fs::path&, std::optional<double>, std::stop_token) { return ++validated > 0; };
    s.onItemDone = [&](const FolderMediaFile& f) { done.push_back(Paths::lastComponent(f.url)); };
    s.onReplaced = [&](const FolderMediaFile&) { ADD_FAILURE() << "nothing may be replaced"; };
    const auto outcome = FolderCleaner::compressVideos(videos, s, stop.get_token());
    EXPECT_EQ(outcome, FolderCleanOutcome{});
    EXPECT_EQ(validated, 0);
    std::sort(done.begin(), done.end());
    EXPECT_EQ(done, (std::vector<std::string>{"v0.mp4", "v1.mp4", "v2.mp4"}));
    EXPECT_FALSE(hasTempFiles(dir));
    for (const auto& v : videos) EXPECT_EQ(fs::file_size(v.url), 4000U);
}

// What a lane concludes, step by step, with the collaborators faked.
TEST(FolderVideoLanes, LaneVerdicts) {
    test::TempDir dir;
    const FolderMediaFile file = video(dir, "clip.mp4", 4000);
    const auto snapshot = VideoFileSnapshot::capture(file.url);
    struct Calls {
        int deep = 0;
        std::vector<double> verifying;
        std::optional<double> expected = -1;
    };
    auto settings = [&](Calls& calls, Policy policy, std::int64_t outSize, bool valid,
                        FolderVideoReplacement::Verdict deep = FolderVideoReplacement::Verdict::passed) {
        VideoLaneSettings s;
        s.originalPolicy = policy;
        s.exporter = [=](const std::string&, const fs::path& source, std::stop_token) -> FolderCleaner::ExportResult {
            return copyBeside(source, outSize);
        };
        s.validator = [&calls, valid](const fs::path&, std::optional<double> d, std::stop_token) {
            calls.expected = d;
            return valid;
        };
        s.deletionValidator = [&calls, deep](const fs::path&, const fs::path&, const FolderCleaner::ProgressHandler& p,
                                             std::stop_token) {
            ++calls.deep;
            p(0.5);
            return deep;
        };
        s.onVerifying = [&calls](const FolderMediaFile&, double f) { calls.verifying.push_back(f); };
        return s;
    };
    {
        Calls c;
        auto v = FolderCleaner::runLane(file, snapshot, std::nullopt, settings(c, Policy::trash, 4000, true), {});
        EXPECT_EQ(v.kind, Kind::notSmaller) << "equal size is not smaller";
        EXPECT_EQ(c.expected, -1) << "no validation of a copy that is not smaller";
        fs::remove(*v.output);
    }
    {
        Calls c;
        auto v = FolderCleaner::runLane(file, snapshot, 12.5, settings(c, Policy::trash, 3999, false), {});
        EXPECT_EQ(v.kind, Kind::invalidOutput);
        EXPECT_EQ(c.expected, 12.5);
        fs::remove(*v.output);
    }
    {
        Calls c;
        auto v = FolderCleaner::runLane(file, snapshot, std::nullopt, settings(c, Policy::trash, 3999, true), {});
        EXPECT_EQ(v.kind, Kind::ready);
        EXPECT_EQ(v.newSize, 3999);
        EXPECT_EQ(c.expected, std::nullopt) << "an unknown duration is passed as none";
        EXPECT_EQ(c.deep, 0);
        EXPECT_TRUE(c.verifying.empty());
        fs::remove(*v.output);
    }
    {
        Calls c;
        auto v = FolderCleaner::runLane(file, snapshot, 3.0, settings(c, Policy::deleteAfterValidation, 100, true), {});
        EXPECT_EQ(v.kind, Kind::ready);
        EXPECT_EQ(c.deep, 1);
        EXPECT_EQ(c.verifying, (std::vector<double>{0, 0.5}));
        fs::remove(*v.output);
    }
    {
        Calls c;
        auto v = FolderCleaner::runLane(
            file, snapshot, 3.0,
            settings(c, Policy::deleteAfterValidation, 100, true, FolderVideoReplacement::Verdict::damagedSource), {});
        EXPECT_EQ(v.kind, Kind::validationFailed);
        EXPECT_EQ(v.validation, FolderVideoReplacement::Verdict::damagedSource);
        fs::remove(*v.output);
    }
    {
        // The original no longer has the scanned size: no deep comparison.
        Calls c;
        FolderMediaFile grown = file;
        grown.size = 5000;
        auto v =
            FolderCleaner::runLane(grown, snapshot, 3.0, settings(c, Policy::deleteAfterValidation, 100, true), {});
        EXPECT_EQ(v.kind, Kind::validationFailed);
        EXPECT_EQ(v.validation, FolderVideoReplacement::Verdict::mismatch);
        EXPECT_EQ(c.deep, 0);
        EXPECT_EQ(c.verifying, (std::vector<double>{0}));
        fs::remove(*v.output);
    }
    {
        Calls c;
        auto s = settings(c, Policy::trash, 100, true);
        s.exporter = [](const std::string&, const fs::path&, std::stop_token) -> FolderCleaner::ExportResult {
            return std::unexpected(FolderExportFailure::of(FolderExportFailure::Kind::unsupportedFormat));
        };
        auto v = FolderCleaner::runLane(file, snapshot, 3.0, s, {});
        EXPECT_EQ(
            v, VideoLaneVerdict::exportFailed(FolderExportFailure::of(FolderExportFailure::Kind::unsupportedFormat)));
    }
    EXPECT_FALSE(hasTempFiles(dir));
}

// How verdicts that replace nothing are applied: the copy goes, the reason
// is recorded, and only an encoder failure on a volume with room is
// reported, with nothing but the stage, the volume kind and the batch size.
TEST(FolderVideoLanes, FailedVerdictsAreRecordedAndReportedWithoutFileNames) {
    test::TempDir dir;
    const FolderMediaFile file = video(dir, "secret-name.mp4", 4000);
    using FK = FolderExportFailure::Kind;
    using Stage = VideoCompressor::FailureStage;
    struct Case {
        std::function<VideoLaneVerdict()> verdict;
        bool room;
        std::optional<std::string> reason;
        bool corrupted;
        bool reported;
    };
    auto out = [&] { return copyBeside(file.url, 10); };
    const Case cases[] = {
        {[] { return VideoLaneVerdict::exportFailed(FolderExportFailure::of(FK::corruptedStream)); }, true,
         L("folder.fail.corruptedStream"), true, false},
        {[] { return VideoLaneVerdict::exportFailed(FolderExportFailure::encodeFailed(Stage::appendVideo)); }, true,
         L("folder.fail.encodeFailed"), false, true},
        {[] { return VideoLaneVerdict::exportFailed(FolderExportFailure::encodeFailed(Stage::appendVideo)); }, false,
         L("folder.fail.noSpace", formatBytes(ScratchSpace::requiredBytes(4000))), false, false},
        {[&] { return VideoLaneVerdict::withOutput(Kind::abandoned, out()); }, true, std::nullopt, false, false},
        {[&] { return VideoLaneVerdict::withOutput(Kind::notSmaller, out()); }, true, std::nullopt, false, false},
        {[&] { return VideoLaneVerdict::withOutput(Kind::unreadableOutput, out()); }, true,
         L("folder.fail.encodeFailed"), false, false},
        {[&] { return VideoLaneVerdict::withOutput(Kind::invalidOutput, out()); }, true, L("folder.fail.badOutput"),
         false, false},
        {[&] { return VideoLaneVerdict::validationFailed(out(), FolderVideoReplacement::Verdict::mismatch); }, true,
         FolderVideoReplacement::failureReason(FolderVideoReplacement::Verdict::mismatch), false, false},
    };
    for (const Case& c : cases) {
        auto [platform, reporter] = test::RecordingCrashPlatform::startedReporter();
        VideoLaneSettings s;
        s.crashReporter = reporter.get();
        s.log = SystemLog::discard();
        s.spaceChecker = [&](const FolderMediaFile&) { return c.room; };
        FolderCleanOutcome outcome;
        const VideoLaneVerdict verdict = c.verdict();
        SCOPED_TRACE(static_cast<int>(verdict.kind));
        FolderCleaner::applyVerdict({file, std::nullopt, verdict}, s, 12, outcome);
        EXPECT_EQ(outcome.processed, 0);
        if (c.reason) {
            EXPECT_EQ(outcome.failed, std::vector<std::string>{"secret-name.mp4"});
            EXPECT_EQ(outcome.failureDetails,
                      std::vector<std::string>{folderFailureDetail("secret-name.mp4", *c.reason)});
        } else {
            EXPECT_TRUE(outcome.failed.empty());
        }
        EXPECT_EQ(outcome.corruptedVideos.size(), c.corrupted ? 1U : 0U);
        const auto events = platform->events();
        ASSERT_EQ(events.size(), c.reported ? 1U : 0U);
        if (c.reported) {
            const CrashEvent& e = events.front();
            EXPECT_EQ(e.message, "folder_compress_video failed: encode_failed");
            EXPECT_EQ(e.tags.at("stage"), "append_video");
            EXPECT_EQ(e.tags.at("batch"), "10_100");
            EXPECT_TRUE(e.tags.contains("volume"));
            for (const auto& [k, v] : e.tags) EXPECT_EQ(v.find("secret"), std::string::npos) << k;
        }
        EXPECT_FALSE(hasTempFiles(dir));
        EXPECT_EQ(fs::file_size(file.url), 4000U);
    }
}

TEST(FolderVideoLanes, AReadyCopyOfAChangedOriginalIsDeleted) {
    test::TempDir dir;
    FolderMediaFile file = video(dir, "clip.mp4", 4000);
    file.modified = std::chrono::system_clock::time_point{};  // not what the file says now
    VideoLaneSettings s;
    s.onReplaced = [](const FolderMediaFile&) { ADD_FAILURE(); };
    FolderCleanOutcome outcome;
    const fs::path copy = copyBeside(file.url, 10);
    FolderCleaner::applyVerdict({file, VideoFileSnapshot::capture(file.url),
                                 VideoLaneVerdict::ready(copy, 10, VideoFileSnapshot::capture(copy))},
                                s, 1, outcome);
    EXPECT_EQ(outcome.failureDetails,
              std::vector<std::string>{folderFailureDetail("clip.mp4", L("folder.fail.sourceChanged"))});
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(fs::file_size(file.url), 4000U);
}

// Under the trash policy the copy takes the original's name before the
// original goes to the Trash, so a Trash that refuses leaves the original
// as it was under its name (and the copy deleted) rather than only in the
// Trash. Either way no scratch folder and no pending note stay behind.
TEST(FolderVideoLanes, TheTrashPolicySwapsTheCopyInBeforeTheOriginalLeaves) {
    for (const bool refuses : {false, true}) {
        SCOPED_TRACE(refuses);
        test::TempDir dir;
        const FolderMediaFile file = video(dir, "clip.mp4", 4000);
        const fs::path copy = copyBeside(file.url, 10);
        const fs::path journal = dir / "journal.json";
        const Error refusal = Error::fromErrno(EACCES, "cannot trash", file.url);
        std::string trashedName;
        std::uintmax_t trashedSize = 0;
        VideoLaneSettings s;
        s.log = SystemLog::discard();
        s.commit.journal = journal;
        s.trash = [&](const fs::path& p) -> std::expected<void, Error> {
            EXPECT_EQ(fs::file_size(file.url), 10U);
            EXPECT_EQ(FolderReplacementJournal::entries(journal).size(), 1U);
            trashedName = p.filename().string();
            if (refuses) return std::unexpected(refusal);
            trashedSize = fs::file_size(p);
            fs::remove(p);
            return {};
        };
        int replaced = 0;
        s.onReplaced = [&](const FolderMediaFile&) { ++replaced; };
        FolderCleanOutcome outcome;
        FolderCleaner::applyVerdict({file, VideoFileSnapshot::capture(file.url),
                                     VideoLaneVerdict::ready(copy, 10, VideoFileSnapshot::capture(copy))},
                                    s, 1, outcome);
        EXPECT_EQ(trashedName, "clip.mp4");
        EXPECT_TRUE(FolderReplacementJournal::entries(journal).empty());
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_FALSE(hasTempFiles(dir));
        if (refuses) {
            EXPECT_EQ(fs::file_size(file.url), 4000U);
            EXPECT_EQ(outcome.processed, 0);
            EXPECT_EQ(outcome.failureDetails,
                      std::vector<std::string>{folderFailureDetail("clip.mp4", FolderCleaner::fileErrorText(refusal))});
            EXPECT_EQ(replaced, 0);
        } else {
            EXPECT_EQ(fs::file_size(file.url), 10U);
            EXPECT_EQ(trashedSize, 4000U);
            EXPECT_EQ(outcome.processed, 1);
            EXPECT_EQ(outcome.freedBytes, 3990);
            EXPECT_TRUE(outcome.failed.empty());
            EXPECT_EQ(replaced, 1);
        }
    }
}

// The whole road with the real exporter and checks.

// The files of the folder as the scan sees them, by name.
std::map<std::string, FolderMediaFile> scanned(const test::TempDir& dir) {
    std::map<std::string, FolderMediaFile> out;
    for (const auto& f : FolderMediaScanner::inventory(dir.path().string()).files) out[Paths::lastComponent(f.url)] = f;
    return out;
}

VideoLaneSettings realLanes(const std::vector<FolderMediaFile>& videos, Policy policy, const test::TempDir& dir,
                            std::vector<std::string>& trashed) {
    FolderCleaner::VideoExportContext context;
    context.lane.threads = 2;
    context.lane.speed = "ultrafast";
    context.log = SystemLog::discard();
    auto s = FolderCleaner::runLaneSettings(videos, VideoQuality::hd720, policy, context, {});
    s.trash = [&trashed, &dir](const fs::path& p) -> std::expected<void, Error> {
        trashed.push_back(p.filename().string());
        fs::create_directories(dir / "Trash");
        fs::rename(p, dir / "Trash" / p.filename());
        return {};
    };
    s.commit.journal = dir / "journal.json";
    return s;
}

bool onlyFiles(const test::TempDir& dir, std::set<std::string> expected) {
    std::set<std::string> found;
    for (const auto& f : test::filesIn(dir.path())) found.insert(f.filename().string());
    expected.insert("journal.json");
    found.insert("journal.json");
    return found == expected;
}

// With the delete-originals policy a 1080p H.264 clip becomes a smaller
// 720p HEVC (hvc1) file under its own name, validated against the original,
// which is deleted for good: nothing goes to the Trash and no temporary
// file or backup stays.
TEST(FolderVideoLanesMedia, A1080pClipBecomesASmaller720pHevcFileUnderTheSameName) {
    test::TempDir dir;
    fs::copy_file(test::testClip("hd1080.mp4"), dir / "clip.mp4");
    const FolderMediaFile clip = scanned(dir).at("clip.mp4");
    std::vector<std::string> trashed;
    auto s = realLanes({clip}, Policy::deleteAfterValidation, dir, trashed);
    std::vector<double> verifying;
    s.onVerifying = [&](const FolderMediaFile&, double f) { verifying.push_back(f); };
    const auto outcome = FolderCleaner::compressVideos({clip}, s);
    EXPECT_TRUE(outcome.failed.empty()) << (outcome.failureDetails.empty() ? "" : outcome.failureDetails.front());
    EXPECT_EQ(outcome.processed, 1);
    EXPECT_EQ(outcome.permanentlyDeletedVideoOriginals, 1);
    const auto newSize = static_cast<std::int64_t>(fs::file_size(dir / "clip.mp4"));
    EXPECT_LT(newSize, clip.size);
    EXPECT_EQ(outcome.freedBytes, clip.size - newSize);
    const auto written = test::inspect(dir / "clip.mp4");
    const auto* video = written.first(MediaKind::video);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codecName, "hevc");
    EXPECT_EQ(video->codecTagText, "hvc1");
    EXPECT_EQ(video->height, 720);
    EXPECT_TRUE(trashed.empty());
    EXPECT_FALSE(verifying.empty());
    EXPECT_TRUE(onlyFiles(dir, {"clip.mp4"}));
}

// Under the trash policy an AVI original goes to the Trash and its MPEG-4
// copy takes the first free name: clip.mp4, or clip-1.mp4 when that exists.
TEST(FolderVideoLanesMedia, AnAviBecomesAnMp4BesideAnyFileOfThatName) {
    for (const bool taken : {false, true}) {
        test::TempDir dir;
        fs::copy_file(test::testClip("mjpeg-pcm.avi"), dir / "clip.avi");
        if (taken) dir.write("clip.mp4", "someone else's");
        const FolderMediaFile clip = scanned(dir).at("clip.avi");
        std::vector<std::string> trashed;
        const auto outcome = FolderCleaner::compressVideos({clip}, realLanes({clip}, Policy::trash, dir, trashed));
        EXPECT_EQ(outcome.processed, 1) << taken;
        EXPECT_EQ(outcome.permanentlyDeletedVideoOriginals, 0);
        EXPECT_EQ(trashed, std::vector<std::string>{"clip.avi"});
        const std::string copy = taken ? "clip-1.mp4" : "clip.mp4";
        EXPECT_TRUE(onlyFiles(dir, taken ? std::set<std::string>{"clip.mp4", "clip-1.mp4"} : std::set{copy}));
        const auto written = test::inspect(dir / copy);
        ASSERT_NE(written.first(MediaKind::video), nullptr);
        EXPECT_NE(written.first(MediaKind::audio), nullptr);
        if (taken) {
            EXPECT_EQ(test::readFile(dir / "clip.mp4"), "someone else's");
        }
    }
}

// A clip whose stream is damaged fails with its own reason and is listed as
// a damaged video for the rescue; its original stays as it was.
TEST(FolderVideoLanesMedia, ADamagedClipIsListedAsCorrupted) {
    test::TempDir dir;
    const fs::path path = test::copyClip(dir, "h264-aac.mp4");
    test::damageSamples(path, test::ClipStream::video, {0, 15, 30, 45, 60, 75});
    const FolderMediaFile clip = scanned(dir).at("h264-aac.mp4");
    std::vector<std::string> trashed;
    const auto outcome = FolderCleaner::compressVideos({clip}, realLanes({clip}, Policy::trash, dir, trashed));
    EXPECT_EQ(outcome.processed, 0);
    EXPECT_EQ(outcome.corruptedVideos, std::vector<FolderMediaFile>{clip});
    EXPECT_EQ(outcome.failureDetails,
              std::vector<std::string>{folderFailureDetail("h264-aac.mp4", L("folder.fail.corruptedStream"))});
    EXPECT_TRUE(trashed.empty());
    EXPECT_TRUE(onlyFiles(dir, {"h264-aac.mp4"}));
}
}  // namespace FolderVideoLanesTest
}  // namespace tessary
