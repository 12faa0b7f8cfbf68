#include "core/folder/FolderCorruptedVideos.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/i18n/Localization.h"
#include "core/media/ScratchSpace.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

namespace tessary {
namespace FolderCorruptedVideosTest {

namespace fs = std::filesystem;
using FK = FolderExportFailure::Kind;
using Record = FolderCleanOutcome::DroppedFrameRecord;

FolderMediaFile video(const std::string& url, std::int64_t size = 4000) {
    FolderMediaFile f;
    f.url = url;
    f.size = size;
    f.isVideo = true;
    return f;
}

// A transcoder that writes a small copy beside the source, or fails, by
// the source's path or else its name, with the frame counts given.
struct FakeTranscoder {
    struct Result {
        std::int64_t dropped = 0;
        std::int64_t kept = 0;
        std::optional<FK> failure;
        std::size_t copyBytes = 4;  // of the copy written
    };
    std::map<std::string, Result> results;

    FolderCleaner::TolerantTranscode function() const {
        return [this](const fs::path& url, VideoQuality,
                      const fs::path& scratch) -> std::expected<TolerantVideoTranscoder::Outcome, FolderExportFailure> {
            // The lanes read through the folder they hold open; the path
            // behind it names the file.
            const std::string real = fs::weakly_canonical(url).string();
            const Result& r = results.contains(real) ? results.at(real) : results.at(url.filename().string());
            if (r.failure) return std::unexpected(FolderExportFailure::of(*r.failure));
            const fs::path out = scratch / (ScratchSpace::tempName() + ".mp4");
            FILE* f = std::fopen(out.c_str(), "wb");
            const std::string bytes =
                std::string("copy").substr(0, r.copyBytes) + std::string(r.copyBytes > 4 ? r.copyBytes - 4 : 0, 'x');
            std::fputs(bytes.c_str(), f);
            std::fclose(f);
            return TolerantVideoTranscoder::Outcome{out, r.kept, r.dropped, std::nullopt};
        };
    }
};

// The rescue's collaborators around `fake`: every copy passes its check,
// there is room, and the Trash notes the names it is given.
FolderCleaner::CorruptedRerunOptions rescueOptions(const FakeTranscoder& fake, const test::TempDir& dir,
                                                   std::vector<std::string>& trashed) {
    FolderCleaner::CorruptedRerunOptions options;
    options.transcode = fake.function();
    options.context.log = SystemLog::discard();
    options.validator = [](const fs::path&, std::optional<double>, std::stop_token) { return true; };
    options.spaceChecker = [](const FolderMediaFile&) { return true; };
    options.journal = dir / "journal.json";
    options.trash = [&trashed](const fs::path& p) -> std::expected<void, Error> {
        trashed.push_back(p.filename().string());
        fs::remove(p);
        return {};
    };
    return options;
}

// The originals of rescued videos go to the Trash, never for good; the
// replaced ones carry their frame counts; a video too damaged to recover is
// a failure without a record, and stays damaged to be offered again.
TEST(FolderCorruptedVideos, RescuedVideosRecordTheirDroppedFrames) {
    test::TempDir dir;
    const std::vector<FolderMediaFile> videos{video(dir.writeSized("a.mp4", 4000).string()),
                                              video(dir.writeSized("b.mp4", 4000).string()),
                                              video(dir.writeSized("c.mp4", 4000).string())};
    FakeTranscoder fake;
    fake.results = {{"a.mp4", {12, 3588, std::nullopt}},
                    {"b.mp4", {0, 0, FK::tooDamagedToRecover}},
                    {"c.mp4", {0, 90, std::nullopt}}};
    std::vector<std::string> trashed;
    const auto options = rescueOptions(fake, dir, trashed);
    std::vector<std::string> done;
    const auto outcome = FolderCleaner::compressCorruptedVideos(
        videos, VideoQuality::hd720, [&](const std::string& name) { done.push_back(name); }, options);

    EXPECT_EQ(outcome.processed, 2);
    EXPECT_EQ(outcome.permanentlyDeletedVideoOriginals, 0);
    EXPECT_EQ(outcome.droppedFrames, 12);
    std::vector<Record> records = outcome.droppedFrameRecords;
    std::sort(records.begin(), records.end(), [](const Record& x, const Record& y) { return x.name < y.name; });
    EXPECT_EQ(records, (std::vector<Record>{{"a.mp4", 12, 3588, (dir / "a.mp4").string()},
                                            {"c.mp4", 0, 90, (dir / "c.mp4").string()}}));
    EXPECT_EQ(outcome.failed, std::vector<std::string>{"b.mp4"});
    EXPECT_EQ(outcome.failureDetails,
              std::vector<std::string>{folderFailureDetail("b.mp4", L("folder.fail.tooDamaged"))});
    EXPECT_EQ(outcome.corruptedVideos, std::vector<FolderMediaFile>{videos[1]});
    std::sort(done.begin(), done.end());
    EXPECT_EQ(done, (std::vector<std::string>{"a.mp4", "b.mp4", "c.mp4"}));
    std::sort(trashed.begin(), trashed.end());
    EXPECT_EQ(trashed, (std::vector<std::string>{"a.mp4", "c.mp4"}));
    EXPECT_EQ(test::readFile(dir / "a.mp4"), "copy");
    EXPECT_EQ(fs::file_size(dir / "b.mp4"), 4000U);
}

// Two videos of one name in two folders, one rescued and one too damaged:
// both are in the outcome, each under its own path, and merged into the run
// that found them damaged the rescued one's failure goes while the other's
// stays.
TEST(FolderCorruptedVideos, TwoVideosOfOneNameAreReportedEachByItsPath) {
    test::TempDir dir;
    const fs::path a = dir.writeSized("a/clip.mp4", 4000);
    const fs::path b = dir.writeSized("b/clip.mp4", 4000);
    FakeTranscoder fake;
    fake.results = {{fs::weakly_canonical(a).string(), {5, 95, std::nullopt}},
                    {fs::weakly_canonical(b).string(), {0, 0, FK::tooDamagedToRecover}}};
    FolderCleaner::CorruptedRerunOptions options;
    options.transcode = fake.function();
    options.context.log = SystemLog::discard();
    options.validator = [](const fs::path&, std::optional<double>, std::stop_token) { return true; };
    options.journal = dir / "journal.json";
    options.trash = [](const fs::path& p) -> std::expected<void, Error> {
        fs::remove(p);
        return {};
    };
    const std::vector<FolderMediaFile> videos{video(a.string()), video(b.string())};
    const auto fresh = FolderCleaner::compressCorruptedVideos(videos, VideoQuality::hd720, {}, options);
    EXPECT_EQ(fresh.processed, 1);
    EXPECT_EQ(fresh.droppedFrameRecords, (std::vector<Record>{{"clip.mp4", 5, 95, a.string()}}));
    EXPECT_EQ(fresh.failed, std::vector<std::string>{"clip.mp4"});
    EXPECT_EQ(fresh.failedPaths, std::vector<std::string>{b.string()});
    EXPECT_EQ(fresh.failureDetailPaths, std::vector<std::string>{b.string()});

    FolderCleanOutcome base;
    base.recordFailure("clip.mp4", L("folder.fail.corruptedStream"), a.string());
    base.recordFailure("clip.mp4", L("folder.fail.corruptedStream"), b.string());
    base.corruptedVideos = videos;
    const auto merged = FolderCleaner::afterCorruptedRerun(base, fresh, videos);
    EXPECT_EQ(merged.failedPaths, std::vector<std::string>{b.string()});
    EXPECT_EQ(merged.failureDetails,
              std::vector<std::string>{folderFailureDetail("clip.mp4", L("folder.fail.tooDamaged"))});
    EXPECT_EQ(merged.droppedFrameRecords, fresh.droppedFrameRecords);
    // The one that failed is offered again; the rescued one is not.
    EXPECT_EQ(fresh.corruptedVideos, std::vector<FolderMediaFile>{videos[1]});
    EXPECT_EQ(merged.corruptedVideos, std::vector<FolderMediaFile>{videos[1]});
}

// A rescue is not a slimming: a readable copy larger than its damaged
// original takes its place all the same (freeing nothing) and is counted,
// while the video whose rescue failed stays listed with its reason, so that
// nothing vanishes without a word.
TEST(FolderCorruptedVideos, ARescueThatGrowsIsKeptAndAFailedOneStaysListed) {
    test::TempDir dir;
    const std::vector<FolderMediaFile> videos{video(dir.writeSized("grows.mp4", 4000).string()),
                                              video(dir.writeSized("fails.mp4", 4000).string())};
    FakeTranscoder fake;
    fake.results = {{"grows.mp4", {67, 133, std::nullopt, 9000}}, {"fails.mp4", {0, 0, FK::encodeFailed}}};
    std::vector<std::string> trashed;
    const auto options = rescueOptions(fake, dir, trashed);
    const auto fresh = FolderCleaner::compressCorruptedVideos(videos, VideoQuality::hd720, {}, options);
    EXPECT_EQ(fresh.processed, 1);
    EXPECT_EQ(fresh.freedBytes, 0);
    ASSERT_EQ(fresh.changedFiles.size(), 1U);
    EXPECT_EQ(fresh.changedFiles[0].path, videos[0].url);
    EXPECT_EQ(fresh.changedFiles[0].size, 9000);
    EXPECT_EQ(fresh.changedFiles[0].originalSize, 4000);
    EXPECT_EQ(fresh.droppedFrameRecords, (std::vector<Record>{{"grows.mp4", 67, 133, videos[0].url}}));
    EXPECT_EQ(fs::file_size(videos[0].url), 9000U);
    EXPECT_EQ(trashed, std::vector<std::string>{"grows.mp4"});
    EXPECT_EQ(fs::file_size(videos[1].url), 4000U);
    EXPECT_EQ(fresh.failedPaths, std::vector<std::string>{videos[1].url});
    EXPECT_EQ(fresh.failureDetails,
              std::vector<std::string>{folderFailureDetail("fails.mp4", L("folder.fail.encodeFailed"))});

    // The done screen's damaged card: the failed one alone, offered again.
    FolderCleanOutcome base;
    base.corruptedVideos = videos;
    const auto merged = FolderCleaner::afterCorruptedRerun(base, fresh, videos);
    EXPECT_EQ(merged.corruptedVideos, std::vector<FolderMediaFile>{videos[1]});
    EXPECT_EQ(merged.failedPaths, std::vector<std::string>{videos[1].url});
    EXPECT_EQ(merged.processed, 1);
}

TEST(FolderCorruptedVideos, NothingToRescueGivesTheEmptyOutcome) {
    FolderCleaner::CorruptedRerunOptions options;
    options.transcode = [](const fs::path&, VideoQuality,
                           const fs::path&) -> std::expected<TolerantVideoTranscoder::Outcome, FolderExportFailure> {
        ADD_FAILURE();
        return std::unexpected(FolderExportFailure{});
    };
    int calls = 0;
    EXPECT_EQ(FolderCleaner::compressCorruptedVideos(
                  {}, VideoQuality::hd720, [&](const std::string&) { ++calls; }, options),
              FolderCleanOutcome{});
    EXPECT_EQ(calls, 0);
}

// The earlier failures of the rescued files leave the outcome (a detail of
// another file that merely starts with the same letters stays), the fresh
// result is merged in, and the rescued files leave the damaged list whatever
// the rescue achieved.
// Failures are told apart by path: a rescued clip's earlier failure goes,
// the failure of another clip of the same name in another folder stays.
TEST(FolderCorruptedVideos, ARescueReplacesTheEarlierFailuresOfItsFiles) {
    FolderCleanOutcome base;
    base.freedBytes = 100;
    base.processed = 1;
    base.recordFailure("clip.mp4", "damaged", "/f/clip.mp4");
    base.recordFailure("clip.mp4.bak", "other", "/f/clip.mp4.bak");
    base.recordFailure("b.mov", "damaged", "/f/b.mov");
    base.recordFailure("clip.mp4", "damaged", "/g/clip.mp4");
    base.corruptedVideos = {video("/f/clip.mp4", 10), video("/f/b.mov", 20), video("/f/c.mov", 30),
                            video("/g/clip.mp4", 40)};
    FolderCleanOutcome fresh;
    fresh.freedBytes = 50;
    fresh.processed = 1;
    fresh.droppedFrames = 3;
    fresh.droppedFrameRecords = {{"clip.mp4", 3, 87}};
    fresh.recordFailure("b.mov", "too damaged", "/f/b.mov");

    const auto merged =
        FolderCleaner::afterCorruptedRerun(base, fresh, {video("/f/clip.mp4", 10), video("/f/b.mov", 20)});
    EXPECT_EQ(merged.freedBytes, 150);
    EXPECT_EQ(merged.processed, 2);
    EXPECT_EQ(merged.failed, (std::vector<std::string>{"clip.mp4.bak", "clip.mp4", "b.mov"}));
    EXPECT_EQ(merged.failedPaths, (std::vector<std::string>{"/f/clip.mp4.bak", "/g/clip.mp4", "/f/b.mov"}));
    EXPECT_EQ(merged.failureDetails, (std::vector<std::string>{folderFailureDetail("clip.mp4.bak", "other"),
                                                               folderFailureDetail("clip.mp4", "damaged"),
                                                               folderFailureDetail("b.mov", "too damaged")}));
    EXPECT_EQ(merged.corruptedVideos, (std::vector<FolderMediaFile>{video("/f/c.mov", 30), video("/g/clip.mp4", 40)}));
    EXPECT_EQ(merged.droppedFrames, 3);
    EXPECT_EQ(merged.droppedFrameRecords, fresh.droppedFrameRecords);
}

}  // namespace FolderCorruptedVideosTest
}  // namespace tessary
