/*
 * Checks that the session state wires the video crop tool to the photos section, to quitting and
 * to the shared cleanup history. Each test builds a bare state and swaps or calls the tool's
 * engines directly, so no real video is read. Results are seen from outside: in the tool's visible
 * state, or in the history file on disk.
 */
#include <gtest/gtest.h>

#include "app/SessionFixture.h"
#include "core/history/CleanRecordHistoryStore.h"

namespace tessary {
namespace VideoCropWiringTest {

namespace fs = std::filesystem;

class VideoCropWiring : public test::StateTestBase {};

TEST_F(VideoCropWiring, ThePhotosSectionOpensTheFolderCropAndShowsItWhileItWorks) {
    auto state = makeBareState();
    auto& crop = state->videoCrop();
    // Without a panel no folder is chosen and the tool stays closed.
    state->photos().openVideoCrop();
    EXPECT_FALSE(state->photos().videoCropVisible());

    const fs::path folder = tmp.mkdir("videos");
    crop.engines.folderPicker = [folder] { return std::optional(folder); };
    // This walk ends only when its token is stopped, so the tool stays busy until quitting asks it
    // to stop; otherwise prepareForQuit() would run into its 20 second limit.
    crop.engines.discoverer = [](const fs::path&, const VideoRepairEngine::DiscoveryProgress&, std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return std::expected<VideoRepairDiscovery, VideoRepairEngine::DiscoveryFailure>(
            std::unexpected(VideoRepairEngine::DiscoveryFailure{VideoRepairEngine::DiscoveryFailure::Kind::cancelled,
                                                                Error::other("stopped")}));
    };
    state->photos().openVideoCrop();
    EXPECT_TRUE(state->photos().videoCropVisible());
    EXPECT_EQ(crop.sourceDirectory(), folder);
    EXPECT_TRUE(crop.isBusy());

    // Quitting stops the walk instead of waiting for it.
    EXPECT_TRUE(state->prepareForQuit(std::chrono::seconds(20)));
    ASSERT_TRUE(test::processEventsUntil([&] { return !crop.isBusy(); }));
    EXPECT_TRUE(crop.stopped());
}

// The repair and crop tools hand their records to the session's one history.
TEST_F(VideoCropWiring, TheRepairAndCropToolsRecordInTheSessionsHistory) {
    auto state = makeBareState();
    ASSERT_TRUE(state->videoCrop().engines.historyAppender);
    ASSERT_TRUE(state->photos().videoRepair().engines.historyAppender);
    CleanRecord cropped;
    cropped.kind = CleanRecordKind::video;
    cropped.fileCount = 1;
    CleanRecord repaired = cropped;
    // The copy shares the first record's id, and the set of ids below could not tell the two
    // apart.
    repaired.id = Uuid::random();
    state->videoCrop().engines.historyAppender(cropped);
    state->photos().videoRepair().engines.historyAppender(repaired);
    // Records are written in the background, so the file is read only once the pending writes are
    // done.
    ASSERT_TRUE(state->waitForPendingWrites(std::chrono::seconds(20)));
    const auto records = CleanRecordHistoryStore(state->context().cleanupHistoryFile()).load();
    ASSERT_TRUE(records.has_value());
    std::set<Uuid> ids;
    for (const auto& r : *records) ids.insert(r.id);
    EXPECT_TRUE(ids.contains(cropped.id));
    EXPECT_TRUE(ids.contains(repaired.id));
}

}  // namespace VideoCropWiringTest
}  // namespace tessary
