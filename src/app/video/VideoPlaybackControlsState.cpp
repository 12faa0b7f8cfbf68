/*
 * Mirrors a player's rate and time into values a strip can show, and turns the strip's input into
 * play, pause and seek calls. A timer runs poll() while the strip is active and has a player, and
 * changed() tells the view to read everything again. During a drag the slider owns the current
 * time and polling leaves it alone; the end of the drag hands it back with one seek.
 */
#include "app/video/VideoPlaybackControlsState.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "core/i18n/Localization.h"

namespace tessary {
namespace {

// Any rate other than 0 counts as playing, NaN included.
bool playing(const MediaPlayer& player) {
    const double r = player.rate();
    return std::isnan(r) || r != 0;
}

}  // namespace

VideoPlaybackControlsState::VideoPlaybackControlsState(QObject* parent) : QObject(parent) {
    poller_.setInterval(kPollMilliseconds);
    connect(&poller_, &QTimer::timeout, this, &VideoPlaybackControlsState::poll);
}

void VideoPlaybackControlsState::setPlayer(MediaPlayer* player) {
    if (player == player_) return;
    disconnect(statusWatch_);
    player_ = player;
    // A player may fail to read its video after the strip shows it.
    if (player_ != nullptr)
        statusWatch_ = connect(player_, &MediaPlayer::statusChanged, this, &VideoPlaybackControlsState::changed);
    // Reset before the poll below, which would skip the new player's time if a drag on the old one
    // still counted as under way.
    currentTime_ = 0;
    isPlaying_ = false;
    isSeeking_ = false;
    poller_.stop();
    if (player_ != nullptr && active_) {
        poll();
        poller_.start();
    }
    emit changed();
}

void VideoPlaybackControlsState::setDuration(double duration) {
    // NaN never equals itself, so without the second test an unknown duration set repeatedly would
    // signal each time.
    if (duration == duration_ || (std::isnan(duration) && std::isnan(duration_))) return;
    duration_ = duration;
    emit changed();
}

double VideoPlaybackControlsState::usableDuration() const {
    return std::isfinite(duration_) && duration_ >= 0 ? duration_ : 0;
}

double VideoPlaybackControlsState::sliderUpperBound() const { return std::max(usableDuration(), 0.01); }

// With a duration of 10, a current time of 10.2 puts the knob at 10.
double VideoPlaybackControlsState::sliderValue() const { return std::min(currentTime_, sliderUpperBound()); }

void VideoPlaybackControlsState::togglePlay() {
    if (!playable()) return;
    if (playing(*player_)) {
        player_->pause();
    } else {
        // With a duration of 10, pressing play at 9.95 starts over from 0, while at 9.5 it resumes
        // there. The time is zeroed here so the strip need not wait for the seek to finish.
        if (std::isfinite(duration_) && duration_ > 0 && player_->currentTime() >= duration_ - kRewindWindow) {
            player_->seek(0);
            currentTime_ = 0;
        }
        player_->play();
    }
    // Read back from the player, so the button shows the rate it actually took.
    isPlaying_ = playing(*player_);
    emit changed();
}

void VideoPlaybackControlsState::seekToCurrent() {
    if (player_ != nullptr) player_->seek(currentTime_);
}

void VideoPlaybackControlsState::setSliderValue(double value) {
    currentTime_ = value;
    if (!isSeeking_) seekToCurrent();
    emit changed();
}

void VideoPlaybackControlsState::setEditing(bool editing) {
    isSeeking_ = editing;
    // Seeks to the value last written by setSliderValue(), which made no seek of its own during
    // the drag.
    if (!editing) seekToCurrent();
    emit changed();
}

void VideoPlaybackControlsState::setActive(bool active) {
    active_ = active;
    if (active && player_ != nullptr) {
        // Refreshes at once instead of after the first 200 ms interval.
        poll();
        poller_.start();
    } else {
        poller_.stop();
    }
}

void VideoPlaybackControlsState::poll() {
    if (player_ == nullptr) return;
    const bool wasPlaying = isPlaying_;
    const double wasTime = currentTime_;
    isPlaying_ = playing(*player_);
    if (!isSeeking_) {
        const double t = player_->currentTime();
        // A time that is not finite keeps the last known one, and a negative one becomes 0.
        if (std::isfinite(t)) currentTime_ = t <= 0 ? 0 : t;
    }
    if (wasPlaying != isPlaying_ || wasTime != currentTime_) emit changed();
}

std::string VideoPlaybackControlsState::timestamp(double seconds) {
    if (!std::isfinite(seconds)) return "0:00";
    // Rounds down, so 65.9 reads 1:05, and -0.5, which floors to -1, is raised to 0.
    const double whole = std::max(0.0, std::floor(seconds));
    // From 2^63 on, the cast below would be undefined.
    if (whole >= 9223372036854775808.0) return "0:00";
    const auto n = static_cast<std::int64_t>(whole);
    char text[48];
    std::snprintf(text, sizeof text, "%" PRId64 ":%02d", n / 60, static_cast<int>(n % 60));
    return text;
}

std::string VideoPlaybackControlsState::timeLabel() const {
    return L("%@ / %@", timestamp(currentTime_), timestamp(usableDuration()));
}

}  // namespace tessary

#include "moc_VideoPlaybackControlsState.cpp"
