/*
 * Runs the crop and repair sessions with their real engines on copies of test clips, and stops
 * each in the middle of its work. A wrapper round one engine parks the worker in a Hold, so the
 * test knows the work has begun before it asks for the stop. The crop's stop breaks off the copy
 * in hand, while the repair's stop lets the file in hand finish and starts no further one. Both
 * tests then compare the originals byte by byte and look for files left in the folder.
 */
#include <gtest/gtest.h>

#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "app/QtTestSupport.h"
#include "app/crop/VideoCropBatchSession.h"
#include "app/repair/VideoRepairSession.h"
#include "core/support/Environment.h"
#include "support/TempDir.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace VideoToolStopTest {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so an original that has vanished also fails
// the comparison with its earlier bytes.
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in the folder that a tool writes while it works: its scratch
// files and its copies.
std::vector<std::string> leftovers(const fs::path& folder) {
    // The folder is listed in no fixed order, which does not matter here as the tests expect at
    // most one name.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".morvanta-") || name.contains("-cropped") || name.contains("-repaired"))
            out.push_back(name);
    }
    return out;
}

// Holds a running engine until the session's stop is requested.
struct Hold {
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::atomic<bool> reached{false};

    // Sets reached before waiting, so a stop may be requested before the wait begins; the wait
    // then returns at once. Its condition is never true and nothing notifies, so only the stop
    // ends it.
    void untilStopped(std::stop_token stop) {
        reached = true;
        std::unique_lock lock(mutex);
        stopped.wait(lock, stop, [] { return false; });
    }
};

TEST(VideoToolStop, StoppingAFolderCropMidCopyKeepsTheOriginalsAndLeavesNothingBehind) {
    test::coreApplication();
    test::TempDir dir;
    const fs::path folder = dir.mkdir("videos");
    fs::copy_file(test::testClip("letterbox-1080p.mp4"), folder / "a.mp4");
    fs::copy_file(test::testClip("letterbox-720p.mp4"), folder / "b.mp4");
    const std::string a = bytesOf(folder / "a.mp4");
    const std::string b = bytesOf(folder / "b.mp4");

    QThreadPool pool;
    auto hold = std::make_shared<Hold>();
    auto engines = VideoCropBatchSession::defaultEngines();
    engines.folderPicker = [folder] { return std::optional<fs::path>(folder); };
    engines.trasher = [](const fs::path&) -> std::expected<void, Error> { return {}; };
    engines.track = [](AnalyticsEvent, AnalyticsParameters) {};
    // The real exporter, held once it has written part of the first copy.
    engines.exporter = [real = engines.exporter, hold](
                           const fs::path& source, const fs::path& destination, const VideoCropInsets& insets,
                           const std::function<void(double)>& progress, std::stop_token stop) {
        // The default engine was captured before the member is overwritten, so this calls the real
        // exporter and not itself.
        return real(
            source, destination, insets,
            [&](double share) {
                if (progress) progress(share);
                // Only the first report at or past 30 percent waits; once reached is set, later
                // reports pass straight through.
                if (share >= 0.3 && !hold->reached) hold->untilStopped(stop);
            },
            stop);
    };
    VideoCropBatchSession session(pool, std::move(engines));
    ASSERT_TRUE(session.chooseFolder());
    ASSERT_TRUE(test::processEventsUntil([&] { return !session.isBusy(); }, std::chrono::seconds(120)));
    ASSERT_EQ(session.candidates().size(), 2U);
    session.exportSelected();
    ASSERT_TRUE(test::processEventsUntil([&] { return hold->reached.load(); }, std::chrono::seconds(120)));
    session.cancel();
    ASSERT_TRUE(test::processEventsUntil([&] { return !session.isBusy(); }, std::chrono::seconds(120)));

    EXPECT_TRUE(session.stopped());
    // A result may exist for a stopped file, but none may name a finished copy.
    for (const auto& result : session.results()) EXPECT_FALSE(result.output) << result.source;
    EXPECT_EQ(bytesOf(folder / "a.mp4"), a);
    EXPECT_EQ(bytesOf(folder / "b.mp4"), b);
    EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
    pool.waitForDone();
}

TEST(VideoToolStop, StoppingARepairRunFinishesTheFileInHandAndStartsNoOther) {
    test::coreApplication();
    test::TempDir dir;
    const fs::path folder = dir.mkdir("videos");
    fs::copy_file(test::testClip("one-damaged-p.mp4"), folder / "a.mp4");
    fs::copy_file(test::testClip("one-damaged-p.mp4"), folder / "b.mp4");
    const std::string original = bytesOf(folder / "a.mp4");

    QThreadPool pool;
    auto reached = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::stop_source>();
    auto hold = std::make_shared<Hold>();
    auto engines = VideoRepairSession::defaultEngines(Environment::fromMachine());
    engines.folderPicker = [folder] { return std::optional<fs::path>(folder); };
    engines.trasher = [](const fs::path&) -> std::expected<void, Error> { return {}; };
    engines.track = [](AnalyticsEvent, AnalyticsParameters) {};
    // The real repair, held until the test has asked the run to stop.
    engines.repairer = [real = engines.repairer, hold, release](const fs::path& source, const fs::path& target,
                                                                const VideoRepairEngine::Progress& progress) {
        // This engine is given no stop token, so the test holds and releases it with a signal of
        // its own. Only the first file waits here.
        if (!hold->reached) hold->untilStopped(release->get_token());
        return real(source, target, progress);
    };
    VideoRepairSession session(pool, std::move(engines));
    ASSERT_TRUE(session.chooseFolder());
    ASSERT_TRUE(test::processEventsUntil([&] { return !session.isBusy(); }, std::chrono::seconds(120)));
    ASSERT_EQ(session.selected().size(), 2U);
    session.repairSelected();
    ASSERT_TRUE(test::processEventsUntil([&] { return hold->reached.load(); }, std::chrono::seconds(120)));
    // The stop must be asked for before the release, or the run could go on to b.mp4 before it
    // hears of it.
    session.stopAfterCurrent();
    release->request_stop();
    ASSERT_TRUE(test::processEventsUntil([&] { return !session.isBusy(); }, std::chrono::seconds(120)));

    ASSERT_EQ(session.results().size(), 1U);
    ASSERT_TRUE(session.results()[0].output);
    EXPECT_EQ(session.completed(), 1);
    EXPECT_EQ(session.total(), 2);
    EXPECT_EQ(bytesOf(folder / "a.mp4"), original);
    // Both files were copied from the same clip, so one saved string serves for both.
    EXPECT_EQ(bytesOf(folder / "b.mp4"), original);
    // The one name allowed is the finished repaired copy, so a scratch file or a second copy
    // fails.
    EXPECT_EQ(leftovers(folder), std::vector<std::string>{session.results()[0].output->url.filename().string()});
    // Keeping the originals leaves both where they were.
    session.keepAllOriginals();
    EXPECT_EQ(bytesOf(folder / "a.mp4"), original);
    pool.waitForDone();
}

}  // namespace VideoToolStopTest
}  // namespace tessary
