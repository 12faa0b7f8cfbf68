// The session's wiring between the video tools and the Photos findings: a
// repaired copy that takes its original's place in the library folder
// changes a file the last Photos scan listed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/SessionFixture.h"

namespace tessary {
namespace PhotoLibraryChangedByToolsTest {

namespace fs = std::filesystem;
using Sizes = std::map<std::string, std::int64_t, std::less<>>;

class PhotoLibraryChangedByTools : public test::StateTestBase {};

// The same repair runs first in a folder beside the library and then in the library itself. The
// outside run has to come first: `looked` must still be empty after it, so the single entry
// counted later can only come from the library run.
TEST_F(PhotoLibraryChangedByTools, ARepairThatReplacesALibraryVideoLeavesItsFindingAndAnotherFolderChangesNothing) {
    auto state = makeBareState();
    PhotoCleanupState& photos = state->photos();
    const fs::path library = tmp.mkdir("home/Pictures");
    const fs::path elsewhere = tmp.mkdir("home/Videos");
    const fs::path trash = tmp.mkdir("trash");
    std::mutex mutex;
    std::vector<Sizes> looked;
    photos.engines.libraryFolder = [library] { return library; };
    // The library's clip is the one the repair replaces.
    photos.engines.changedAssets = [&](const Sizes& sizes) {
        // The lock covers calls from a thread other than the test's. The assertions read `looked`
        // without it, which holds because they run after the session has been drained.
        std::lock_guard lock(mutex);
        looked.push_back(sizes);
        // The clip is reported as changed whatever sizes are passed in, so nothing but the folder
        // comparison keeps the first repair from dropping the finding.
        return std::set<std::string>{"clip"};
    };
    VideoAsset clip;
    clip.localIdentifier = "clip";
    clip.byteSize = 9'000'000;
    clip.duration = 10;
    clip.relativePath = "clip.mp4";
    PhotoCategoryResult shots{.kind = PhotoFindingKind::screenshot, .action = PhotoAction::deleteAssets()};
    PhotoAsset shot;
    shot.localIdentifier = "shot";
    shot.byteSize = 300;
    shots.items.push_back(shot);
    // The findings are put in place under the current scan epoch without running a scan: one
    // screenshot of 300 bytes and one video of 9,000,000.
    photos.finishScan(photos.scanEpoch(), {shots,
                                           {.kind = PhotoFindingKind::slimmableVideo,
                                            .videos = {clip},
                                            .action = PhotoAction::compressVideo(VideoQuality::hd720)}});
    ASSERT_EQ(photos.categories().size(), 2u);
    const std::int64_t scanned = photos.lastReclaimableBytes();

    VideoRepairSession& repair = photos.videoRepair();
    repair.engines.discoverer =
        [](const fs::path& folder, const VideoRepairEngine::DiscoveryProgress&,
           std::stop_token) -> std::expected<VideoRepairDiscovery, VideoRepairEngine::DiscoveryFailure> {
        return VideoRepairDiscovery{.files = {folder / "clip.mp4"}};
    };
    repair.engines.inspector = [](const fs::path& f) {
        return VideoRepairInspection{
            f, VideoRepairIssue::damagedVideo, CorruptedStreamStats::Report{90, 1, 0, 0, 0, 30.0F}, {}};
    };
    repair.engines.writableFolder = [](const fs::path&) { return true; };
    repair.engines.repairer =
        [](const fs::path& source, const fs::path& folder,
           const VideoRepairEngine::Progress&) -> std::expected<VideoRepairOutput, VideoRepairEngine::RepairFailure> {
        const fs::path copy = folder / (source.stem().string() + "-repaired.mp4");
        std::ofstream(copy) << "repaired";
        return VideoRepairOutput{copy, 90, 90};
    };
    repair.engines.trasher = [trash](const fs::path& p) -> std::expected<void, Error> {
        // Both runs move a file named clip.mp4 here, and the second rename replaces the first
        // one's file. The move also frees the original's path for the copy.
        fs::rename(p, trash / p.filename());
        return {};
    };
    // A failed ASSERT inside this lambda leaves only the lambda, and needs it to return void.
    const auto repairIn = [&](const fs::path& folder) {
        std::ofstream(folder / "clip.mp4") << "damaged";
        repair.inspectFolder(folder);
        // Checking and repairing both end through the event loop, so each must be idle before the
        // next step uses its outcome.
        ASSERT_TRUE(test::processEventsUntil([&] { return !repair.isBusy(); }));
        repair.repairSelected();
        ASSERT_TRUE(test::processEventsUntil([&] { return !repair.isBusy(); }));
        ASSERT_EQ(repair.phase(), VideoRepairSession::Phase::done);
        repair.removeChosenOriginals();
        // The Photos findings are updated as a consequence of the removal, so all the session's
        // pending work is finished before anything is asserted.
        ASSERT_TRUE(test::drainSession(*state));
    };

    repairIn(elsewhere);
    EXPECT_TRUE(looked.empty());
    EXPECT_EQ(photos.categories().size(), 2u);
    EXPECT_EQ(photos.lastReclaimableBytes(), scanned);

    repairIn(library);
    ASSERT_EQ(looked.size(), 1u);
    // The sizes handed over are those recorded by the scan, for photos and videos alike, keyed by
    // identifier.
    EXPECT_EQ(looked[0], (Sizes{{"clip", 9'000'000}, {"shot", 300}}));
    // The clip was the only video in its category, so the whole category goes, and the 300 bytes
    // of the screenshot are all that remains reclaimable.
    ASSERT_EQ(photos.categories().size(), 1u);
    EXPECT_EQ(photos.categories()[0].kind, PhotoFindingKind::screenshot);
    EXPECT_EQ(photos.lastReclaimableBytes(), 300);
}

}  // namespace PhotoLibraryChangedByToolsTest
}  // namespace tessary
