/*
 * Checks the state behind a strip of playback controls, using a fake player and no widgets. Time
 * flows from the player into the state through poll(), while togglePlay() and setSliderValue()
 * send rates and seeks the other way, and setEditing() holds seeks back during a drag. The
 * duration is given separately by setDuration() and need not match the player's own. Each test
 * sets player and duration first, then reads both the state and what the fake recorded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../QtTestSupport.h"
#include "app/video/VideoPlaybackControlsState.h"
#include "support/FakeMediaPlayer.h"

namespace tessary {
namespace VideoPlaybackControlsStateTest {

using test::FakeMediaPlayer;

TEST(VideoPlaybackControlsState, TimestampsNeverShowANegativeOrUnreadableValue) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},   {59.99, "0:59"}, {60, "1:00"},           {3725, "62:05"}, {-3, "0:00"},
        {inf, "0:00"}, {-inf, "0:00"},  {std::nan(""), "0:00"}, {1e300, "0:00"}, {9.2e18, "153333333333333333:20"},
    };
    for (const auto& c : cases) EXPECT_EQ(VideoPlaybackControlsState::timestamp(c.seconds), c.text) << c.seconds;
}

TEST(VideoPlaybackControlsState, PlayNearTheEndStartsOverAndElsewherePlaysOn) {
    test::coreApplication();
    // With a duration of 10, the point from which play starts over lies between 0.15 and 0.05
    // seconds before the end.
    for (const auto& [at, rewinds] : {std::pair{9.95, true}, std::pair{9.85, false}, std::pair{10.0, true}}) {
        FakeMediaPlayer player(10.0);
        VideoPlaybackControlsState state;
        state.setPlayer(&player);
        state.setDuration(10);
        player.setTime(at);
        state.poll();
        state.togglePlay();
        if (rewinds) {
            EXPECT_EQ(player.seeks, std::vector<double>{0.0}) << at;
            // The shown time is back at zero without another poll().
            EXPECT_EQ(state.timestamp(state.currentTime()), "0:00");
        } else {
            EXPECT_TRUE(player.seeks.empty()) << at;
            EXPECT_DOUBLE_EQ(player.currentTime(), at);
        }
        EXPECT_EQ(player.rate(), 1.0);
        EXPECT_TRUE(state.isPlaying());
        state.togglePlay();
        EXPECT_EQ(player.rate(), 0.0);
        EXPECT_FALSE(state.isPlaying());
    }
}

TEST(VideoPlaybackControlsState, WithoutADurationPlayNeverRewindsAndTheSliderIsOff) {
    test::coreApplication();
    for (const double d : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        FakeMediaPlayer player(std::nullopt);
        VideoPlaybackControlsState state;
        state.setPlayer(&player);
        state.setDuration(d);
        // 50 would lie past the end of a zero or negative duration, so a wrong rewind would show
        // up as a seek.
        player.setTime(50);
        state.togglePlay();
        EXPECT_TRUE(player.seeks.empty());
        EXPECT_FALSE(state.sliderEnabled());
        // The upper bound stays a little above zero, so the slider keeps a range that is not empty
        // even while it is off.
        EXPECT_DOUBLE_EQ(state.sliderUpperBound(), 0.01);
        EXPECT_EQ(state.timeLabel(), "0:00 / 0:00");
    }
}

TEST(VideoPlaybackControlsState, APlayerThatCannotReadItsVideoOffersNeitherPlayNorSeek) {
    test::coreApplication();
    FakeMediaPlayer player(10.0);
    VideoPlaybackControlsState state;
    state.setPlayer(&player);
    state.setDuration(10);
    ASSERT_TRUE(state.buttonEnabled());
    ASSERT_TRUE(state.sliderEnabled());
    int changes = 0;
    QObject::connect(&state, &VideoPlaybackControlsState::changed, [&] { ++changes; });
    // The failure arrives after the strip shows the player: the strip hears it.
    player.setStatus(MediaPlayer::Status::failed);
    // At least one signal is required; the exact number is left open.
    EXPECT_GE(changes, 1);
    EXPECT_FALSE(state.buttonEnabled());
    EXPECT_FALSE(state.sliderEnabled());
    state.togglePlay();
    // The fake lists the rates it is given, so an empty list means that play never reached the
    // failed player.
    EXPECT_TRUE(player.rates.empty());
    // A different player is heard from instead, the old one no longer.
    FakeMediaPlayer next(10.0);
    state.setPlayer(&next);
    EXPECT_TRUE(state.buttonEnabled());
    // Reset after setPlayer(), which may itself report a change. From here on a count could come
    // only from the old player.
    changes = 0;
    player.setStatus(MediaPlayer::Status::ready);
    EXPECT_EQ(changes, 0);
}

TEST(VideoPlaybackControlsState, ADragSeeksOnceOnReleaseAndAClickAtOnce) {
    test::coreApplication();
    FakeMediaPlayer player(10.0);
    VideoPlaybackControlsState state;
    state.setPlayer(&player);
    state.setDuration(10);
    // Starts a drag: the values below move the shown time but send no seek.
    state.setEditing(true);
    for (const double v : {1.0, 2.5, 4.0, 6.25}) state.setSliderValue(v);
    // The poller leaves the dragged knob alone.
    player.setTime(0.5);
    state.poll();
    EXPECT_DOUBLE_EQ(state.currentTime(), 6.25);
    EXPECT_TRUE(player.seeks.empty());
    // Release sends one seek, to the last of the four values; 1, 2.5 and 4 never reach the player.
    state.setEditing(false);
    EXPECT_EQ(player.seeks, std::vector<double>{6.25});
    // Outside a drag the same call seeks at once.
    state.setSliderValue(3);
    EXPECT_EQ(player.seeks, (std::vector<double>{6.25, 3.0}));
}

TEST(VideoPlaybackControlsState, TheKnobStopsAtTheEndAndANewPlayerStartsAfresh) {
    test::coreApplication();
    FakeMediaPlayer first(10.0);
    VideoPlaybackControlsState state;
    state.setPlayer(&first);
    // Shorter than the player's own 10 seconds, so that position 7 is past the end and must be
    // held at 4.
    state.setDuration(4);
    first.setTime(7);
    first.setRate(1);
    state.poll();
    EXPECT_DOUBLE_EQ(state.sliderValue(), 4);
    EXPECT_TRUE(state.isPlaying());
    first.setTime(-2);
    state.poll();
    EXPECT_DOUBLE_EQ(state.currentTime(), 0);
    FakeMediaPlayer second(10.0);
    // The exchange happens in mid-drag and while the first player runs, so setPlayer() has to
    // clear the drag, the playing flag and the time.
    state.setEditing(true);
    state.setPlayer(&second);
    EXPECT_FALSE(state.isPlaying());
    EXPECT_FALSE(state.isSeeking());
    EXPECT_DOUBLE_EQ(state.currentTime(), 0);
    // A null player is allowed and turns both controls off.
    state.setPlayer(nullptr);
    EXPECT_FALSE(state.buttonEnabled());
    EXPECT_FALSE(state.sliderEnabled());
}

}  // namespace VideoPlaybackControlsStateTest
}  // namespace tessary
