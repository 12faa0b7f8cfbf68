#include "app/photos/PhotoCleanupEngines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "app/IsolatedContext.h"
#include "app/QtTestSupport.h"
#include "app/video/VideoContentLoader.h"
#include "core/photos/PhotoVideoLibrary.h"
#include "support/FakeMediaPlayer.h"
#include "support/TempDir.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace PhotoCleanupEnginesTest {

namespace fs = std::filesystem;

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The real engines over a library folder holding one video in a sub-folder.
struct Fixture {
    test::TempDir tmp;
    std::unique_ptr<AppContext> context;
    fs::path pictures;
    fs::path clip;
    PhotoCleanupState::Engines engines;
    std::shared_ptr<PhotoVideoLibrary> videos;
    std::string videoID;

    Fixture() {
        test::coreApplication();
        context = test::isolatedContext(tmp);
        pictures = tmp.mkdir("Pictures");
        fs::create_directories(pictures / "2023");
        clip = pictures / "2023/holiday.mov";
        fs::copy_file(test::testClip("library.mov"), clip);
        engines = PhotoCleanupEngines::standard(*context, pictures);
        videos = std::dynamic_pointer_cast<PhotoVideoLibrary>(engines.library);
        if (videos) {
            const auto listed = videos->fetchVideos();
            if (listed.size() == 1) videoID = listed.front().localIdentifier;
        }
    }
};

// The preview plays a library video through the session's library, which
// must therefore serve videos too: it said "This video can't be played."
// for any video when it served photos only.
TEST(PhotoCleanupEngines, TheSessionLibraryGivesThePreviewItsVideos) {
    Fixture fx;
    ASSERT_NE(fx.videos, nullptr);
    ASSERT_FALSE(fx.videoID.empty());
    std::vector<fs::path> opened;
    auto engines = VideoContentLoader::libraryEngines(fx.videos);
    engines.makePlayer = [&opened](const fs::path& file) -> std::unique_ptr<MediaPlayer> {
        opened.push_back(file);
        return std::make_unique<test::FakeMediaPlayer>();
    };
    VideoContentLoader loader(engines);
    loader.load(fx.videoID);
    ASSERT_TRUE(test::processEventsUntil([&] { return loader.state() != VideoContentLoader::State::loading; }));
    EXPECT_EQ(loader.state(), VideoContentLoader::State::ready);
    EXPECT_EQ(opened, std::vector<fs::path>{fx.clip});
}

// Slimming tells how far the video under way is (its encoded time over its
// duration), not only how many videos are done; a stop ends the export in
// the middle of the file and leaves the original as it was.
TEST(PhotoCleanupEngines, SlimmingReportsProgressInsideAVideoAndStopsInTheMiddleOfIt) {
    Fixture fx;
    ASSERT_FALSE(fx.videoID.empty());
    const std::string before = slurp(fx.clip);
    std::stop_source stop;
    std::mutex lock;
    std::vector<std::pair<std::int64_t, double>> reports;
    const PhotoCleanupState::VideoProgress progress = [&](std::int64_t done, std::int64_t total, double fraction) {
        std::lock_guard guard(lock);
        EXPECT_EQ(total, 1);
        reports.emplace_back(done, fraction);
        // A quarter into the only video: the user stops.
        if (done == 0 && fraction >= 0.25) stop.request_stop();
    };
    const PhotoCleanOutcome outcome =
        fx.engines.videoCompressor({fx.videoID}, VideoQuality::low360, 1, progress, stop.get_token());

    EXPECT_EQ(outcome.deletedCount, 0);
    EXPECT_EQ(outcome.failedCount, 1);
    std::lock_guard guard(lock);
    ASSERT_FALSE(reports.empty());
    bool inside = false;
    double last = 0;
    double furthest = 0;  // while the video was not done
    for (const auto& [done, fraction] : reports) {
        inside = inside || (done == 0 && fraction > 0 && fraction < 1);
        if (done == 0) furthest = std::max(furthest, fraction);
        EXPECT_GE(fraction, last) << "the share done went back";
        last = fraction;
    }
    EXPECT_TRUE(inside) << "no share of the video was reported before it was done";
    EXPECT_TRUE(stop.stop_requested());
    // The export ended soon after the stop instead of running to the end.
    EXPECT_LT(furthest, 0.9);
    EXPECT_EQ(slurp(fx.clip), before);
    EXPECT_EQ(test::filesIn(fx.pictures / "2023"), std::vector<fs::path>{fx.clip});
}

}  // namespace PhotoCleanupEnginesTest
}  // namespace tessary
