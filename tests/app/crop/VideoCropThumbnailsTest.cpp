#include "app/crop/VideoCropThumbnails.h"

#include <gtest/gtest.h>

#include <QThreadPool>
#include <fstream>
#include <memory>

#include "app/QtTestSupport.h"
#include "app/TestGate.h"
#include "app/crop/VideoCropBatchSession.h"
#include "support/TempDir.h"

namespace tessary {
namespace VideoCropThumbnailsTest {

namespace fs = std::filesystem;

Image filled(int width, int height, std::uint8_t red) {
    Image image{width, height, {}};
    for (int i = 0; i < width * height; ++i) image.rgb.insert(image.rgb.end(), {red, 0, 0});
    return image;
}

// The analysed frame is fitted into the square; without one the video
// itself is read, and a file that is no video gives no picture.
TEST(VideoCropThumbnails, TheDefaultLoaderFitsTheAnalysedFrameAndReadsTheVideoOnlyWithoutOne) {
    test::TempDir tmp;
    const fs::path notAVideo = tmp / "clip.mp4";
    std::ofstream(notAVideo) << "not a video";
    const auto loader = VideoCropThumbnails::defaultLoader();
    const auto fitted = loader(notAVideo, std::make_shared<const Image>(filled(100, 50, 200)), 20);
    ASSERT_TRUE(fitted.has_value());
    EXPECT_EQ(fitted->width, 20);
    EXPECT_EQ(fitted->height, 10);
    EXPECT_EQ(fitted->rgb.at(0), 200);
    EXPECT_FALSE(loader(notAVideo, nullptr, 20).has_value());
    EXPECT_FALSE(loader(notAVideo, std::make_shared<const Image>(), 20).has_value());
}

// A picture is asked for once, even while its load runs; a new scan's
// clear() drops what an older load brings back.
TEST(VideoCropThumbnails, OneLoadPerPictureAndAClearedLoadIsDropped) {
    test::coreApplication();
    QThreadPool pool;
    auto gate = std::make_shared<test::Gate>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    VideoCropThumbnails thumbnails(pool, [gate, calls](const fs::path&, std::shared_ptr<const Image>, int maxPixel) {
        const int call = ++*calls;
        gate->arrive(call);
        return std::optional<Image>(filled(maxPixel, maxPixel, 10));
    });
    int loaded = 0;
    QObject::connect(&thumbnails, &VideoCropThumbnails::loaded, [&loaded] { ++loaded; });
    VideoCropCandidate candidate;
    candidate.url = "/videos/a.mp4";

    thumbnails.request(candidate, 16);
    thumbnails.request(candidate, 16);
    ASSERT_TRUE(test::processEventsUntil([&] { return gate->hasReached(1); }));
    thumbnails.clear();
    gate->open(1);
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(thumbnails.cached(candidate.url, 16), nullptr);

    thumbnails.request(candidate, 16);
    gate->open(2);
    ASSERT_TRUE(test::processEventsUntil([&] { return loaded == 1; }));
    ASSERT_NE(thumbnails.cached(candidate.url, 16), nullptr);
    EXPECT_EQ(thumbnails.cached(candidate.url, 16)->width, 16);
    thumbnails.request(candidate, 16);
    pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls->load(), 2);
    gate->openAll();
}

// Past the byte budget the oldest pictures go; the newest stays.
TEST(VideoCropThumbnails, TheOldestPicturesGoPastTheBudget) {
    test::coreApplication();
    QThreadPool pool;
    const auto picture = [](const fs::path&, std::shared_ptr<const Image>, int maxPixel) {
        return std::optional<Image>(filled(maxPixel, maxPixel, 10));
    };
    // Two 16 by 16 pictures fit, a third does not.
    VideoCropThumbnails thumbnails(pool, picture, 2 * 16 * 16 * 3);
    int loaded = 0;
    QObject::connect(&thumbnails, &VideoCropThumbnails::loaded, [&loaded] { ++loaded; });
    VideoCropCandidate candidate;
    for (const char* name : {"/videos/a.mp4", "/videos/b.mp4", "/videos/c.mp4"}) {
        candidate.url = name;
        const int before = loaded;
        thumbnails.request(candidate, 16);
        ASSERT_TRUE(test::processEventsUntil([&] { return loaded > before; }));
    }
    EXPECT_EQ(thumbnails.cached("/videos/a.mp4", 16), nullptr);
    EXPECT_NE(thumbnails.cached("/videos/b.mp4", 16), nullptr);
    EXPECT_NE(thumbnails.cached("/videos/c.mp4", 16), nullptr);
    // One larger than the whole budget is still kept, alone.
    candidate.url = "/videos/large.mp4";
    thumbnails.request(candidate, 64);
    ASSERT_TRUE(test::processEventsUntil([&] { return loaded == 4; }));
    EXPECT_NE(thumbnails.cached("/videos/large.mp4", 64), nullptr);
    EXPECT_EQ(thumbnails.cached("/videos/c.mp4", 16), nullptr);
}

}  // namespace VideoCropThumbnailsTest
}  // namespace tessary
