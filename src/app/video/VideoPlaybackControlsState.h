#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <string>

#include "app/video/MediaPlayer.h"

namespace tessary {

// What the one-line playback strip shows and does for a player it does not
// own: the play/pause toggle (which rewinds a player standing at the end),
// the seek slider (a drag moves only the knob and seeks once, on release)
// and the time label. It polls the player five times a second while active.
// Main thread; the strip widget holds it.
class VideoPlaybackControlsState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoPlaybackControlsState)

public:
    // Seconds before the end from which play starts over from the beginning.
    static constexpr double kRewindWindow = 0.1;
    static constexpr int kPollMilliseconds = 200;

    explicit VideoPlaybackControlsState(QObject* parent = nullptr);

    // A different player resets the strip (time 0, not playing, not seeking)
    // and restarts the poller; the same one changes nothing.
    void setPlayer(MediaPlayer* player);
    MediaPlayer* player() const { return player_; }
    // 0, negative, infinite and NaN all count as no duration.
    void setDuration(double duration);
    double duration() const { return duration_; }

    double usableDuration() const;
    // Never below 0.01, so that the slider's range is never empty.
    double sliderUpperBound() const;
    // The knob never runs past the end.
    double sliderValue() const;
    double currentTime() const { return currentTime_; }
    bool isPlaying() const { return isPlaying_; }
    bool isSeeking() const { return isSeeking_; }
    // A player that could not read its video offers neither play nor seek.
    bool playable() const { return player_ != nullptr && player_->status() != MediaPlayer::Status::failed; }
    bool buttonEnabled() const { return playable(); }
    bool sliderEnabled() const { return playable() && usableDuration() > 0; }

    void togglePlay();
    // The slider's value written: by a drag (only the knob moves) or by a
    // click or key (seeks at once).
    void setSliderValue(double value);
    // A drag starts (true) or ends (false, seeking to where it ended).
    void setEditing(bool editing);
    // Polls while the strip is on screen.
    void setActive(bool active);
    // One pass of the poller.
    void poll();

    // "m:ss" with minutes not folded into hours (3725 s is 62:05); anything
    // not finite, negative or beyond 64 bits reads 0:00.
    static std::string timestamp(double seconds);
    // "<time> / <duration>".
    std::string timeLabel() const;

signals:
    void changed();

private:
    void seekToCurrent();

    QPointer<MediaPlayer> player_;
    QMetaObject::Connection statusWatch_;
    double duration_ = 0;
    double currentTime_ = 0;
    bool isPlaying_ = false;
    bool isSeeking_ = false;
    bool active_ = false;
    QTimer poller_;
};

}  // namespace tessary
