#include <gtest/gtest.h>

#include "app/SessionFixture.h"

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

}  // namespace VideoCropWiringTest
}  // namespace tessary
