/*
 * Drives a VideoCompareModel over two fake players, so times, rates and seeks are set by hand and
 * no video is played. The right player leads and the left one follows: a test puts both in some
 * state, calls step() for one pass and reads what reached the left player from its recorded seeks
 * and rates. The later tests call videoDetailText() directly, first with given numbers, then with
 * clips on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "../QtTestSupport.h"
#include "app/video/VideoCompareModel.h"
#include "core/i18n/FormatBytes.h"
#include "support/FakeMediaPlayer.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace VideoCompareModelTest {

using test::FakeMediaPlayer;

struct Fixture {
    // Not owned here: each player goes out as a unique_ptr, and the fixture keeps the bare address
    // to steer it.
    FakeMediaPlayer* left = nullptr;
    FakeMediaPlayer* right = nullptr;
    std::unique_ptr<VideoCompareModel> model;

    Fixture() {
        test::coreApplication();
        VideoCompareModel::Engines e;
        // Captures this and writes to left and right, so a Fixture must stay where it was built. A
        // path other than /l.mov lands in right.
        e.makePlayer = [this](const std::filesystem::path& file) -> std::unique_ptr<MediaPlayer> {
            auto p = std::make_unique<FakeMediaPlayer>(8.0);
            (file == "/l.mov" ? left : right) = p.get();
            return p;
        };
        e.detail = [](const std::filesystem::path& file) { return file.filename().string(); };
        model = std::make_unique<VideoCompareModel>("/l.mov", "/r.mov", e);
    }

    void follow() {
        model->follow();
        // The detail text turns up only as events are processed, so its arrival shows that
        // following is under way.
        ASSERT_TRUE(test::processEventsUntil([&] { return !model->rightDetail().empty(); }));
    }
};

TEST(VideoCompareModel, TheFollowerIsSoughtOnlyBeyondTheTolerance) {
    const struct {
        double right;
        double left;
        bool seeks;
    } cases[] = {{1.12, 1.0, false}, {1.0, 1.12, false}, {1.13, 1.0, true},
                 {0.0, 0.13, true},  {5.0, 5.0, false},  {std::nan(""), 0.0, false}};
    for (const auto& c : cases) {
        Fixture fx;
        fx.follow();
        // Drops whatever was recorded while following began, leaving only the seeks of the step()
        // below.
        fx.left->seeks.clear();
        fx.right->setTime(c.right);
        fx.left->setTime(c.left);
        fx.model->step();
        if (c.seeks) {
            EXPECT_EQ(fx.left->seeks, std::vector<double>{c.right}) << c.right << " vs " << c.left;
        } else {
            EXPECT_TRUE(fx.left->seeks.empty()) << c.right << " vs " << c.left;
        }
        EXPECT_TRUE(fx.right->seeks.empty());
    }
}

TEST(VideoCompareModel, TheFollowerTakesTheLeadersRateAndStaysMuted) {
    Fixture fx;
    EXPECT_TRUE(fx.left->isMuted());
    EXPECT_FALSE(fx.right->isMuted());
    fx.follow();
    fx.left->setRate(1);
    // Cleared after setRate(1), so the one entry left is the 0.0 that step() takes from the
    // resting leader.
    fx.left->rates.clear();
    fx.model->step();
    EXPECT_EQ(fx.left->rates, std::vector<double>{0.0});
    fx.right->setRate(2);
    fx.model->step();
    EXPECT_EQ(fx.left->rate(), 2.0);
    // Equal rates are left alone.
    fx.left->rates.clear();
    fx.model->step();
    EXPECT_TRUE(fx.left->rates.empty());
    EXPECT_TRUE(fx.left->isMuted());
}

TEST(VideoCompareModel, ASeekIsAwaitedBeforeTheNextPassAndStopPausesBoth) {
    Fixture fx;
    fx.follow();
    // Seeks now stay unfinished until completeSeeks() is called.
    fx.left->autoComplete = false;
    fx.right->setTime(3);
    fx.model->step();
    fx.right->setTime(6);
    fx.model->step();  // waiting for the first seek: nothing
    EXPECT_EQ(fx.left->seeks, std::vector<double>{3.0});
    fx.left->completeSeeks();
    // No step() is called here: the seek to 6 must come from the model's own next pass, once the
    // first seek is done.
    ASSERT_TRUE(test::processEventsUntil([&] { return fx.left->seeks.size() == 2; }));
    EXPECT_EQ(fx.left->seeks.back(), 6.0);
    fx.right->setRate(1);
    fx.left->setRate(1);
    // With following ended first, the left player's zero cannot come from a pass copying the right
    // one's rate.
    fx.model->stopFollowing();
    fx.model->stop();
    EXPECT_EQ(fx.left->rate(), 0.0);
    EXPECT_EQ(fx.right->rate(), 0.0);
}

TEST(VideoCompareModel, TheDurationComesFromTheLeaderOnceItHasReadItsFile) {
    Fixture fx;
    fx.right->setStatus(MediaPlayer::Status::loading);
    fx.follow();
    EXPECT_EQ(fx.model->duration(), 0.0);
    fx.right->setStatus(MediaPlayer::Status::ready);
    EXPECT_EQ(fx.model->duration(), 8.0);
    EXPECT_EQ(fx.model->leftDetail(), "l.mov");
}

TEST(VideoDetailText, NamesThePictureSizeAsShownAndTheFileSize) {
    EXPECT_EQ(videoDetailText(12'345'678, std::pair{1920.0, 1080.0}),
              "1920 \u00D7 1080 \u00B7 " + formatBytes(12'345'678));
    EXPECT_EQ(videoDetailText(12'345'678, std::pair{1920.0, 1080.0}), "1920 × 1080 · 12 MB");
    // Fractions are cut, not rounded: 640.9 gives 640. Without a file size the separator stays;
    // without a picture size it goes too.
    EXPECT_EQ(videoDetailText(std::nullopt, std::pair{640.9, 360.2}), "640 × 360 · ");
    EXPECT_EQ(videoDetailText(5'000, std::nullopt), "5 KB");
    EXPECT_EQ(videoDetailText(std::nullopt, std::nullopt), "");
    // A size that is not a finite whole number is left out, never printed.
    EXPECT_EQ(videoDetailText(5'000, std::pair{std::nan(""), 1080.0}), "5 KB");
    // 1e30 is finite and whole but far beyond a 64-bit integer, so it is dropped like the
    // unreadable width above.
    EXPECT_EQ(videoDetailText(5'000, std::pair{1e30, 1080.0}), "5 KB");
}

TEST(VideoDetailText, ReadsTheFileAndTurnsAQuarterTurnedVideo) {
    // The size is read from the clip itself, so exchanging a clip does not upset the expected
    // text.
    const auto size = [](const char* name) {
        return formatBytes(static_cast<std::int64_t>(std::filesystem::file_size(test::testClip(name))));
    };
    EXPECT_EQ(videoDetailText(test::testClip("h264-aac.mp4")), "320 × 180 · " + size("h264-aac.mp4"));
    EXPECT_EQ(videoDetailText(test::testClip("rotated.mp4")), "180 × 320 · " + size("rotated.mp4"));
    EXPECT_EQ(videoDetailText(test::testClip("audio-only.m4a")), size("audio-only.m4a"));
    EXPECT_EQ(videoDetailText(std::filesystem::path("/nonexistent/clip.mov")), "");
}

}  // namespace VideoCompareModelTest
}  // namespace tessary
