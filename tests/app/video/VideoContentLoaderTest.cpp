/*
 * Runs VideoContentLoader against a real folder library in a temporary directory, with fake
 * players in place of real ones. A load looks up the file for an identifier away from the caller,
 * then makes a player for it and reports through state(), so the tests must process events before
 * they read a result. The list of opened files shows how often, and for which file, a player was
 * made.
 */
#include <gtest/gtest.h>

#include <QThreadPool>
#include <filesystem>
#include <memory>
#include <mutex>

#include "../QtTestSupport.h"
#include "app/video/VideoContentLoader.h"
#include "core/photos/PhotoFolderLibrary.h"
#include "support/FakeMediaPlayer.h"
#include "support/TempDir.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace VideoContentLoaderTest {

namespace fs = std::filesystem;

// A folder library holding one video, the loader over it, and the files
// the loader made players for.
struct Fixture {
    // Declared first and so destroyed last: the folder outlives the library and the loader that
    // use it. In the same way opened outlives the loader, whose engine appends to it.
    test::TempDir dir;
    std::shared_ptr<PhotoFolderLibrary> library;
    std::vector<fs::path> opened;
    std::unique_ptr<VideoContentLoader> loader;
    std::string videoID;

    Fixture() {
        test::coreApplication();
        fs::create_directories(dir.path() / "Pictures");
        fs::copy_file(test::testClip("library.mov"), dir.path() / "Pictures/holiday.mov");
        PhotoFolderLibrary::Options o;
        o.root = dir.path() / "Pictures";
        o.indexFile = dir.path() / "data/index.json";
        o.trashFolder = dir.path() / "data/Trash";
        // Refuses each request, so nothing from a test can reach the real trash.
        o.moveToTrash = [](int, const std::string& name, dev_t, ino_t, const fs::path&) -> std::expected<void, Error> {
            return std::unexpected(Error::other("no trash in this test", name));
        };
        library = std::make_shared<PhotoFolderLibrary>(o);
        const auto videos = library->fetchVideos();
        // Stays empty unless exactly one video was found, which the first test checks before it
        // loads anything.
        if (videos.size() == 1) videoID = videos.front().localIdentifier;
        auto engines = VideoContentLoader::libraryEngines(library);
        // Replaces only the making of players; the lookup through the library stays the real one.
        engines.makePlayer = [this](const fs::path& file) -> std::unique_ptr<MediaPlayer> {
            opened.push_back(file);
            return std::make_unique<test::FakeMediaPlayer>();
        };
        loader = std::make_unique<VideoContentLoader>(engines);
    }

    bool settled() {
        // Ready and failed both end the wait, so callers still have to check which of them it was.
        return test::processEventsUntil([&] { return loader->state() != VideoContentLoader::State::loading; });
    }
};

TEST(VideoContentLoader, FindsTheVideoThroughThePhotoLibraryAndDoesNotPlayIt) {
    Fixture fx;
    ASSERT_FALSE(fx.videoID.empty());
    fx.loader->load(fx.videoID);
    // Still loading right after the call: the result arrives later, through the event loop.
    EXPECT_EQ(fx.loader->state(), VideoContentLoader::State::loading);
    ASSERT_TRUE(fx.settled());
    ASSERT_EQ(fx.loader->state(), VideoContentLoader::State::ready);
    ASSERT_EQ(fx.opened.size(), 1u);
    // Compares the files and not the path text, so a symbolic link in the temporary path does no
    // harm.
    EXPECT_TRUE(fs::equivalent(fx.opened.front(), fx.dir.path() / "Pictures/holiday.mov"));
    EXPECT_EQ(fx.loader->player()->rate(), 0.0);
    fx.loader->player()->play();
    // Cancelling stops a playing player but does not take it away: player() is still read
    // afterwards.
    fx.loader->cancel();
    EXPECT_EQ(fx.loader->player()->rate(), 0.0);
}

TEST(VideoContentLoader, AnIdentifierTheLibraryDoesNotKnowFails) {
    Fixture fx;
    fx.loader->load("NO-SUCH-ASSET");
    ASSERT_TRUE(fx.settled());
    EXPECT_EQ(fx.loader->state(), VideoContentLoader::State::failed);
    EXPECT_EQ(fx.loader->player(), nullptr);
    EXPECT_TRUE(fx.opened.empty());
}

TEST(VideoContentLoader, OnlyTheLatestLoadIsApplied) {
    Fixture fx;
    // The first lookup is held until the second has been asked for.
    std::mutex gate;
    std::unique_lock hold(gate);
    VideoContentLoader::Engines engines = VideoContentLoader::libraryEngines(fx.library);
    // Copied before videoFile is replaced, so the wrapper below calls the library's lookup and not
    // itself.
    auto find = engines.videoFile;
    engines.videoFile = [&gate, find](const std::string& id) {
        // The guard lives only for this if statement: it waits for the gate, lets go of it at
        // once, and the lookup then runs.
        if (id == "FIRST") std::lock_guard wait(gate);
        return find(id);
    };
    engines.makePlayer = [&](const fs::path& file) -> std::unique_ptr<MediaPlayer> {
        fx.opened.push_back(file);
        return std::make_unique<test::FakeMediaPlayer>();
    };
    VideoContentLoader loader(engines);
    loader.load("FIRST");
    loader.load(fx.videoID);
    ASSERT_TRUE(test::processEventsUntil([&] { return loader.state() == VideoContentLoader::State::ready; }));
    // The order matters: free the held lookup, let the pool finish it, then deliver its late
    // result. If that result were applied, the unknown identifier would turn the state to failed,
    // so the checks come only after all three.
    hold.unlock();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(loader.state(), VideoContentLoader::State::ready);
    EXPECT_EQ(loader.assetID(), fx.videoID);
    EXPECT_EQ(fx.opened.size(), 1u);
}

}  // namespace VideoContentLoaderTest
}  // namespace tessary
